// SPDX-License-Identifier: MIT
// The real program under rough use: resize and input storms, many starts and
// stops, and the X server lost under it.
#include "harness.h"

#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>
#include <thread>

using namespace harness;

namespace {

// Sends `count` resizes to random sizes from 1 x 1 to 3000 x 3000 and to the
// extreme shapes. Back to back, the program may well serve a burst with one
// reshape; with a pause after each, it reshapes for nearly every one.
void ResizeStorm(Display *conn, Window window, std::mt19937 &random, int count,
                 int pauseMilliseconds = 0)
{
    std::uniform_int_distribution<int> side(1, 3000);
    const int extremes[][2] = {{3000, 1}, {1, 3000}, {1, 1}, {3000, 3000}};
    for (int i = 0; i < count; ++i) {
        if (i % 50 < 4)
            XResizeWindow(conn, window, extremes[i % 50][0], extremes[i % 50][1]);
        else
            XResizeWindow(conn, window, static_cast<unsigned>(side(random)),
                          static_cast<unsigned>(side(random)));
        if (pauseMilliseconds) {
            XSync(conn, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
        }
    }
    XSync(conn, False);
}

// Waits up to `seconds` for the DAMAGE extension (whose first event is
// `eventBase`) to report a drawing over the whole of a width x height
// window, as a repaint is, rather than over the part a resize uncovered;
// true if one came.
bool WaitForWholeDrawing(Display *conn, int eventBase, int width, int height, double seconds)
{
    const auto deadline = Deadline(seconds);
    for (;;) {
        while (XPending(conn)) {
            XEvent event;
            XNextEvent(conn, &event);
            if (event.type != eventBase + XDamageNotify)
                continue;
            const XRectangle &area = reinterpret_cast<XDamageNotifyEvent &>(event).area;
            if (area.x == 0 && area.y == 0 && area.width == width && area.height == height)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait = {ConnectionNumber(conn), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left));
    }
}

// Resizes the window `count` times to random sizes from 100 x 100 to
// 600 x 600, each time waiting until the program has repainted the whole of
// it, so that each resize is served by a reshape and a repaint of its own.
// Returns how many were repainted within a second.
int ServedResizes(Display *conn, Window window, std::mt19937 &random, int count)
{
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(conn, &eventBase, &errorBase)) {
        ADD_FAILURE() << "the X server has no DAMAGE extension";
        return 0;
    }
    const Damage damage = XDamageCreate(conn, window, XDamageReportRawRectangles);
    std::uniform_int_distribution<int> side(100, 600);
    int served = 0;
    for (int i = 0; i < count; ++i) {
        const int width = side(random), height = side(random);
        XResizeWindow(conn, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(conn, False);
        served += WaitForWholeDrawing(conn, eventBase, width, height, 1);
    }
    XDamageDestroy(conn, damage);
    XSync(conn, False);
    return served;
}

TEST_F(Shown, SurvivesResizeStormsWithoutGrowing)
{
    std::mt19937 random(3);
    ResizeStorm(X(), app.window, random, 400);
    Resize(X(), app.window, 450, 450);
    ASSERT_TRUE(ShowsFirstFrame("after a storm back to back"));

    ResizeStorm(X(), app.window, random, 300, 2);
    Resize(X(), app.window, 450, 450);
    ASSERT_TRUE(ShowsFirstFrame("after the first paced storm"));

    // Five served storms, each measured by itself. The first two may leak
    // into the room the heap already has, so only the last three are held: a
    // leak grows the program in each of them, while the heap settling into
    // its size grows it in one or two steps (1 MiB, then 512 KiB, with Debian
    // testing's Mesa, by the third storm or the fifth) and then no more.
    constexpr int kServed = 1000;
    const long page = sysconf(_SC_PAGESIZE);
    long growth[5] = {};
    for (long &grown : growth) {
        const long before = ResidentPages(*app.program);
        const int served = ServedResizes(X(), app.window, random, kServed);
        EXPECT_GE(served, kServed * 9 / 10) << "resizes the program did not draw after";
        Resize(X(), app.window, 450, 450);
        ASSERT_TRUE(ShowsFirstFrame("after a served storm"));
        const long after = ResidentPages(*app.program);
        std::printf("resident: %ld KiB before, %ld KiB after %d resizes each drawn\n",
                    before * page / 1024, after * page / 1024, served);
        grown = (after - before) * page;
    }
#ifndef TARVELO3_SANITIZE
    // Each of those resizes was a reshape and a repaint, so a leak of 1 KiB
    // in either grows the program by about 1 MiB in each of them, past this
    // bound; without one, its resident size stays within a few pages in one
    // of them at least, whatever steps the heap took. (AddressSanitizer holds
    // freed memory back for a while, so its builds grow regardless and are
    // not held to it.)
    const long least = *std::min_element(growth + 2, std::end(growth));
    EXPECT_LT(least, 512L << 10) << "resident memory grew in each of the last three storms, by "
                                 << growth[2] / 1024 << ", " << growth[3] / 1024 << " and "
                                 << growth[4] / 1024 << " KiB";
#endif
    EXPECT_TRUE(IsRunning(*app.program));
}

TEST_F(Shown, SurvivesAKeyAndMouseStorm)
{
    const std::vector<unsigned> codes = KeycodesWithoutEscape(X());
    ASSERT_GT(codes.size(), 100u);
    Focus(X(), app.window);
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> code(0, codes.size() - 1);
    std::uniform_int_distribution<int> kind(0, 9), button(1, 7), place(0, 700);
    int keys = 0;
    for (int i = 0; i < 4000; ++i) {
        const int what = kind(random);
        if (what < 7) {
            TypeKeycode(X(), codes[code(random)]);
            ++keys;
        } else if (what < 9) {
            MovePointer(X(), place(random), place(random));
        } else {
            ClickButton(X(), static_cast<unsigned>(button(random)));
        }
        if (i % 100 == 0)
            XSync(X(), False);
    }
    XSync(X(), False);
    std::printf("sent %d keys over %zu keycodes, and %d pointer events\n", keys, codes.size(),
                4000 - keys);
    EXPECT_TRUE(Unchanged());

    Focus(X(), app.window);
    TypeKey(X(), XK_Escape);
    EXPECT_TRUE(EndsWithZero(2));
}

TEST(StartAndStop, EveryRunEndsWithStatusZeroAndLeavesNothing)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    const int runs = 30;
    for (int run = 0; run < runs; ++run) {
        Running app;
        StartAndShow(*server, app);
        ASSERT_FALSE(HasFatalFailure()) << "run " << run;
        if (run % 2 == 0) {
            Focus(server->conn, app.window);
            TypeKey(server->conn, XK_Escape);
        } else {
            RequestClose(server->conn, app.window);
        }
        const std::optional<int> status = WaitForExit(*app.program, 5);
        ASSERT_TRUE(ExitedWith(status, 0))
            << "run " << run << ", ended by " << (run % 2 ? "closing" : "Escape");
        EXPECT_TRUE(NothingLeftOf(*app.program)) << "run " << run;
    }
    EXPECT_EQ(FindWindow(server->conn, "Tarvelo3", 0), 0u) << "a window outlived its program";
}

TEST(LostServer, ProgramEndsPromptlyWithAMessage)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    Running app;
    StartAndShow(*server, app);
    ASSERT_FALSE(HasFatalFailure());

    const auto killed = std::chrono::steady_clock::now();
    KillServer(*server);
    const std::optional<int> status = WaitForExit(*app.program, 5);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    ASSERT_TRUE(status) << "still running 5 s after the server was killed";
    std::printf("ended %.3f s after the server was killed\n", seconds);
    EXPECT_TRUE(ExitedWith(status, 1)) << StatusText(status) << ": a lost server is status 1";
    EXPECT_NE(ReadStderr(*app.program), "");
}

// --- resized around its first frame -----------------------------------------

// Tiling window managers and scripts resize a window as soon as it appears,
// before or while its first frame is drawn. The delay is counted from the
// moment the window became viewable; a negative one resizes it as soon as it
// exists, before it is shown.
//
// Rarely, under load, and only when the resize comes before or with the
// first frame, Mesa's software renderer draws the one repaint that follows
// into a buffer of the window's old size: the program has been told the new
// size and has set its viewport to it, yet the new column stays as the
// server left it. The next repaint, with the same state, is whole. So the
// test reports that frame and then requires the whole picture once the
// window has been uncovered, as any window is.
class EarlyResize : public ::testing::TestWithParam<int> {};

TEST_P(EarlyResize, EndsWithTheWholePictureAtTheNewSize)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto program = StartProgram(server->display);
    const Window window = FindWindow(server->conn, "Tarvelo3", 15);
    ASSERT_NE(window, 0u) << "no window; stderr: " << ReadStderr(*program);
    if (GetParam() >= 0) {
        const auto deadline = Deadline(1.5);
        while (!WindowGeometry(server->conn, window).viewable && Clock::now() < deadline)
            Pause(1);
        // The delay is the test's parameter, the moment of the resize after
        // the window is shown, so it is not scaled.
        Pause(GetParam());
    }
    Resize(server->conn, window, 451, 450);
    std::vector<std::string> faults = WaitForScene(server->conn, window, 451, 450, 5);
    if (!faults.empty()) {
        std::printf("the frame after the resize was not whole:%s\n", Describe(faults).c_str());
        UnmapAndMap(server->conn, window);
        faults = WaitForScene(server->conn, window, 451, 450, 5);
    }
    EXPECT_TRUE(faults.empty()) << Describe(faults);
    EXPECT_TRUE(IsRunning(*program));
}

INSTANTIATE_TEST_SUITE_P(Delays, EarlyResize, ::testing::Values(-1, 0, 2, 5, 10, 20, 50, 100),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param < 0 ? std::string("before_shown")
                                                   : std::to_string(info.param) + "ms";
                         });

} // namespace
