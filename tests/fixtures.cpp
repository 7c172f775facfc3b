// SPDX-License-Identifier: MIT
// Test harness: what the tests share; see fixtures.h.
#include "fixtures.h"

#include <sys/wait.h>

#include <cmath>
#include <string>

namespace harness {

::testing::AssertionResult ShowsSceneAtEachSize(Display *conn, Running &app,
                                                const std::vector<std::pair<int, int>> &sizes,
                                                double seconds)
{
    // Nothing resizes the window after the loop, so the last pair must be the size the first frame
    // was taken at: {{300, 200}, {450, 450}} can pass, {{450, 450}, {300, 200}} cannot.
    for (const auto &[width, height] : sizes) {
        Resize(conn, app.window, width, height);
        const std::vector<std::string> faults =
            WaitForScene(conn, app.window, width, height, seconds, nullptr, app.program->pid);
        if (!faults.empty())
            return ::testing::AssertionFailure()
                   << "not the scene at " << width << " x " << height << ":" << Describe(faults);
        // Asked after the picture, so a program that drew the scene and then ended is still
        // caught. IsRunning also reaps an ended program and stores its status, which the message
        // then prints.
        if (!IsRunning(*app.program))
            return ::testing::AssertionFailure()
                   << "ended at " << width << " x " << height << ": "
                   << StatusText(app.program->status) << "; stderr: " << ReadStderr(*app.program);
    }
    const std::vector<std::string> back =
        WaitForImage(conn, app.window, app.firstFrame, seconds, app.program->pid);
    if (!back.empty())
        return ::testing::AssertionFailure()
               << "back at the first size, not the first frame:" << Describe(back);
    return ::testing::AssertionSuccess();
}

// Fatal assertions only return from the function they stand in, so callers must check for failure
// before they use `out`, whose window may still be 0.
void StartAndShow(XServer &server, Running &out, const std::vector<std::string> &args,
                  double seconds, const std::string &path)
{
    out.program = StartProgram(server.display, args, path);
    // A program that ends before its window shows fails the test at once.
    const auto deadline = Deadline(seconds);
    // With 0 seconds FindWindow looks just once, which leaves this loop free to notice between
    // looks that the program has ended. At the deadline the window stays 0.
    while (!(out.window = FindWindow(server.conn, "Tarvelo3", 0)) && Clock::now() < deadline) {
        ASSERT_TRUE(IsRunning(*out.program))
            << "the program ended before its window showed: " << StatusText(out.program->status)
            << "; stderr: " << ReadStderr(*out.program);
        Pause(10);
    }
    ASSERT_NE(out.window, 0u) << "no window titled Tarvelo3; stderr: " << ReadStderr(*out.program);
    // Gets the whole of `seconds` again, not what the search for the window left over.
    const std::vector<std::string> faults = WaitUntilDrawn(
        server.conn, out.window, 450, 450, seconds, &out.firstFrame, out.program->pid);
    ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
}

void ExpectArgumentsIgnored(XServer &server, const Starter &start,
                            const std::vector<std::string> &args, double seconds)
{
    // Both live to the end of the function: the first frame of `plain` is needed after its program
    // has ended, and the destructor of `given` kills its program, which is never asked to close.
    Running plain, given;
    ASSERT_NO_FATAL_FAILURE(start(server, plain, {}));
    // Read before the close request, while the window still exists.
    const Geometry first = WindowGeometry(server.conn, plain.window);
    RequestClose(server.conn, plain.window);
    // The first program must be gone before the second starts, since windows are found by title
    // and both have the same one.
    ASSERT_TRUE(ExitedWith(WaitForExit(*plain.program, seconds), 0));

    ASSERT_NO_FATAL_FAILURE(start(server, given, args));
    const Geometry geometry = WindowGeometry(server.conn, given.window);
    EXPECT_EQ(WindowTitle(server.conn, given.window), "Tarvelo3");
    EXPECT_EQ(geometry.x, first.x);
    EXPECT_EQ(geometry.y, first.y);
    EXPECT_TRUE(IsImage(given.firstFrame, plain.firstFrame)) << "with the arguments";
    EXPECT_EQ(ReadStderr(*given.program), "");
}

void Shown::SetUp()
{
    server = StartServer();
    // StartServer hands back an object even when it fails, so the connection is what tells.
    ASSERT_TRUE(server->conn);
    if (IsWindowsBuild()) {
        // Started before the program, so that the program's window is managed from its first
        // mapping.
        manager = StartWindowManager(*server);
        // A skip inside StartWindowManager returns only from the helper that raised it, so SetUp
        // has to stop by itself.
        if (IsSkipped())
            return;
    }
    StartAndShow(*server, app);
}

::testing::AssertionResult Shown::Unchanged()
{
    // The program handles its events in the order they come, so once it
    // shows a picture at the size of a resize sent after the events, it has
    // handled them all; back at its first size, it must show its first frame.
    Resize(X(), app.window, 451, 450);
    // One pixel wider than the first frame, so a picture left from before the resize does not have
    // the size waited for.
    const std::vector<std::string> faults = WaitUntilDrawn(X(), app.window, 451, 450, 10, nullptr);
    if (!faults.empty())
        return ::testing::AssertionFailure()
               << "no picture at the size of a resize after the events:" << Describe(faults);
    Resize(X(), app.window, 450, 450);
    if (const auto shown = ShowsFirstFrame("back at the first size", 5); !shown)
        return shown;
    if (!IsRunning(*app.program))
        return ::testing::AssertionFailure()
               << "the program ended: " << StatusText(app.program->status)
               << "; stderr: " << ReadStderr(*app.program);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Shown::ShowsFirstFrame(const std::string &when, double seconds)
{
    const std::vector<std::string> faults =
        WaitForImage(X(), app.window, app.firstFrame, seconds, app.program->pid);
    if (!faults.empty())
        return ::testing::AssertionFailure()
               << when << ", not the first frame:" << Describe(faults);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Shown::EndsWithZero(double seconds)
{
    double waited = 0;
    const std::optional<int> status = WaitForEnd(*app.program, seconds, 3, &waited);
    // No status, meaning the program still runs, fails here just as a signal or a nonzero exit
    // does. The wait is printed in milliseconds: 0.25 becomes 250.
    if (!ExitedWith(status, 0))
        return ::testing::AssertionFailure()
               << "did not end with status 0: " << StatusText(status) << " "
               << std::lround(waited * 1000) << " ms after what should end it"
               << "; stderr: " << ReadStderr(*app.program);
    return ::testing::AssertionSuccess();
}

} // namespace harness
