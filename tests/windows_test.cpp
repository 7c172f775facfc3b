// SPDX-License-Identifier: MIT
// The Windows build, Tarvelo3.exe, under Wine in a real X server with a real
// window manager: its window, its picture as the manager resizes it, its
// keys, mouse, closing and command line. Where Windows differs from Linux,
// it is held to what Windows does: freeglut there puts the outer corner of
// the window's frame, not of its drawable area, at (50, 50).
#include "harness.h"

#include <X11/keysym.h>

#include <cstdlib>

using namespace harness;

namespace {

// Starts the Windows program under Wine, through the launcher that keeps the
// Unix DISPLAY variable from its environment, with the Wine prefix that the
// test script prepared.
void StartUnderWine(XServer &server, Running &app, const std::vector<std::string> &args = {})
{
    setenv("WINEPREFIX", WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    std::vector<std::string> command = {WITHOUT_DISPLAY_EXE, WINDOWS_EXE};
    command.insert(command.end(), args.begin(), args.end());
    StartAndShow(server, app, command, 60, "wine");
}

// A fresh server with openbox, and Tarvelo3.exe showing its first frame.
class UnderWine : public ::testing::Test {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<Program> manager;
    Running app;

    void SetUp() override
    {
        server = StartServer();
        ASSERT_TRUE(server->conn);
        manager = StartWindowManager(*server);
        StartUnderWine(*server, app);
    }
    Display *X() { return server->conn; }
    void ExpectEndsWithZero()
    {
        const std::optional<int> status = WaitForExit(*app.program, 10);
        EXPECT_TRUE(ExitedWith(status, 0))
            << StatusText(status) << "; stderr: " << ReadStderr(*app.program);
    }
};

TEST_F(UnderWine, WindowIsTitledAndItsFrameStandsAt50)
{
    EXPECT_EQ(WindowTitle(X(), app.window), "Tarvelo3");
    const Geometry geometry = WindowGeometry(X(), app.window);
    EXPECT_EQ(geometry.width, 450);
    EXPECT_EQ(geometry.height, 450);
    // The drawable area lies inside the frame: right of its left border and
    // below its border and title bar.
    EXPECT_GT(geometry.x, 50);
    EXPECT_LT(geometry.x, 50 + 16);
    EXPECT_GT(geometry.y, 50 + 10);
    EXPECT_LT(geometry.y, 50 + 60);
    EXPECT_EQ(ReadStderr(*app.program), "");
}

TEST_F(UnderWine, PictureKeepsItsProportionsAsTheWindowIsResized)
{
    const int sizes[][2] = {{900, 450}, {450, 900}, {600, 400}, {451, 450}, {450, 451}, {450, 450}};
    for (const auto &size : sizes) {
        Resize(X(), app.window, size[0], size[1]);
        const std::vector<std::string> faults = WaitForScene(X(), app.window, size[0], size[1]);
        EXPECT_TRUE(faults.empty()) << size[0] << " x " << size[1] << ":" << Describe(faults);
    }
    EXPECT_TRUE(WaitForImage(X(), app.window, app.firstFrame));
}

TEST_F(UnderWine, OtherKeysAndTheMouseChangeNothingAndEscapeEndsWithZero)
{
    Focus(X(), app.window);
    MovePointer(X(), 200, 200);
    for (unsigned long key : {XK_a, XK_Z, XK_5, XK_space, XK_Return, XK_Tab, XK_BackSpace,
                              XK_Delete, XK_Left, XK_F1, XK_Home, XK_Next, XK_Insert})
        TypeKey(X(), key);
    for (unsigned button = 1; button <= 5; ++button)
        ClickButton(X(), button);
    for (int x = 100; x < 500; x += 25)
        MovePointer(X(), x, x);
    EXPECT_TRUE(IsRunning(*app.program));
    EXPECT_TRUE(WaitForImage(X(), app.window, app.firstFrame, 5));

    Focus(X(), app.window);
    TypeKey(X(), XK_Escape);
    ExpectEndsWithZero();
}

TEST_F(UnderWine, TheManagersCloseEndsWithStatusZero)
{
    auto close = StartProgram(server->display, {"-c", "Tarvelo3"}, "wmctrl");
    EXPECT_TRUE(ExitedWith(WaitForExit(*close, 10), 0)) << ReadStderr(*close);
    ExpectEndsWithZero();
}

TEST(UnderWineCommandLine, IsIgnored)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto manager = StartWindowManager(*server);
    Running plain, given;
    StartUnderWine(*server, plain);
    ASSERT_FALSE(HasFatalFailure());
    const Geometry first = WindowGeometry(server->conn, plain.window);
    RequestClose(server->conn, plain.window);
    ASSERT_TRUE(ExitedWith(WaitForExit(*plain.program, 10), 0));

    StartUnderWine(*server, given,
                   {"-geometry", "200x100+300+300", "-display", ":4999", "-iconic", "junk"});
    ASSERT_FALSE(HasFatalFailure());
    const Geometry geometry = WindowGeometry(server->conn, given.window);
    EXPECT_EQ(geometry.x, first.x);
    EXPECT_EQ(geometry.y, first.y);
    EXPECT_TRUE(given.firstFrame == plain.firstFrame);
    EXPECT_EQ(ReadStderr(*given.program), "");
}

} // namespace
