// SPDX-License-Identifier: MIT
// Test harness: the time budget and the processes; see process.h.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

namespace harness {

namespace {

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A setting of the harness: the environment variable `name`, or else its
// line, NAME=VALUE, in the settings beside the launcher that
// $TARVELO3_EXECUTABLE names (LAUNCHER.settings), as tests/CMakeLists.txt
// writes them for each launcher; empty if neither has it.
std::string Setting(const std::string &name)
{
    if (const char *given = std::getenv(name.c_str()))
        return given;
    // The launcher's settings, read once.
    static const std::map<std::string, std::string> settings = [] {
        std::map<std::string, std::string> read;
        const char *launcher = std::getenv("TARVELO3_EXECUTABLE");
        if (!launcher || !*launcher)
            return read;
        std::ifstream file(std::string(launcher) + ".settings");
        for (std::string line; std::getline(file, line);)
            if (const size_t equals = line.find('='); equals != std::string::npos)
                read.emplace(line.substr(0, equals), line.substr(equals + 1));
        return read;
    }();
    const auto found = settings.find(name);
    return found == settings.end() ? "" : found->second;
}

// The end of the running test's time budget: $TARVELO3_TEST_BUDGET seconds,
// or 100, from its start; none outside a test.
Clock::time_point &TestDeadline()
{
    static Clock::time_point deadline = Clock::time_point::max();
    return deadline;
}

class Budget : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const std::string given = Setting("TARVELO3_TEST_BUDGET");
        TestDeadline() = Clock::now() + Seconds(given.empty() ? 100 : std::atof(given.c_str()));
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        TestDeadline() = Clock::time_point::max();
    }
};

[[maybe_unused]] const bool kBudgetListened =
    (::testing::UnitTest::GetInstance()->listeners().Append(new Budget), true);

// Starts a process that removes the folder `path` once the test program
// has ended without saying it removed it: timed out, killed, or stopped by
// an interrupt. The watcher is a session of its own, so that what ends the
// test program's process group (Ctrl-C, a killed CI) does not end it,
// and it keeps no descriptor of the test program's but its end of a socket
// whose only other end is the test program's (closed in every program the
// test starts); the test program sends on it once it has removed the folder
// itself. What the test program started may still write into the folder
// as it dies, so the watcher removes it again until it stays gone and no
// process has anything open in it (for a minute at the most). Returns the
// socket's end to send on, or -1.
int WatchFolder(const std::string &path)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    const pid_t watcher = fork();
    if (watcher == 0) {
        // Forked once more, the first child ending at once, so that the
        // watcher is no descendant of the test program's either: ctest's
        // time-out ends every one of those.
        setsid();
        if (fork() != 0)
            _exit(0);
        for (const int interrupt : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            signal(interrupt, SIG_IGN);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(ends[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        close_range(3, ~0U, 0);
        execl("/bin/sh", "sh", "-c",
              "[ -z \"$(cat)\" ] || exit 0\n"
              "in_use() {\n"
              "  find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname \"$1/*\" 2>/dev/null |\n"
              "    grep -q .\n"
              "}\n"
              "for _ in $(seq 60); do\n"
              "  rm -rf -- \"$1\"\n"
              "  sleep 1\n"
              "  [ -e \"$1\" ] || in_use \"$1\" || exit 0\n"
              "done\n",
              "sh", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    if (watcher < 0 || waitpid(watcher, nullptr, 0) != watcher) {
        close(ends[1]);
        return -1;
    }
    return ends[1];
}

// The test program's own folder, with a home and a temporary folder in it,
// given to it and its children through the environment; removed when the
// program that made it ends (not a child of it that ends by exit), or, if it
// ends otherwise, by the process that watches it.
class OwnFolder {
public:
    OwnFolder()
    {
        const char *given = std::getenv("TMPDIR");
        std::string name = std::string(given && *given ? given : "/tmp") + "/tarvelo3-test-XXXXXX";
        if (!mkdtemp(name.data())) {
            std::fprintf(stderr, "mkdtemp %s: %s\n", name.c_str(), std::strerror(errno));
            std::abort();
        }
        path_ = name;
        removed_ = WatchFolder(path_);
        const std::string home = path_ + "/home";
        const std::pair<const char *, std::string> folders[] = {
            {"HOME", home},
            {"TMPDIR", path_ + "/tmp"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_RUNTIME_DIR", path_ + "/runtime"},
        };
        for (const auto &[variable, folder] : folders) {
            std::error_code failed;
            std::filesystem::create_directories(folder, failed);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failed);
            setenv(variable, folder.c_str(), 1);
        }
        // Mesa's shader cache on disk, which in a new home it would fill from
        // the first frame on, in a thread of the program's that writes after
        // the picture shows: the program would wake while idle, and grow while
        // it is measured. Off, as where the cache is full nothing is written.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    }
    ~OwnFolder()
    {
        std::error_code ignored;
        if (getpid() != maker_)
            return;
        std::filesystem::remove_all(path_, ignored);
        // Sent without SIGPIPE, which would end this process with 141 at its
        // exit if the watcher had died.
        if (removed_ >= 0 && send(removed_, "removed", 7, MSG_NOSIGNAL) == 7)
            close(removed_);
    }

private:
    std::string path_;
    int removed_ = -1;
    pid_t maker_ = getpid();
};

const OwnFolder &TheOwnFolder()
{
    static const OwnFolder folder;
    return folder;
}

// Made before any test starts anything.
[[maybe_unused]] const bool kOwnFolderMade = (TheOwnFolder(), true);

} // namespace

std::string TemporaryName(const std::string &name)
{
    TheOwnFolder();
    return std::string(std::getenv("TMPDIR")) + "/tarvelo3-" + name + "-XXXXXX";
}

Clock::time_point Deadline(double seconds)
{
    static const double scale = [] {
        const double factor = std::atof(Setting("TARVELO3_TIME_SCALE").c_str());
        return factor > 0 ? factor : 1;
    }();
    return std::min(Clock::now() + Seconds(seconds * scale), TestDeadline());
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// The environment of this process with DISPLAY set to `display`, or
// removed where `display` is empty; unchanged where there is no `display`.
std::vector<std::string> ChildEnvironment(const std::optional<std::string> &display)
{
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry)
        if (!display || std::strncmp(*entry, "DISPLAY=", 8) != 0)
            env.emplace_back(*entry);
    if (display && !display->empty())
        env.push_back("DISPLAY=" + *display);
    return env;
}

// Where the program named would be found on the PATH, as execvp looks for
// it; the name itself where it has a slash or is found nowhere.
std::string OnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    if (name.find('/') != std::string::npos || !path)
        return name;
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Forks and execs `argv` in a process group of its own; the child dies with
// the test process, so nothing is left running if a test crashes. Standard
// output and error go to the descriptors given (or /dev/null); each of
// `handOn` (a descriptor of the parent's, and the number it takes in the
// child, above 2) stays open in the child, and no other descriptor does.
// DISPLAY is set as ChildEnvironment says. Returns the child's pid, or -1
// with a failure recorded.
pid_t Spawn(std::vector<std::string> argv, int out, int err, const HandedOn &handOn,
            const std::optional<std::string> &display)
{
    // Everything the child needs is made here, since after fork it may call
    // only async-signal-safe functions: no allocation, no setenv.
    const std::string program = OnPath(argv[0]);
    std::vector<std::string> env = ChildEnvironment(display);
    const std::vector<char *> cargv = Pointers(argv), cenv = Pointers(env);
    constexpr size_t kMostHandedOn = 8;
    if (handOn.size() > kMostHandedOn) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": more than " << kMostHandedOn
                      << " descriptors to hand on";
        return -1;
    }
    // The descriptors handed on are first moved just above the highest
    // number they take, so that giving each its number closes none of the
    // others; this stays far below any limit on open files.
    int above = STDERR_FILENO + 1;
    for (const auto &given : handOn)
        above = std::max(above, given.second + 1);

    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": fork: " << std::strerror(errno);
        return -1;
    }
    if (pid > 0) {
        // Also here, so that the group exists before the parent can signal it.
        setpgid(pid, pid);
        return pid;
    }
    // In the child only async-signal-safe calls, and _exit on any failure.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 ||
        dup2(out >= 0 ? out : null, STDOUT_FILENO) < 0 ||
        dup2(err >= 0 ? err : null, STDERR_FILENO) < 0)
        _exit(126);
    int moved[kMostHandedOn];
    for (size_t i = 0; i < handOn.size(); ++i)
        if ((moved[i] = fcntl(handOn[i].first, F_DUPFD_CLOEXEC, above)) < 0)
            _exit(126);
    // Every descriptor above the standard three closes at exec, then each
    // one handed on is given its number without close-on-exec.
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        _exit(126);
    for (size_t i = 0; i < handOn.size(); ++i)
        if (dup2(moved[i], handOn[i].second) < 0)
            _exit(126);
    execve(program.c_str(), cargv.data(), cenv.data());
    _exit(127);
}

std::optional<int> Reap(pid_t pid, double seconds)
{
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = Deadline(seconds);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got < 0) {
            ADD_FAILURE() << "waitpid " << pid << ": " << std::strerror(errno);
            return std::nullopt;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        Pause(5);
    }
}

// Ends a child's whole process group at once, and reaps the child.
void KillGroupAndReap(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

Program::~Program()
{
    // The whole group: what the program started goes with it; and the
    // program's own process, should it have left the group.
    if (pid > 0 && !status)
        KillGroupAndReap(pid);
    if (own > 0 && own != pid)
        kill(own, SIGKILL);
    if (!stderrPath.empty())
        unlink(stderrPath.c_str());
}

std::string ProgramPath()
{
    const char *chosen = std::getenv("TARVELO3_EXECUTABLE");
    return chosen && *chosen ? chosen : TARVELO3_PATH;
}

bool IsWindowsBuild()
{
    return Setting("TARVELO3_PLATFORM") == "windows";
}

std::unique_ptr<Program> StartProgram(const std::string &display,
                                      const std::vector<std::string> &args, const std::string &path,
                                      const HandedOn &handOn)
{
    auto program = std::make_unique<Program>();
    std::string name = TemporaryName("stderr");
    const int err = mkostemp(name.data(), O_CLOEXEC);
    if (err < 0) {
        ADD_FAILURE() << "mkostemp: " << std::strerror(errno);
        return program;
    }
    program->stderrPath = name;
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    program->pid = Spawn(argv, -1, err, handOn, display);
    close(err);
    return program;
}

namespace {

// Fields of /proc/PID/stat after the command name, which may hold spaces;
// none for a process that is gone.
std::vector<std::string> StatFields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    const size_t name = line.rfind(')');
    if (name == std::string::npos || name + 2 > line.size())
        return fields;
    std::istringstream rest(line.substr(name + 2));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Fields 14 and 15 of the file: user and system time of all threads; -1
// for a process that is gone.
long CpuTicksOf(const std::vector<std::string> &fields)
{
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

} // namespace

namespace {

// Whether the process is there, and not a zombie left to be reaped.
bool IsAlive(pid_t pid)
{
    const std::vector<std::string> fields = StatFields(pid);
    return !fields.empty() && fields[0] != "Z";
}

// Calls `visit` with the pid and the stat fields (StatFields) of each process
// in the process group `group`, until it returns true.
void VisitGroup(pid_t group,
                const std::function<bool(pid_t, const std::vector<std::string> &)> &visit)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string number = entry.path().filename();
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Field 5 of the stat file is the process group.
        const pid_t pid = std::stoi(number);
        const std::vector<std::string> fields = StatFields(pid);
        if (fields.size() > 2 && std::stol(fields[2]) == group && visit(pid, fields))
            return;
    }
}

// The pid of the process named `name` in the process group `group` that is
// not a zombie, or -1.
pid_t FindInGroup(pid_t group, const std::string &name)
{
    pid_t found = -1;
    VisitGroup(group, [&](pid_t pid, const std::vector<std::string> &fields) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string command;
        std::getline(comm, command);
        if (command != name || fields[0] == "Z")
            return false;
        found = pid;
        return true;
    });
    return found;
}

} // namespace

pid_t OwnProcess(Program &program)
{
    static const std::string name = Setting("TARVELO3_PROCESS_NAME");
    if (name.empty())
        return program.pid;
    if (program.own <= 0 && program.pid > 0 && !program.status)
        program.own = FindInGroup(program.pid, name);
    return program.own;
}

std::optional<int> WaitForExit(Program &program, double seconds)
{
    if (!program.status)
        program.status = Reap(program.pid, seconds);
    // The launcher gone, nothing of the program may outlive it. A program
    // that has ended may take a moment more to be gone: the launcher learns
    // of the end before the program's process has finished exiting.
    if (program.status && program.own > 0 && program.own != program.pid) {
        const auto deadline = Deadline(2);
        while (IsAlive(program.own) && Clock::now() < deadline)
            Pause(10);
        if (IsAlive(program.own)) {
            kill(program.own, SIGKILL);
            ADD_FAILURE() << "the launcher ended (" << StatusText(program.status)
                          << ") while the program's own process " << program.own
                          << " still ran, 2 s later; it was killed";
        }
        program.own = -1;
    }
    return program.status;
}

std::optional<int> WaitForEnd(Program &program, double seconds, double idle, double *waited)
{
    const auto start = Clock::now(), deadline = Deadline(seconds);
    const auto idleFor = Deadline(idle) - start;
    long ticks = GroupCpuTicks(program.pid);
    auto busy = start;
    while (!WaitForExit(program, 0.05) && Clock::now() < deadline) {
        const long now = GroupCpuTicks(program.pid);
        if (now != ticks) {
            ticks = now;
            busy = Clock::now();
        } else if (Clock::now() - busy >= idleFor) {
            break;
        }
    }
    if (waited)
        *waited = std::chrono::duration<double>(Clock::now() - start).count();
    return program.status;
}

bool IsRunning(Program &program)
{
    if (WaitForExit(program, 0))
        return false;
    const pid_t own = OwnProcess(program);
    return own == program.pid || own < 0 || IsAlive(own);
}

bool NothingLeftOf(const Program &program)
{
    return program.pid > 0 && kill(-program.pid, 0) != 0 && errno == ESRCH;
}

std::string ReadStderr(const Program &program)
{
    std::ifstream in(program.stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long CpuTicks(pid_t pid)
{
    return CpuTicksOf(StatFields(pid));
}

long GroupCpuTicks(pid_t group)
{
    long ticks = 0;
    VisitGroup(group, [&](pid_t, const std::vector<std::string> &fields) {
        if (fields.size() > 12)
            ticks += CpuTicksOf(fields);
        return false;
    });
    return ticks;
}

long WakeUps(pid_t pid)
{
    long count = 0;
    bool any = false;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &entry : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                count += std::stol(line.substr(line.find(':') + 1));
                any = true;
            }
    }
    return any ? count : -1;
}

long ResidentPages(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = -1;
    in >> size >> resident;
    return resident;
}

long CpuTicks(Program &program)
{
    const pid_t own = OwnProcess(program);
    return own > 0 ? CpuTicks(own) : -1;
}

long WakeUps(Program &program)
{
    const pid_t own = OwnProcess(program);
    return own > 0 ? WakeUps(own) : -1;
}

long ResidentPages(Program &program)
{
    const pid_t own = OwnProcess(program);
    return own > 0 ? ResidentPages(own) : -1;
}

bool ExitedWith(const std::optional<int> &status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string StatusText(const std::optional<int> &status)
{
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exited with status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "killed by signal " + std::to_string(WTERMSIG(*status)) + " (" +
               strsignal(WTERMSIG(*status)) + ")";
    return "waitpid status " + std::to_string(*status);
}

} // namespace harness
