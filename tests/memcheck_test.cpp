// SPDX-License-Identifier: MIT
// The real program under valgrind's memcheck: its first frame, a few resizes
// and Escape, with no memory error and no definite leak.
#include "harness.h"

#include <X11/keysym.h>

#include <cmath>

using namespace harness;

namespace {

TEST(Memcheck, FindsNoErrorOverAFirstFrameResizesAndEscape)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    Running app;
    StartAndShow(*server, app,
                 {"--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
                  "--keep-debuginfo=yes", "--num-callers=40",
                  "--suppressions=" MEMCHECK_SUPPRESSIONS, ProgramPath()},
                 120, "valgrind");
    ASSERT_FALSE(HasFatalFailure());

    const int sizes[][2] = {{900, 450}, {450, 900}, {1, 1}, {450, 450}};
    for (const auto &size : sizes) {
        Resize(server->conn, app.window, size[0], size[1]);
        EXPECT_TRUE(
            NoFaults(WaitUntilDrawn(server->conn, app.window, size[0], size[1], 60, nullptr)))
            << size[0] << " x " << size[1];
    }
    Focus(server->conn, app.window);
    TypeKey(server->conn, XK_Escape);
    double waited = 0;
    const std::optional<int> status = WaitForEnd(*app.program, 60, 3, &waited);
    // memcheck reports on the program's standard error.
    EXPECT_TRUE(ExitedWith(status, 0))
        << StatusText(status) << " " << std::lround(waited * 1000) << " ms after it was sent Escape"
        << (status ? "" : ", and idle for the last 3 s") << "; memcheck:\n"
        << ReadStderr(*app.program);
}

} // namespace
