// SPDX-License-Identifier: MIT
// The real program in a real X server: its window, its picture as the window
// changes size or is uncovered, its keys, mouse, closing and command line.
#include "harness.h"

#include <GL/glx.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

using namespace harness;

namespace {

TEST_F(Shown, WindowIsTitledAndMeasures450At50)
{
    EXPECT_EQ(WindowTitle(X(), app.window), "Tarvelo3");
    const Geometry geometry = WindowGeometry(X(), app.window);
    EXPECT_TRUE(geometry.viewable);
    if (IsWindowsBuild()) {
        // freeglut on Windows puts the outer corner of the window's frame at
        // (50, 50), so the drawable area lies inside it: right of its left
        // border, below its border and title bar.
        EXPECT_GT(geometry.x, 50);
        EXPECT_LT(geometry.x, 50 + 16);
        EXPECT_GT(geometry.y, 50 + 10);
        EXPECT_LT(geometry.y, 50 + 60);
    } else {
        EXPECT_EQ(geometry.x, 50);
        EXPECT_EQ(geometry.y, 50);
    }
    EXPECT_EQ(geometry.width, 450);
    EXPECT_EQ(geometry.height, 450);
}

TEST_F(Shown, FirstFrameIsTheScene)
{
    EXPECT_TRUE(NoFaults(SceneFaults(app.firstFrame, 450, 450)))
        << "the first frame, saved as " << SaveFailedPicture(app.firstFrame);
}

// Its window's visual is looked at as soon as the window exists, before
// anything is drawn: a double-buffered window, which shows nothing that the
// program draws without a swap, fails here within seconds, saying so.
TEST(Started, WindowIsSingleBufferedSoItsFlushAloneShowsThePicture)
{
    if (IsWindowsBuild())
        GTEST_SKIP() << "Wine shows every OpenGL window of a Windows program through an X "
                        "visual of its own, whatever pixel format the program chose";
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto program = StartProgram(server->display);
    const Window window = FindWindow(server->conn, "Tarvelo3", 15);
    ASSERT_NE(window, 0u) << "no window; stderr: " << ReadStderr(*program);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server->conn, window, &attributes));
    XVisualInfo wanted = {};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo *visual = XGetVisualInfo(server->conn, VisualIDMask, &wanted, &count);
    ASSERT_TRUE(visual) << "no visual " << wanted.visualid;
    int doubleBuffered = -1;
    EXPECT_EQ(glXGetConfig(server->conn, visual, GLX_DOUBLEBUFFER, &doubleBuffered), 0);
    XFree(visual);
    EXPECT_EQ(doubleBuffered, False) << "the window's visual is double-buffered";
}

TEST_F(Shown, PictureKeepsItsProportionsAsTheWindowIsResized)
{
    EXPECT_TRUE(ShowsSceneAtEachSize(X(), app,
                                     {{900, 450},
                                      {450, 900},
                                      {600, 400},
                                      {451, 449},
                                      {451, 450},
                                      {450, 451},
                                      {1, 1},
                                      {450, 450}}));
}

TEST_F(Shown, WideningOrHeighteningFurtherOnlyAddsWhite)
{
    // Past the square shape, the grid keeps its place and size; the scene
    // check pins both, and the part of the picture up to 50 units is the same
    // pixels as at the smaller size.
    const struct {
        int width, height;
    } sizes[] = {{700, 450}, {1400, 450}, {450, 700}, {450, 1400}};
    for (const auto &size : sizes) {
        Resize(X(), app.window, size.width, size.height);
        Image shown;
        const std::vector<std::string> faults =
            WaitForScene(X(), app.window, size.width, size.height, 10, &shown);
        ASSERT_TRUE(faults.empty())
            << size.width << " x " << size.height << ":" << Describe(faults);
        const int top = size.height - 450; // the first frame's rows sit at the bottom
        for (int y = 0; y < 450; ++y)
            for (int x = 0; x < 450; ++x)
                ASSERT_EQ(shown.At(x, top + y), app.firstFrame.At(x, y))
                    << "at (" << x << ", " << y << ") in " << size.width << " x " << size.height;
    }
}

TEST_F(Shown, RepaintsTheSamePictureWhenUncovered)
{
    // A window of another colour covering the picture, then taken away; one
    // that no window manager places elsewhere.
    Window cover = XCreateSimpleWindow(X(), DefaultRootWindow(X()), 0, 0, 700, 700, 0, 0, 0xFF0000);
    XSetWindowAttributes unmanaged = {};
    unmanaged.override_redirect = True;
    XChangeWindowAttributes(X(), cover, CWOverrideRedirect, &unmanaged);
    XMapRaised(X(), cover);
    XSync(X(), False);
    Image covered;
    const auto deadline = Deadline(1);
    while (!(covered.width && covered.At(200, 200) == 0xFF0000) && Clock::now() < deadline) {
        covered = ReadWindow(X(), DefaultRootWindow(X()));
        Pause(10);
    }
    ASSERT_TRUE(covered.width && covered.At(200, 200) == 0xFF0000u) << "the cover never showed";
    XDestroyWindow(X(), cover);
    XSync(X(), False);
    EXPECT_TRUE(ShowsFirstFrame("after uncovering"));

    UnmapAndMap(X(), app.window);
    EXPECT_TRUE(ShowsFirstFrame("after mapping again"));
    EXPECT_TRUE(IsRunning(*app.program));
}

// The ways a user types Escape: with the pointer anywhere, and as the Escape
// character that X11 keyboards also type for Ctrl+[ and Ctrl+3 (Windows
// ones for Ctrl+[), since the program answers the character, not the key.
struct EscapeTyped {
    const char *name;
    int pointerX, pointerY;
    unsigned long key;
    bool withControl;
};

void PrintTo(const EscapeTyped &way, std::ostream *out)
{
    *out << way.name;
}

class Escape : public Shown, public ::testing::WithParamInterface<EscapeTyped> {};

TEST_P(Escape, EndsWithStatusZero)
{
    const EscapeTyped &way = GetParam();
    if (IsWindowsBuild() && way.key == XK_3)
        GTEST_SKIP() << "Windows keyboards type the Escape character for Ctrl+[ only";
    Focus(X(), app.window);
    MovePointer(X(), way.pointerX, way.pointerY);
    if (way.withControl)
        PressKey(X(), XK_Control_L);
    TypeKey(X(), way.key);
    if (way.withControl)
        ReleaseKey(X(), XK_Control_L);
    EXPECT_TRUE(EndsWithZero());
}

INSTANTIATE_TEST_SUITE_P(
    TypedAs, Escape,
    ::testing::Values(EscapeTyped{"WithThePointerInside", 200, 200, XK_Escape, false},
                      EscapeTyped{"WithThePointerOutside", 1500, 1200, XK_Escape, false},
                      EscapeTyped{"CtrlBracketLeft", 200, 200, XK_bracketleft, true},
                      EscapeTyped{"Ctrl3", 200, 200, XK_3, true}),
    [](const ::testing::TestParamInfo<EscapeTyped> &info) { return std::string(info.param.name); });

TEST_F(Shown, OtherKeysChangeNothing)
{
    Focus(X(), app.window);
    MovePointer(X(), 200, 200);
    for (unsigned long key = XK_a; key <= XK_z; ++key) {
        TypeKey(X(), key);
        TypeKey(X(), key, true);
    }
    for (unsigned long key = XK_0; key <= XK_9; ++key)
        TypeKey(X(), key);
    for (unsigned long key = XK_F1; key <= XK_F12; ++key)
        TypeKey(X(), key);
    for (unsigned long key :
         {XK_space, XK_Return, XK_Tab, XK_BackSpace, XK_Delete, XK_Left, XK_Right, XK_Up, XK_Down,
          XK_Home, XK_End, XK_Prior, XK_Next, XK_Insert, XK_Shift_L, XK_Control_L})
        TypeKey(X(), key);
    // A key held down: its repeated presses before the one release.
    for (int i = 0; i < 20; ++i)
        PressKey(X(), XK_q);
    ReleaseKey(X(), XK_q);
    EXPECT_TRUE(Unchanged());

    // The keys above did reach the window: Escape, typed the same way, ends it.
    TypeKey(X(), XK_Escape);
    EXPECT_TRUE(EndsWithZero());
}

TEST_F(Shown, MouseChangesNothing)
{
    // Clicks all over the picture, placed from its corner, so that none
    // falls on a window manager's frame.
    const Geometry at = WindowGeometry(X(), app.window);
    for (int y = 10; y < 450; y += 37) {
        MovePointer(X(), at.x + 10 + (y * 7) % 440, at.y + y);
        for (unsigned button = 1; button <= 7; ++button)
            ClickButton(X(), button);
    }
    // A drag across the window and out of it.
    MovePointer(X(), at.x + 50, at.y + 50);
    PressButton(X(), 1);
    for (int x = 50; x < 650; x += 20)
        MovePointer(X(), at.x + x, at.y + x / 2);
    ReleaseButton(X(), 1);
    EXPECT_TRUE(Unchanged());
}

TEST_F(Shown, ClosingTheWindowEndsWithStatusZero)
{
    RequestClose(X(), app.window);
    EXPECT_TRUE(EndsWithZero());
}

TEST_F(Shown, EscapeEndsItWhilePressedBeforeItIsReleased)
{
    // With auto-repeat off the server sends nothing more while the key is
    // down, so only the press can have ended the program.
    XAutoRepeatOff(X());
    Focus(X(), app.window);
    PressKey(X(), XK_Escape);
    const std::optional<int> status = WaitForExit(*app.program, 2);
    ReleaseKey(X(), XK_Escape);
    XAutoRepeatOn(X());
    EXPECT_TRUE(ExitedWith(status, 0)) << StatusText(status) << " with Escape held for 2 s";
}

TEST_F(Shown, UsesNoProcessorTimeWakesUpNeverAndDrawsNothingWhileIdle)
{
    // The drawing is counted by the server, so even a repaint that costs
    // less than a clock tick shows; the wake-ups by the kernel, so even a
    // timer that does nothing when it fires shows; the processor time, so a
    // thread that spins without ever sleeping shows too.
    const long ticks = CpuTicks(*app.program);
    const long wakeUps = WakeUps(*app.program);
    const int drawings = CountDamage(X(), app.window, 3);
    ASSERT_GE(ticks, 0);
    ASSERT_GE(wakeUps, 0);
    EXPECT_EQ(drawings, 0) << "drawings into the window over 3 s of idling";
    EXPECT_EQ(WakeUps(*app.program) - wakeUps, 0) << "times the program woke up over 3 s of idling";
    EXPECT_EQ(CpuTicks(*app.program) - ticks, 0) << "clock ticks used over 3 s of idling";
}

// --- the command line ---------------------------------------------------

struct Arguments {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const Arguments &arguments, std::ostream *out)
{
    *out << arguments.name;
}

class CommandLine : public ::testing::TestWithParam<Arguments> {};

TEST_P(CommandLine, GivesTheSameWindowAndPictureAsNone)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    // Only a window manager acts on the toolkit's -iconic option, so with it
    // the window runs under one, and must still open normal, not minimised.
    const std::vector<std::string> &args = GetParam().args;
    const bool iconic = std::find(args.begin(), args.end(), "-iconic") != args.end();
    std::unique_ptr<Program> manager;
    if ((IsWindowsBuild() || iconic) && !(manager = StartWindowManager(*server)))
        return;
    ExpectArgumentsIgnored(
        *server,
        [](XServer &on, Running &out, const std::vector<std::string> &args) {
            StartAndShow(on, out, args);
        },
        GetParam().args, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Ignored, CommandLine,
    ::testing::Values(Arguments{"geometry", {"-geometry", "200x100+300+300"}},
                      Arguments{"display", {"-display", ":4999"}}, Arguments{"iconic", {"-iconic"}},
                      Arguments{"sync", {"-sync"}}, Arguments{"direct", {"-direct"}},
                      Arguments{"indirect", {"-indirect"}}, Arguments{"gldebug", {"-gldebug"}},
                      Arguments{"all_toolkit_options",
                                {"-geometry", "10x10", "-iconic", "-sync", "-direct", "-gldebug"}},
                      Arguments{"help", {"--help"}},
                      Arguments{"junk", {"junk", "-", "--", "-x", "%s%n", ""}},
                      // As long as the system lets a program be given: far
                      // more than any buffer of a fixed size on Linux, and on
                      // Windows a whole command line of 32767 characters.
                      Arguments{"long", {std::string(IsWindowsBuild() ? 32000 : 100000, 'x')}},
                      Arguments{"not_utf8", {"\xff\xfe", "\xc3\x28", "-geometry\x80"}}),
    [](const ::testing::TestParamInfo<Arguments> &info) { return std::string(info.param.name); });

// --- no window or no OpenGL -----------------------------------------------

// A display number that no server uses.
std::string UnusedDisplay()
{
    for (int n = 4999;; --n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
}

// Where the program gets no window: no display named, a display where no
// server is, and a server without OpenGL (GLX). The toolkit says so, naming
// the program, and it ends with status 1.
struct WithoutWindow {
    const char *name;
    std::vector<std::string> serverArguments; // none: no server is started
    bool displayUnset;
};

void PrintTo(const WithoutWindow &situation, std::ostream *out)
{
    *out << situation.name;
}

class NoDisplay : public ::testing::TestWithParam<WithoutWindow> {};

TEST_P(NoDisplay, EndsWithStatusOneAndAMessage)
{
    const WithoutWindow &situation = GetParam();
    if (IsWindowsBuild())
        GTEST_SKIP() << "a Windows desktop always has a display and OpenGL; and a Wine desktop "
                        "started without them keeps its prefix from making any window for a while "
                        "after";
    std::unique_ptr<XServer> server;
    std::string display = situation.displayUnset ? "" : UnusedDisplay();
    if (!situation.serverArguments.empty()) {
        server = StartServer(situation.serverArguments);
        ASSERT_TRUE(server->conn);
        display = server->display;
    }
    auto program = StartProgram(display);
    const std::optional<int> status = WaitForExit(*program, 10);
    EXPECT_TRUE(ExitedWith(status, 1)) << StatusText(status) << " after 10 s";
    const std::string message = ReadStderr(*program);
    EXPECT_NE(message.find("Tarvelo3"), std::string::npos) << "stderr: " << message;
}

INSTANTIATE_TEST_SUITE_P(
    , NoDisplay,
    ::testing::Values(WithoutWindow{"DisplayUnset", {}, true},
                      WithoutWindow{"MissingServer", {}, false},
                      WithoutWindow{"ServerWithoutOpenGL", {"-extension", "GLX"}, false}),
    [](const ::testing::TestParamInfo<WithoutWindow> &info) {
        return std::string(info.param.name);
    });

} // namespace
