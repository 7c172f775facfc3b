// SPDX-License-Identifier: MIT
// An ARM build of Tarvelo3 (arm64 or armhf, from scripts/build-arm.sh) run
// on this machine under qemu's user-mode emulation, against that
// architecture's own freeglut, Xlib and Mesa from its sysroot, in a real X
// server: its window, its picture at several sizes, Escape and the window
// manager's close, the command line, and no display. The checks are those
// of the native tests; only the waits are longer, since everything the
// program and Mesa do is emulated.
#include "harness.h"

#include <X11/keysym.h>

using namespace harness;

namespace {

// Seconds for the emulated program to show its first frame, and then for
// each later picture or ending.
constexpr double kStart = 90, kWait = 30;

// The command line that runs the ARM program with `args` under qemu, which
// looks its libraries up in the sysroot first.
std::vector<std::string> Emulated(const std::vector<std::string> &args = {})
{
    std::vector<std::string> command = {"-L", ARM_SYSROOT, ARM_EXECUTABLE};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

void StartEmulated(XServer &server, Running &app, const std::vector<std::string> &args = {})
{
    StartAndShow(server, app, Emulated(args), kStart, QEMU);
}

void ExpectEndsWithZero(Program &program)
{
    const std::optional<int> status = WaitForExit(program, kWait);
    EXPECT_TRUE(ExitedWith(status, 0)) << StatusText(status) << "; stderr: " << ReadStderr(program);
}

// A fresh server with the emulated program showing its first frame.
class UnderQemu : public ::testing::Test {
protected:
    std::unique_ptr<XServer> server;
    Running app;

    void SetUp() override
    {
        server = StartServer();
        ASSERT_TRUE(server->conn);
        ASSERT_NO_FATAL_FAILURE(StartEmulated(*server, app));
    }
    Display *X() { return server->conn; }
};

TEST_F(UnderQemu, WindowIsTitledAndMeasures450At50)
{
    EXPECT_EQ(WindowTitle(X(), app.window), "Tarvelo3");
    const Geometry geometry = WindowGeometry(X(), app.window);
    EXPECT_EQ(geometry.x, 50);
    EXPECT_EQ(geometry.y, 50);
    EXPECT_EQ(geometry.width, 450);
    EXPECT_EQ(geometry.height, 450);
    EXPECT_EQ(TextProperty(X(), app.window, "WM_CLASS"),
              (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}));
    EXPECT_EQ(ReadStderr(*app.program), "");
}

TEST_F(UnderQemu, PictureKeepsItsProportionsAsTheWindowIsResized)
{
    ExpectSceneAtEachSize(
        X(), app, {{900, 450}, {450, 900}, {600, 400}, {451, 450}, {450, 451}, {450, 450}}, kWait);
}

TEST_F(UnderQemu, EscapeEndsWithStatusZero)
{
    Focus(X(), app.window);
    MovePointer(X(), 200, 200);
    TypeKey(X(), XK_Escape);
    ExpectEndsWithZero(*app.program);
}

TEST(UnderQemuWithOpenbox, TheManagersCloseEndsWithStatusZero)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto manager = StartWindowManager(*server);
    if (IsSkipped())
        return;
    Running app;
    ASSERT_NO_FATAL_FAILURE(StartEmulated(*server, app));
    auto close = StartProgram(server->display, {"-c", "Tarvelo3"}, "wmctrl");
    EXPECT_TRUE(ExitedWith(WaitForExit(*close, kWait), 0)) << ReadStderr(*close);
    ExpectEndsWithZero(*app.program);
}

TEST(UnderQemuCommandLine, IsIgnored)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    ExpectArgumentsIgnored(*server, StartEmulated,
                           {"-geometry", "200x100+300+300", "-display", ":4999", "-iconic", "junk"},
                           kWait);
}

TEST(UnderQemuNoDisplay, EndsWithStatusOneAndAMessage)
{
    auto program = StartProgram("", Emulated(), QEMU);
    const std::optional<int> status = WaitForExit(*program, kWait);
    EXPECT_TRUE(ExitedWith(status, 1)) << StatusText(status);
    const std::string message = ReadStderr(*program);
    EXPECT_NE(message.find("Tarvelo3"), std::string::npos) << "stderr: " << message;
}

} // namespace
