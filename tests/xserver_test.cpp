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
// and made a socket by that name, which must stay: without it, the next
// server to look for a free number takes that one too, and cuts the second
// off from its clients.
TEST(TestServer, RemovesOnlyWhatAKilledServerLeftItself)
{
    // A number far above those that the other tests' servers take, the
    // lowest free ones, and with no server's files: the later server takes
    // it again, as nothing else will meanwhile.
    std::string display;
    for (int number = 600 + getpid() % 300; display.empty(); ++number)
        if (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) != 0)
            display = ":" + std::to_string(number);
    auto killed = StartServer({display});
    ASSERT_TRUE(killed->conn);
    XCloseDisplay(killed->conn);
    killed->conn = nullptr;
    KillGroupAndReap(killed->pid);
    killed->pid = -1;
    auto later = StartServer({display});
    ASSERT_TRUE(later->conn);
    ASSERT_EQ(later->display, display);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    RemoveServerFiles(*killed);
    EXPECT_EQ(access(socket.c_str(), F_OK), 0) << socket << ", the later server's, was removed";
}
