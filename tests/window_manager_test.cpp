// SPDX-License-Identifier: MIT
// The real program under a real window manager, openbox: framed, its window
// is still right, and the manager's close ends it with status 0.
#include "harness.h"

using namespace harness;

namespace {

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

} // namespace
