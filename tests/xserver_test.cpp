// SPDX-License-Identifier: MIT
// The harness's own X server, without the program: it lets in only the
// clients that hold its cookie, so that nothing else on the machine can
// reach the windows under test.
#include "harness.h"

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
