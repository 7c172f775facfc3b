// SPDX-License-Identifier: MIT
// The real program under rough use: resize and input storms, many starts and
// stops, the X server lost under it, and a real window manager around it.
#include "harness.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

TEST_F(Shown, SurvivesResizeStormsWithoutGrowing)
{
    std::mt19937 random(3);
    ResizeStorm(X(), app.window, random, 400);
    Resize(X(), app.window, 450, 450);
    ASSERT_TRUE(WaitForImage(X(), app.window, app.firstFrame)) << "after a storm back to back";

    ResizeStorm(X(), app.window, random, 300, 2);
    Resize(X(), app.window, 450, 450);
    ASSERT_TRUE(WaitForImage(X(), app.window, app.firstFrame)) << "after the first paced storm";
    const long before = ResidentPages(app.program->pid);

    ResizeStorm(X(), app.window, random, 300, 2);
    Resize(X(), app.window, 450, 450);
    ASSERT_TRUE(WaitForImage(X(), app.window, app.firstFrame)) << "after the second paced storm";
    const long after = ResidentPages(app.program->pid);

    const long page = sysconf(_SC_PAGESIZE);
    std::printf("resident: %ld KiB after the first paced storm of 300 resizes, %ld KiB after "
                "the second\n",
                before * page / 1024, after * page / 1024);
#ifndef TARVELO3_SANITIZE
    // A leak of 2 KiB a reshape would pass this bound over one paced storm;
    // the program's resident size moves by a few pages at most between storms.
    // (AddressSanitizer holds freed memory back for a while, so its builds
    // grow regardless and are not held to it.)
    EXPECT_LT((after - before) * page, 512L << 10) << "resident memory grew over a storm";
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
    ExpectUnchanged();

    Focus(X(), app.window);
    TypeKey(X(), XK_Escape);
    ExpectEndsWithZero(2);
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
    EXPECT_FALSE(ExitedWith(status, 0)) << "a lost server is reported as success";
    EXPECT_NE(ReadStderr(*app.program), "");
}

// --- under a window manager ------------------------------------------------

class Managed : public ::testing::Test {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<Program> manager;

    void SetUp() override
    {
        server = StartServer();
        ASSERT_TRUE(server->conn);
        manager = StartWindowManager(*server);
    }
};

TEST_F(Managed, WindowIsRightAndTheManagersCloseEndsWithStatusZero)
{
    Running app;
    StartAndShow(*server, app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(IsRunning(*manager)) << "openbox has gone";

    auto close = StartProgram(server->display, {"-c", "Tarvelo3"}, "wmctrl");
    EXPECT_TRUE(ExitedWith(WaitForExit(*close, 10), 0)) << ReadStderr(*close);
    const std::optional<int> status = WaitForExit(*app.program, 5);
    EXPECT_TRUE(ExitedWith(status, 0)) << StatusText(status);
}

TEST_F(Managed, IconicOptionIsIgnored)
{
    // Only a window manager acts on the toolkit's -iconic option; with it the
    // window must still open normal, not minimised.
    Running app;
    StartAndShow(*server, app, {"-iconic"});
}

} // namespace
