// SPDX-License-Identifier: MIT
// The installed menu entry as desktops launch it: GLib's `gio launch` starts
// the program from the install's prefix, whose name the entry's Exec must
// quote, and its window comes up on an X server of the test's own, owned
// (_NET_WM_PID) by the program in that prefix. The prefix is given by
// $TARVELO3_LAUNCH_PREFIX (an install that tests/install_test.sh made).
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace {

using namespace harness;

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(DesktopEntry, LaunchedByGioStartsTheProgramFromItsPrefix)
{
    const char *given = std::getenv("TARVELO3_LAUNCH_PREFIX");
    ASSERT_TRUE(given && *given) << "set TARVELO3_LAUNCH_PREFIX to an install's prefix";
    const std::string prefix = given;
    const std::string entry = prefix + "/share/applications/org.tarvelo3.Tarvelo3.desktop";
    auto server = StartServer();
    ASSERT_NE(server->conn, nullptr);

    std::string said = TemporaryName("gio");
    const int out = mkostemp(said.data(), O_CLOEXEC);
    ASSERT_GE(out, 0);
    const pid_t gio = Spawn({"gio", "launch", entry}, out, out, {}, server->display);
    close(out);
    const std::optional<int> launched = Reap(gio, 30);
    ASSERT_TRUE(ExitedWith(launched, 0))
        << "gio launch " << StatusText(launched) << ": " << ReadFile(said);

    // The program is not the test's child: gio started it apart.
    const Window window = FindWindow(server->conn, "Tarvelo3", 30);
    const std::string end = ServerEnd(*server);
    ASSERT_TRUE(end.empty()) << end;
    ASSERT_NE(window, 0u) << "gio launch showed no window; it said: " << ReadFile(said);
    // It names its process as it is mapped, after its title.
    std::vector<unsigned long> owner;
    for (const auto deadline = Deadline(30); owner.empty() && Clock::now() < deadline; Pause(10))
        owner = CardinalProperty(server->conn, window, "_NET_WM_PID");
    ASSERT_EQ(owner.size(), 1u) << "the window names no process";
    const pid_t pid = static_cast<pid_t>(owner[0]);
    std::error_code unread;
    const std::string program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", unread).string();
    kill(pid, SIGKILL);
    EXPECT_EQ(program, prefix + "/bin/Tarvelo3") << "gio launch started another program";
}

} // namespace
