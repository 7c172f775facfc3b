// SPDX-License-Identifier: MIT
// Test harness: the X servers and the window manager; see xserver.h.
#include "xserver.h"

#include "window.h"

#include <X11/Xauth.h>
#include <X11/Xproto.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace harness {

namespace {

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

namespace {

// The file of the cookie that every X server of this test process is
// started with, and that its clients (the test, and the programs it starts
// through XAUTHORITY) show: one entry for any display, so that a client
// without it is refused. Made on first use, removed when the process ends.
class Cookie {
public:
    Cookie()
    {
        std::string name = TemporaryName("xauth");
        const int fd = mkostemp(name.data(), O_CLOEXEC);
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

// The socket and the lock file of the X server on `display`.
std::vector<std::string> ServerFiles(const std::string &display)
{
    const std::string number = display.substr(1);
    return {"/tmp/.X11-unix/X" + number, "/tmp/.X" + number + "-lock"};
}

// Notes which files the server just started has made, to remove them once it
// is killed.
void NoteServerFiles(XServer &server)
{
    for (const std::string &path : ServerFiles(server.display)) {
        struct stat made = {};
        if (lstat(path.c_str(), &made) == 0)
            server.files.push_back(
                {path, made.st_dev, made.st_ino, made.st_ctim.tv_sec, made.st_ctim.tv_nsec});
    }
}

} // namespace

// Where they are still the ones it made: another server may have taken its
// number since and made files of its own by those names, and would be cut
// off from its clients without them.
void RemoveServerFiles(XServer &server)
{
    for (const XServer::File &made : server.files) {
        struct stat now = {};
        if (lstat(made.path.c_str(), &now) == 0 && now.st_dev == made.device &&
            now.st_ino == made.inode && now.st_ctim.tv_sec == made.changed &&
            now.st_ctim.tv_nsec == made.changedNanoseconds)
            unlink(made.path.c_str());
    }
    server.files.clear();
}

XServer::~XServer()
{
    if (conn)
        XCloseDisplay(conn);
    if (!log.empty())
        unlink(log.c_str());
    if (pid <= 0)
        return;
    // Ended as it would be at the end of a session, so that it removes its
    // socket and lock itself; killed only if it does not end in time.
    kill(pid, SIGTERM);
    if (!Reap(pid, 5)) {
        KillGroupAndReap(pid);
        RemoveServerFiles(*this);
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
    // Its output kept, for a test to say what it said if it ends.
    std::string log = TemporaryName("xvfb-log");
    const int out = mkostemp(log.data(), O_CLOEXEC);
    if (out >= 0)
        server->log = log;
    server->pid = Spawn(argv, out, out, {{ready[1], ready[1]}}, std::nullopt);
    close(ready[1]);
    if (out >= 0)
        close(out);

    std::string number;
    pollfd wait = {ready[0], POLLIN, 0};
    char c = 0;
    while (server->pid > 0 && poll(&wait, 1, 15000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start" << (server->pid > 0 ? ": " + ServerEnd(*server) : "");
        return server;
    }
    server->display = ":" + number;
    NoteServerFiles(*server);
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    server->conn = XOpenDisplay(server->display.c_str());
    if (!server->conn) {
        const std::string end = ServerEnd(*server);
        ADD_FAILURE() << "cannot connect to Xvfb on " << server->display << ": "
                      << (end.empty() ? "it still runs" : end);
        return server;
    }
    // The screen behind every window in a colour that the program never
    // draws, so that a window's contents before it is drawn into, which show
    // what lies beneath it, are never taken for a picture of the program's.
    const Window root = DefaultRootWindow(server->conn);
    XSetWindowBackground(server->conn, root, kUndrawn);
    XClearWindow(server->conn, root);
    XSync(server->conn, False);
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
    RemoveServerFiles(server);
}

std::string ServerEnd(XServer &server)
{
    if (server.pid <= 0)
        return "";
    int status = 0;
    if (waitpid(server.pid, &status, WNOHANG) != server.pid)
        return "";
    server.pid = -1;
    std::ifstream file(server.log);
    std::string said(std::istreambuf_iterator<char>(file), {});
    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back())))
        said.pop_back();
    return "the X server " + server.display + " " + StatusText(status) +
           ", saying: " + (said.empty() ? "nothing" : "\"" + said + "\"");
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

} // namespace harness
