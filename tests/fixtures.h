// SPDX-License-Identifier: MIT
// Test harness: what the tests share on top of the other parts: the program
// started and shown with its first frame, the checks several tests make,
// and the fixture of a fresh server with the program shown on it.
#pragma once

#include "process.h"
#include "window.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace harness {

// A program started on the server and shown with its first frame.
struct Running {
    std::unique_ptr<Program> program;
    Window window = 0;
    Image firstFrame;
};
// Starts Tarvelo3 (or the program at `path`) on `server` and waits up to
// `seconds` for its window and its first frame, a picture it has drawn
// (WaitUntilDrawn): whether that is the scene is for the drawing tests to
// say. Fails the test with a fatal assertion if either is missing.
void StartAndShow(XServer &server, Running &out, const std::vector<std::string> &args = {},
                  double seconds = 15, const std::string &path = ProgramPath());

// Whether the program's window, resized to each of `sizes` (width, height)
// in turn, shows the scene at each within `seconds` while it keeps running,
// and then, the last size being its first, its first frame again to the
// pixel. Used as EXPECT_TRUE(ShowsSceneAtEachSize(...)).
::testing::AssertionResult ShowsSceneAtEachSize(Display *conn, Running &app,
                                                const std::vector<std::pair<int, int>> &sizes,
                                                double seconds = 10);

// Starts a program on a server with the arguments given and shows it, as
// StartAndShow does.
using Starter =
    std::function<void(XServer &server, Running &out, const std::vector<std::string> &args)>;
// Runs a program twice on `server` through `start`: with no arguments, then,
// once the first has been closed as a window manager closes it (and has
// ended within `seconds` with status 0), with `args`. The second must be
// titled as the first, stand where it stood and show the same first frame,
// with nothing on standard error.
void ExpectArgumentsIgnored(XServer &server, const Starter &start,
                            const std::vector<std::string> &args, double seconds);

// A fresh server with Tarvelo3 started on it and showing its first frame;
// for a Windows build, under a window manager (see IsWindowsBuild).
class Shown : public ::testing::Test {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<Program> manager;
    Running app;

    void SetUp() override;
    Display *X() { return server->conn; }
    // Whether the program has handled the events sent so far, and they
    // changed nothing: it answers a resize sent after them, shows its first
    // frame again at its first size, and is still running.
    ::testing::AssertionResult Unchanged();
    // Whether the window shows the first frame again within `seconds`; `when`
    // says after what, for the failure.
    ::testing::AssertionResult ShowsFirstFrame(const std::string &when, double seconds = 10);
    // Whether the program ends with status 0 within `seconds`.
    ::testing::AssertionResult EndsWithZero(double seconds = 2);
};

} // namespace harness
