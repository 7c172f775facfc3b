// SPDX-License-Identifier: MIT
// The harness's own X server, without the program: it lets in only the
// clients that hold its cookie, so that nothing else on the machine can
// reach the windows under test, and what one that was killed leaves behind
// is removed without taking another server's files.
#include "harness.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace harness;

TEST(TestServer, RefusesAClientWithoutItsCookie)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn) << "the test itself, with the cookie, was refused";
    const char *cookie = std::getenv("XAUTHORITY");
    ASSERT_TRUE(cookie);
    const std::string kept = cookie;
    setenv("XAUTHORITY", "/dev/null", 1);
    Display *stranger = XOpenDisplay(server->display.c_str());
    setenv("XAUTHORITY", kept.c_str(), 1);
    EXPECT_EQ(stranger, nullptr) << "a client without the cookie was let in";
    if (stranger)
        XCloseDisplay(stranger);
}

// A server killed at once leaves its socket behind, which the harness
// removes; by then a server started since may have taken the same number
// and made a socket by that name, which must stay, or the third server to
// come takes that number too and cuts the second off from its clients.
TEST(TestServer, RemovesOnlyWhatAKilledServerLeftItself)
{
    auto killed = StartServer();
    ASSERT_TRUE(killed->conn);
    XCloseDisplay(killed->conn);
    killed->conn = nullptr;
    KillGroupAndReap(killed->pid);
    killed->pid = -1;
    auto later = StartServer();
    ASSERT_TRUE(later->conn);
    if (later->display != killed->display)
        GTEST_SKIP() << "the later server took " << later->display << ", not " << killed->display
                     << " (another test took that number first)";
    const std::string socket = "/tmp/.X11-unix/X" + later->display.substr(1);
    RemoveServerFiles(*killed);
    EXPECT_EQ(access(socket.c_str(), F_OK), 0) << socket << ", the later server's, was removed";
    auto third = StartServer();
    ASSERT_TRUE(third->conn);
    Display *client = XOpenDisplay(later->display.c_str());
    EXPECT_NE(client, nullptr) << "the later server, " << later->display
                               << ", takes no client once a third server has started";
    if (client)
        XCloseDisplay(client);
}
