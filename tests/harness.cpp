// SPDX-License-Identifier: MIT
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xauth.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <png.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace harness {

namespace {

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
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
        const char *given = std::getenv("TARVELO3_TEST_BUDGET");
        TestDeadline() = Clock::now() + Seconds(given ? std::atof(given) : 100);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        TestDeadline() = Clock::time_point::max();
    }
};

[[maybe_unused]] const bool kBudgetListened =
    (::testing::UnitTest::GetInstance()->listeners().Append(new Budget), true);

} // namespace

Clock::time_point Deadline(double seconds)
{
    return std::min(Clock::now() + Seconds(seconds), TestDeadline());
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

std::string Hex(uint32_t pixel)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(pixel));
    return text;
}

// Windows of other clients can vanish or change size between two requests
// about them, as when a window manager takes a frame down while the test walks
// the window tree, or applies a resize while the test reads the picture. The
// request that follows then fails, with BadWindow, or with BadMatch for an
// image that no longer fits the window, and its result says so. Any other
// error fails the test.
int OnXError(Display *conn, XErrorEvent *error)
{
    if (error->error_code == BadWindow ||
        (error->error_code == BadMatch && error->request_code == X_GetImage))
        return 0;
    char text[256];
    XGetErrorText(conn, error->error_code, text, sizeof text);
    ADD_FAILURE() << "X error: " << text << " (request " << static_cast<int>(error->request_code)
                  << ")";
    return 0;
}

} // namespace

// --- servers and processes ---------------------------------------------

namespace {

// The file of the cookie that every X server of this test process is
// started with, and that its clients (the test, and the programs it starts
// through XAUTHORITY) show: one entry for any display, so that a client
// without it is refused. Made on first use, removed when the process ends.
class Cookie {
public:
    Cookie()
    {
        char name[] = "/tmp/tarvelo3-xauth-XXXXXX";
        const int fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0) {
            error_ = std::string("mkostemp: ") + std::strerror(errno);
            return;
        }
        path_ = name;
        char secret[16];
        std::ifstream random("/dev/urandom", std::ios::binary);
        if (!random.read(secret, sizeof secret)) {
            error_ = "cannot read /dev/urandom";
            close(fd);
            return;
        }
        char family[] = "", number[] = "", kind[] = "MIT-MAGIC-COOKIE-1";
        Xauth entry = {};
        entry.family = FamilyWild;
        entry.address = family;
        entry.number = number;
        entry.name = kind;
        entry.name_length = sizeof kind - 1;
        entry.data = secret;
        entry.data_length = sizeof secret;
        FILE *file = fdopen(fd, "wb");
        if (!file || !XauWriteAuth(file, &entry) || std::fclose(file) != 0)
            error_ = "cannot write " + path_;
        setenv("XAUTHORITY", path_.c_str(), 1);
    }
    ~Cookie()
    {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    const std::string &Path() const { return path_; }
    const std::string &Error() const { return error_; }

private:
    std::string path_, error_;
};

const Cookie &TheCookie()
{
    static const Cookie cookie;
    return cookie;
}

// Xlib ends the process when a connection is lost; this says why first.
int OnXIOError(Display *conn)
{
    ADD_FAILURE() << "lost the connection to the X server " << DisplayString(conn);
    std::fprintf(stderr, "lost the connection to the X server %s\n", DisplayString(conn));
    std::fflush(stderr);
    return 0;
}

// Removes what an X server leaves behind when it is killed: its socket and
// its lock file.
void RemoveServerFiles(const std::string &display)
{
    const std::string number = display.substr(1);
    unlink(("/tmp/.X11-unix/X" + number).c_str());
    unlink(("/tmp/.X" + number + "-lock").c_str());
}

} // namespace

XServer::~XServer()
{
    if (conn)
        XCloseDisplay(conn);
    if (pid <= 0)
        return;
    // Ended as it would be at the end of a session, so that it removes its
    // socket and lock itself; killed only if it does not end in time.
    kill(pid, SIGTERM);
    if (!Reap(pid, 5)) {
        KillGroupAndReap(pid);
        RemoveServerFiles(display);
    }
}

std::unique_ptr<XServer> StartServer(const std::vector<std::string> &extra)
{
    auto server = std::make_unique<XServer>();
    const Cookie &cookie = TheCookie();
    if (!cookie.Error().empty()) {
        ADD_FAILURE() << "no cookie for the X server: " << cookie.Error();
        return server;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return server;
    }
    // Xvfb picks a free display itself and writes its number on `ready`
    // once it accepts connections, so parallel tests never collide.
    std::vector<std::string> argv = {"Xvfb",  "-displayfd",   std::to_string(ready[1]),
                                     "-auth", cookie.Path(),  "-screen",
                                     "0",     "2000x1500x24", "-nolisten",
                                     "tcp",   "-noreset"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    server->pid = Spawn(argv, -1, -1, {{ready[1], ready[1]}}, std::nullopt);
    close(ready[1]);

    std::string number;
    pollfd wait = {ready[0], POLLIN, 0};
    char c = 0;
    while (server->pid > 0 && poll(&wait, 1, 15000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return server;
    }
    server->display = ":" + number;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    server->conn = XOpenDisplay(server->display.c_str());
    if (!server->conn)
        ADD_FAILURE() << "cannot connect to Xvfb on " << server->display;
    return server;
}

void KillServer(XServer &server)
{
    // The test's own connection goes first: once the server is gone, any
    // call on it would end this process in Xlib's fatal I/O error handler.
    XCloseDisplay(server.conn);
    server.conn = nullptr;
    KillGroupAndReap(server.pid);
    server.pid = -1;
    RemoveServerFiles(server.display);
}

namespace {

// Skips the running test where the tests were built without a window
// manager to run.
void SkipWithoutWindowManager()
{
#ifdef TARVELO3_MISSING_WINDOW_MANAGER
    GTEST_SKIP() << "needs a window manager: install " TARVELO3_MISSING_WINDOW_MANAGER;
#endif
}

} // namespace

std::unique_ptr<Program> StartWindowManager(XServer &server, const std::vector<std::string> &args)
{
    SkipWithoutWindowManager();
    if (::testing::Test::IsSkipped())
        return nullptr;
    auto manager = StartProgram(server.display, args, "openbox");
    // Openbox takes the screen (and announces itself on the root window)
    // well before it serves its event loop: while it loads its theme and
    // fonts, slow on a machine whose font caches are new, it reads the events
    // that arrive into a queue of its own, which its loop looks at only when
    // another event wakes it. A window mapped then stays unmapped. So it is
    // ready once it has managed a probe window of the test's, mapped again
    // every so often to wake it.
    Display *conn = server.conn;
    const Window probe = XCreateSimpleWindow(conn, DefaultRootWindow(conn), 0, 0, 10, 10, 0, 0, 0);
    bool managed = false;
    const auto deadline = Deadline(15);
    while (!managed && Clock::now() < deadline) {
        XMapWindow(conn, probe);
        XSync(conn, False);
        const auto retry = Deadline(0.25);
        while (!managed && Clock::now() < retry) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(conn, probe, &root, &parent, &children, &count) && children)
                XFree(children);
            managed = parent != root && WindowGeometry(conn, probe).viewable;
            Pause(10);
        }
    }
    XDestroyWindow(conn, probe);
    XSync(conn, False);
    if (!managed)
        ADD_FAILURE() << "openbox did not manage a window within 15 s: " << ReadStderr(*manager);
    return manager;
}

Program::~Program()
{
    // The whole group: what the program started goes with it.
    if (pid > 0 && !status)
        KillGroupAndReap(pid);
    if (!stderrPath.empty())
        unlink(stderrPath.c_str());
}

std::string ProgramPath()
{
    const char *chosen = std::getenv("TARVELO3_EXECUTABLE");
    return chosen && *chosen ? chosen : TARVELO3_PATH;
}

std::unique_ptr<Program> StartProgram(const std::string &display,
                                      const std::vector<std::string> &args, const std::string &path,
                                      const HandedOn &handOn)
{
    auto program = std::make_unique<Program>();
    char name[] = "/tmp/tarvelo3-stderr-XXXXXX";
    const int err = mkostemp(name, O_CLOEXEC);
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

std::optional<int> WaitForExit(Program &program, double seconds)
{
    if (!program.status)
        program.status = Reap(program.pid, seconds);
    return program.status;
}

bool IsRunning(Program &program)
{
    return !WaitForExit(program, 0);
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

long CpuTicks(pid_t pid)
{
    return CpuTicksOf(StatFields(pid));
}

long GroupCpuTicks(pid_t group)
{
    long ticks = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Field 5 of the file is the process group.
        const std::vector<std::string> fields = StatFields(std::stoi(name));
        if (fields.size() > 12 && std::stol(fields[2]) == group)
            ticks += CpuTicksOf(fields);
    }
    return ticks;
}

long ResidentPages(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = -1;
    in >> size >> resident;
    return resident;
}

// --- windows -------------------------------------------------------------

std::string WindowTitle(Display *conn, Window window)
{
    XTextProperty property;
    std::string title;
    if (XGetWMName(conn, window, &property) && property.value) {
        title.assign(reinterpret_cast<char *>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

namespace {

Window Search(Display *conn, Window parent, const std::string &title)
{
    Window root = 0, up = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(conn, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (WindowTitle(conn, children[i]) == title)
            found = children[i];
    for (unsigned i = 0; i < count && !found; ++i)
        found = Search(conn, children[i], title);
    if (children)
        XFree(children);
    return found;
}

} // namespace

Window FindWindow(Display *conn, const std::string &title, double seconds)
{
    const auto deadline = Deadline(seconds);
    for (;;) {
        Window found = Search(conn, DefaultRootWindow(conn), title);
        if (found || Clock::now() >= deadline)
            return found;
        Pause(10);
    }
}

Geometry WindowGeometry(Display *conn, Window window)
{
    Geometry geometry;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(conn, window, &attributes))
        return geometry;
    Window child = 0;
    XTranslateCoordinates(conn, window, DefaultRootWindow(conn), 0, 0, &geometry.x, &geometry.y,
                          &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.viewable = attributes.map_state == IsViewable;
    return geometry;
}

Image ReadWindow(Display *conn, Window window)
{
    Image image;
    Geometry geometry = WindowGeometry(conn, window);
    if (!geometry.viewable)
        return image;
    XImage *got =
        XGetImage(conn, window, 0, 0, geometry.width, geometry.height, AllPlanes, ZPixmap);
    if (!got)
        return image;
    image.width = geometry.width;
    image.height = geometry.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<uint32_t>(XGetPixel(got, x, y) & 0xFFFFFF));
    XDestroyImage(got);
    return image;
}

// --- what a window tells the desktop about itself ----------------------

namespace {

// The whole of a property as its format, its item count and its bytes (for
// format 32, one long an item, as Xlib hands them over).
struct Property {
    int format = 0;
    unsigned long items = 0;
    std::vector<unsigned char> bytes;
};

Property ReadProperty(Display *conn, Window window, const char *name)
{
    Property property;
    Atom type = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(conn, window, XInternAtom(conn, name, False), 0, LONG_MAX / 4, False,
                           AnyPropertyType, &type, &property.format, &property.items, &after,
                           &data) != Success)
        return {};
    if (data) {
        const size_t unit = property.format == 32 ? sizeof(long) : property.format / 8;
        property.bytes.assign(data, data + property.items * unit);
        XFree(data);
    }
    return property;
}

} // namespace

std::vector<unsigned long> CardinalProperty(Display *conn, Window window, const char *name)
{
    const Property property = ReadProperty(conn, window, name);
    std::vector<unsigned long> items(property.format == 32 ? property.items : 0);
    if (!items.empty())
        std::memcpy(items.data(), property.bytes.data(), items.size() * sizeof(long));
    return items;
}

std::vector<std::string> TextProperty(Display *conn, Window window, const char *name)
{
    const Property property = ReadProperty(conn, window, name);
    std::vector<std::string> strings;
    if (property.format != 8)
        return strings;
    std::string text(property.bytes.begin(), property.bytes.end());
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        strings.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

std::vector<Image> WindowIcons(Display *conn, Window window)
{
    const std::vector<unsigned long> items = CardinalProperty(conn, window, "_NET_WM_ICON");
    std::vector<Image> icons;
    for (size_t at = 0; at + 2 <= items.size();) {
        Image icon;
        icon.width = static_cast<int>(items[at]);
        icon.height = static_cast<int>(items[at + 1]);
        const size_t count = static_cast<size_t>(icon.width) * icon.height;
        at += 2;
        if (icon.width <= 0 || icon.height <= 0 || count > items.size() - at)
            return {};
        for (size_t i = 0; i < count; ++i)
            icon.pixels.push_back(static_cast<uint32_t>(items[at + i] & 0xFFFFFFFFu));
        at += count;
        icons.push_back(std::move(icon));
    }
    return icons;
}

Image ReadPng(const std::string &path)
{
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_ARGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode " << path << ": " << png.message;
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        image.pixels.push_back(uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 |
                               uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
    return image;
}

std::string IconPng(int size, const std::string &rendered)
{
    const std::string folder = size <= 48 ? std::string(DRAWN_ICONS) : rendered;
    return folder + "/" + std::to_string(size) + ".png";
}

// --- the scene -------------------------------------------------------------

std::vector<std::string> SceneFaults(const Image &image)
{
    std::vector<std::string> faults;
    const int w = image.width, h = image.height;
    if (w <= 0 || h <= 0)
        return {"no image"};
    const double unit = std::min(w, h) / 50.0;
    // Where the grid lines end: 50 units, the shorter side, a whole number
    // of pixels, so no pixel past it may be part of a line.
    const int grid = std::min(w, h);
    // Pixel (col, row) counted from the lower-left corner, as the scene is.
    auto at = [&](int col, int row) { return image.At(col, h - 1 - row); };
    auto fault = [&](const std::string &text) {
        if (faults.size() < 8)
            faults.push_back(text);
    };
    // Whether a pixel centre lies within one pixel of a grid line's position.
    auto nearLine = [&](double centre) {
        for (int k = 0; k < 10; ++k)
            if (std::fabs(centre - 5 * k * unit) < 1.0)
                return true;
        return false;
    };
    // 1 inside the square's span on one axis, 0 outside, -1 on its edge.
    auto inSquare = [&](double centre) {
        if (std::fabs(centre - 5 * unit) < 0.5 || std::fabs(centre - 15 * unit) < 0.5)
            return -1;
        return centre > 5 * unit && centre < 15 * unit ? 1 : 0;
    };

    // Every pixel has one of the colours the scene allows at its place.
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const double cx = col + 0.5, cy = row + 0.5;
            const int sx = inSquare(cx), sy = inSquare(cy);
            const bool maybeWhite = sx != 1 || sy != 1;
            const bool maybeGreen = sx != 0 && sy != 0;
            const bool maybeBlack = (nearLine(cx) && cy < grid) || (nearLine(cy) && cx < grid);
            const uint32_t pixel = at(col, row);
            if ((pixel == kWhite && maybeWhite) || (pixel == kGreen && maybeGreen) ||
                (pixel == kBlack && maybeBlack))
                continue;
            std::string allowed;
            for (const auto &[may, name] :
                 {std::pair{maybeWhite, "white"}, std::pair{maybeGreen, "green"},
                  std::pair{maybeBlack, "black"}})
                if (may)
                    allowed += std::string(allowed.empty() ? "" : " or ") + name;
            fault("pixel (" + std::to_string(col) + ", " + std::to_string(row) +
                  ") from the lower left is " + Hex(pixel) + " where the scene has " + allowed);
        }
    }

    // Each line from 5 to 45 is there, one pixel wide, along its whole
    // length (its ends and its crossings aside). The lines at 0 may fall just
    // outside the window, so they are not required. Each line may light
    // either pixel beside a boundary, but all of them follow one rule, so
    // every line stands at its distance from the line at 5 to within a
    // pixel: a scale that is a little off, within a pixel at each line on its
    // own, drifts past that across the picture.
    auto checkLines = [&](bool vertical) {
        const int across = vertical ? w : h, along = vertical ? h : w;
        int first = -1; // where the line at 5 was lit
        for (int k = 1; k < 10; ++k) {
            const double position = 5 * k * unit;
            int where = -1;
            for (int t = 0; t < along; ++t) {
                const double centre = t + 0.5;
                if (centre <= 1 || centre >= grid - 1 || nearLine(centre))
                    continue;
                int lit = 0;
                for (int s = std::max(0, static_cast<int>(position) - 2);
                     s < std::min(across, static_cast<int>(position) + 2); ++s)
                    if (std::fabs(s + 0.5 - position) < 1.0 &&
                        (vertical ? at(s, t) : at(t, s)) == kBlack) {
                        ++lit;
                        where = s;
                    }
                if (lit != 1) {
                    fault(std::string(vertical ? "vertical" : "horizontal") + " line at " +
                          std::to_string(5 * k) + " has " + std::to_string(lit) +
                          " black pixels at " + std::to_string(t));
                    where = -1;
                    break;
                }
            }
            if (k == 1)
                first = where;
            else if (first >= 0 && where >= 0 &&
                     std::fabs((where - first) - (position - 5 * unit)) >= 1.0) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "%s line at %d stands %d pixels from the line at 5, not %.1f",
                              vertical ? "vertical" : "horizontal", 5 * k, where - first,
                              position - 5 * unit);
                fault(text);
            }
        }
    };
    checkLines(true);
    checkLines(false);
    return faults;
}

std::string Describe(const std::vector<std::string> &faults)
{
    std::string text;
    for (const std::string &fault : faults)
        text += "\n  " + fault;
    return text;
}

namespace {

// Writes a picture that failed a check to a PNG file in the working folder,
// named after the test, and returns its name.
std::string SaveFailedPicture(const Image &image)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    static int count = 0;
    name = "failed-" + name + "-" + std::to_string(++count) + ".png";
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb;
    for (uint32_t pixel : image.pixels)
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<unsigned char>(pixel >> shift));
    if (image.pixels.empty() ||
        !png_image_write_to_file(&png, name.c_str(), 0, rgb.data(), 0, nullptr))
        return "(not saved)";
    return name;
}

} // namespace

std::vector<std::string> WaitForPicture(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown,
                                        const std::function<long()> &progress)
{
    const auto deadline = Deadline(seconds);
    // A wrong picture that has not changed for this long, while the program
    // did nothing, is the program's answer: no repaint is on its way. (A
    // window not yet shown is waited for to the end.)
    const auto settle = Seconds(2.0);
    Image last;
    long done = progress ? progress() : 0;
    auto since = Clock::now();
    for (;;) {
        const long doneNow = progress ? progress() : 0;
        Image image = read();
        std::vector<std::string> faults;
        if (image.width != width || image.height != height)
            faults = {"the picture measures " + std::to_string(image.width) + " x " +
                      std::to_string(image.height) + ", not " + std::to_string(width) + " x " +
                      std::to_string(height)};
        else
            faults = SceneFaults(image);
        const auto now = Clock::now();
        if (!(image == last) || doneNow != done) {
            last = image;
            done = doneNow;
            since = now;
        }
        const bool settled = !image.pixels.empty() && now - since >= settle;
        if (faults.empty() || settled || now >= deadline) {
            if (!faults.empty()) {
                faults.insert(faults.begin(), settled ? "the picture stopped changing, wrong"
                                                      : "still wrong after the time allowed");
                faults.push_back("the picture is saved as " + SaveFailedPicture(image));
            }
            if (shown)
                *shown = std::move(image);
            return faults;
        }
        Pause(20);
    }
}

std::vector<std::string> WaitForScene(Display *conn, Window window, int width, int height,
                                      double seconds, Image *shown, pid_t program)
{
    std::function<long()> progress;
    if (program > 0)
        progress = [program] { return GroupCpuTicks(program); };
    return WaitForPicture([&] { return ReadWindow(conn, window); }, width, height, seconds, shown,
                          progress);
}

bool WaitForImage(Display *conn, Window window, const Image &expected, double seconds)
{
    const auto deadline = Deadline(seconds);
    for (;;) {
        if (ReadWindow(conn, window) == expected)
            return true;
        if (Clock::now() >= deadline)
            return false;
        Pause(20);
    }
}

void ExpectSceneAtEachSize(Display *conn, Running &app,
                           const std::vector<std::pair<int, int>> &sizes, double seconds)
{
    for (const auto &[width, height] : sizes) {
        Resize(conn, app.window, width, height);
        const std::vector<std::string> faults =
            WaitForScene(conn, app.window, width, height, seconds, nullptr, app.program->pid);
        EXPECT_TRUE(faults.empty()) << width << " x " << height << ":" << Describe(faults);
        if (!IsRunning(*app.program)) {
            ADD_FAILURE() << "ended at " << width << " x " << height;
            return;
        }
    }
    EXPECT_TRUE(WaitForImage(conn, app.window, app.firstFrame, seconds))
        << "back at the first size, not the first frame";
}

int CountDamage(Display *conn, Window window, double seconds)
{
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(conn, &eventBase, &errorBase)) {
        ADD_FAILURE() << "the X server has no DAMAGE extension";
        return -1;
    }
    // One report for every drawing request, each on its own. A new damage
    // object first reports the window's whole contents, which the round trip
    // of the sync brings in; only what comes after counts.
    const Damage damage = XDamageCreate(conn, window, XDamageReportRawRectangles);
    XSync(conn, False);
    auto reports = [&] {
        int count = 0;
        while (XPending(conn)) {
            XEvent event;
            XNextEvent(conn, &event);
            if (event.type == eventBase + XDamageNotify)
                ++count;
        }
        return count;
    };
    reports();
    int count = 0;
    const auto deadline = Deadline(seconds);
    while (Clock::now() < deadline) {
        count += reports();
        Pause(10);
    }
    XDamageDestroy(conn, damage);
    XSync(conn, False);
    return count;
}

// --- input -----------------------------------------------------------------

void Resize(Display *conn, Window window, int width, int height)
{
    XResizeWindow(conn, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(conn, False);
}

void Focus(Display *conn, Window window)
{
    XSetInputFocus(conn, window, RevertToPointerRoot, CurrentTime);
    XSync(conn, False);
}

namespace {

void FakeKey(Display *conn, unsigned long keysym, bool down)
{
    const KeyCode code = XKeysymToKeycode(conn, keysym);
    EXPECT_NE(code, 0) << "no key for keysym " << keysym;
    XTestFakeKeyEvent(conn, code, down ? True : False, CurrentTime);
    XSync(conn, False);
}

} // namespace

void PressKey(Display *conn, unsigned long keysym)
{
    FakeKey(conn, keysym, true);
}

void ReleaseKey(Display *conn, unsigned long keysym)
{
    FakeKey(conn, keysym, false);
}

void TypeKey(Display *conn, unsigned long keysym, bool shift)
{
    if (shift)
        PressKey(conn, XK_Shift_L);
    PressKey(conn, keysym);
    ReleaseKey(conn, keysym);
    if (shift)
        ReleaseKey(conn, XK_Shift_L);
}

std::vector<unsigned> KeycodesWithoutEscape(Display *conn)
{
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(conn, &low, &high);
    KeySym *map = XGetKeyboardMapping(conn, static_cast<KeyCode>(low), high - low + 1, &perCode);
    std::vector<unsigned> codes;
    for (int code = low; code <= high; ++code) {
        const KeySym *syms = map + static_cast<ptrdiff_t>(code - low) * perCode;
        if (std::find(syms, syms + perCode, static_cast<KeySym>(XK_Escape)) == syms + perCode)
            codes.push_back(static_cast<unsigned>(code));
    }
    XFree(map);
    return codes;
}

void TypeKeycode(Display *conn, unsigned code)
{
    XTestFakeKeyEvent(conn, code, True, CurrentTime);
    XTestFakeKeyEvent(conn, code, False, CurrentTime);
}

void MovePointer(Display *conn, int x, int y)
{
    XTestFakeMotionEvent(conn, DefaultScreen(conn), x, y, CurrentTime);
    XSync(conn, False);
}

void PressButton(Display *conn, unsigned button)
{
    XTestFakeButtonEvent(conn, button, True, CurrentTime);
    XSync(conn, False);
}

void ReleaseButton(Display *conn, unsigned button)
{
    XTestFakeButtonEvent(conn, button, False, CurrentTime);
    XSync(conn, False);
}

void ClickButton(Display *conn, unsigned button)
{
    PressButton(conn, button);
    ReleaseButton(conn, button);
}

void RequestClose(Display *conn, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(conn, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(conn, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(conn, window, False, NoEventMask, &event);
    XSync(conn, False);
}

void UnmapAndMap(Display *conn, Window window)
{
    XUnmapWindow(conn, window);
    XSync(conn, False);
    XMapWindow(conn, window);
    XSync(conn, False);
    const auto deadline = Deadline(5);
    while (!WindowGeometry(conn, window).viewable && Clock::now() < deadline)
        Pause(10);
}

void StartAndShow(XServer &server, Running &out, const std::vector<std::string> &args,
                  double seconds, const std::string &path)
{
    out.program = StartProgram(server.display, args, path);
    // A program that ends before its window shows fails the test at once.
    const auto deadline = Deadline(seconds);
    while (!(out.window = FindWindow(server.conn, "Tarvelo3", 0)) && Clock::now() < deadline) {
        ASSERT_TRUE(IsRunning(*out.program))
            << "the program ended before its window showed: " << StatusText(out.program->status)
            << "; stderr: " << ReadStderr(*out.program);
        Pause(10);
    }
    ASSERT_NE(out.window, 0u) << "no window titled Tarvelo3; stderr: " << ReadStderr(*out.program);
    const std::vector<std::string> faults =
        WaitForScene(server.conn, out.window, 450, 450, seconds, &out.firstFrame, out.program->pid);
    ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
}

void ExpectArgumentsIgnored(XServer &server, const Starter &start,
                            const std::vector<std::string> &args, double seconds)
{
    Running plain, given;
    ASSERT_NO_FATAL_FAILURE(start(server, plain, {}));
    const Geometry first = WindowGeometry(server.conn, plain.window);
    RequestClose(server.conn, plain.window);
    ASSERT_TRUE(ExitedWith(WaitForExit(*plain.program, seconds), 0));

    ASSERT_NO_FATAL_FAILURE(start(server, given, args));
    const Geometry geometry = WindowGeometry(server.conn, given.window);
    EXPECT_EQ(WindowTitle(server.conn, given.window), "Tarvelo3");
    EXPECT_EQ(geometry.x, first.x);
    EXPECT_EQ(geometry.y, first.y);
    EXPECT_TRUE(given.firstFrame == plain.firstFrame);
    EXPECT_EQ(ReadStderr(*given.program), "");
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

void Shown::SetUp()
{
    server = StartServer();
    ASSERT_TRUE(server->conn);
    StartAndShow(*server, app);
}

void Shown::ExpectUnchanged()
{
    // The program handles its events in the order they come, so once it
    // shows the picture of a resize sent after the events, it has handled
    // them all; back at its first size, it must show its first frame.
    Resize(X(), app.window, 451, 450);
    const std::vector<std::string> faults = WaitForScene(X(), app.window, 451, 450);
    EXPECT_TRUE(faults.empty()) << "the picture of a resize after the events:" << Describe(faults);
    Resize(X(), app.window, 450, 450);
    EXPECT_TRUE(WaitForImage(X(), app.window, app.firstFrame, 5));
    EXPECT_TRUE(IsRunning(*app.program)) << "stderr: " << ReadStderr(*app.program);
}

void Shown::ExpectEndsWithZero(double seconds)
{
    const std::optional<int> status = WaitForExit(*app.program, seconds);
    EXPECT_TRUE(ExitedWith(status, 0))
        << StatusText(status) << "; stderr: " << ReadStderr(*app.program);
}

} // namespace harness
