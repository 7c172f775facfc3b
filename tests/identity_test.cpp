// SPDX-License-Identifier: MIT
// What the running window tells an X11 desktop about itself, with and
// without a window manager: its class, which the menu entry names as its
// StartupWMClass; its icon at the sizes desktops draw, pixel for pixel the
// project's own; and the process and machine that own it.
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace harness;

namespace {

// The value of a key of the menu entry's [Desktop Entry] group.
std::string DesktopEntryValue(const std::string &key)
{
    std::ifstream entry(DESKTOP_ENTRY);
    EXPECT_TRUE(entry) << "cannot read " << DESKTOP_ENTRY;
    for (std::string line; std::getline(entry, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The icon the window must carry at `size`, its larger sizes rendered by
// the build the tests belong to.
std::string ExpectedIconPng(int size)
{
    return IconPng(size, RENDERED_ICONS);
}

// Tarvelo3 shown on a fresh server, under openbox if the parameter says so.
class Identity : public ::testing::TestWithParam<bool> {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<Program> manager;
    Running app;

    void SetUp() override
    {
        server = StartServer();
        ASSERT_TRUE(server->conn);
        if (GetParam())
            manager = StartWindowManager(*server);
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(StartAndShow(*server, app));
    }
    Display *X() { return server->conn; }
};

TEST_P(Identity, ClassIsTarvelo3AsTheMenuEntryNamesIt)
{
    const std::vector<std::string> names = TextProperty(X(), app.window, "WM_CLASS");
    ASSERT_EQ(names, (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}));
    EXPECT_EQ(DesktopEntryValue("StartupWMClass"), names[1]);
}

TEST_P(Identity, IconIsTheProjectsOwnAtTheSizesDesktopsDraw)
{
    const std::vector<Image> icons = WindowIcons(X(), app.window);
    std::vector<int> sizes;
    for (const Image &icon : icons) {
        EXPECT_EQ(icon.width, icon.height);
        sizes.push_back(icon.width);
        EXPECT_TRUE(icon == ReadPng(ExpectedIconPng(icon.width)))
            << "the " << icon.width << " px icon is not " << ExpectedIconPng(icon.width);
    }
    for (int size : {16, 22, 24, 32, 48})
        EXPECT_NE(std::count(sizes.begin(), sizes.end(), size), 0) << "no " << size << " px icon";
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](int size) { return size > 48; }))
        << "no icon larger than 48 px";
}

TEST_P(Identity, NamesTheProcessAndTheMachineThatOwnIt)
{
    EXPECT_EQ(CardinalProperty(X(), app.window, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(app.program->pid)});
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(TextProperty(X(), app.window, "WM_CLIENT_MACHINE"), std::vector<std::string>{host});
}

// A rule of openbox's keyed on the window's class places the window where
// it says, as window managers match rules when they map a window; the first
// frame is the scene all the same.
TEST(WindowManagerRule, KeyedOnTheClassTarvelo3PlacesTheWindow)
{
    char config[] = "/tmp/tarvelo3-openbox-XXXXXX";
    const int fd = mkostemp(config, O_CLOEXEC);
    ASSERT_GE(fd, 0) << "mkostemp: " << std::strerror(errno);
    const std::string rules = R"(<?xml version="1.0"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="Tarvelo3">
      <position force="yes"><x>400</x><y>300</y></position>
    </application>
  </applications>
</openbox_config>
)";
    const bool written =
        write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
    close(fd);
    ASSERT_TRUE(written) << "cannot write " << config;

    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto manager = StartWindowManager(*server, {"--config-file", config});
    if (::testing::Test::IsSkipped() || HasFatalFailure()) {
        unlink(config);
        return;
    }
    Running app;
    StartAndShow(*server, app);
    unlink(config);
    ASSERT_FALSE(HasFatalFailure());
    // The frame that openbox put around the window, the root window's child
    // that holds it, has its outer corner where the rule says; with no rule
    // it stands at (50, 50).
    Display *conn = server->conn;
    Window frame = app.window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(conn, frame, &root, &parent, &children, &count));
        if (children)
            XFree(children);
        if (parent == root)
            break;
        frame = parent;
    }
    ASSERT_NE(frame, app.window) << "the window has no frame";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(conn, frame, &attributes));
    EXPECT_EQ(attributes.x, 400);
    EXPECT_EQ(attributes.y, 300);
}

// What a launcher showing startup feedback, and a window manager, see of a
// start of Tarvelo3: the messages of the startup-notification protocol on
// the root window; at each request to map the window, its class and startup
// ID, as a window manager reads them then; and, in the server's own order,
// those requests ("map request") among the changes of the window's
// properties (each by its name) that came after the first of them.
struct Launch {
    Window window = 0;
    std::vector<std::string> messages; // each whole, without its closing NUL
    struct Map {
        std::vector<std::string> wmClass, startupId;
    };
    std::vector<Map> maps;
    std::vector<std::string> changes;
};

// Starts Tarvelo3 on `server` with DESKTOP_STARTUP_ID set to `id` (unset
// where it is empty), standing in for a window manager from before the window
// is made (each map request comes to the test, which reads the window's
// properties, then maps it) until it shows its first frame and, where an ID
// was given, a message has come.
Launch Watch(XServer &server, Running &app, const std::string &id)
{
    Display *conn = server.conn;
    const Window root = DefaultRootWindow(conn);
    XSelectInput(conn, root, PropertyChangeMask | SubstructureRedirectMask);
    XSync(conn, False);
    const Atom begin = XInternAtom(conn, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(conn, "_NET_STARTUP_INFO", False);
    if (id.empty())
        unsetenv("DESKTOP_STARTUP_ID");
    else
        setenv("DESKTOP_STARTUP_ID", id.c_str(), 1);
    app.program = StartProgram(server.display);
    unsetenv("DESKTOP_STARTUP_ID");

    Launch launch;
    std::string message;
    const auto deadline = Deadline(10);
    bool shown = false;
    while (Clock::now() < deadline && !(shown && (id.empty() || !launch.messages.empty()))) {
        // Served as a window manager would, until the scene is on the screen.
        while (XPending(conn)) {
            XEvent event;
            XNextEvent(conn, &event);
            if (event.type == MapRequest) {
                // freeglut waits in glutCreateWindow until its window is
                // mapped, so what the program does to it after that first
                // request is all seen from here on.
                const Window window = event.xmaprequest.window;
                if (launch.maps.empty())
                    XSelectInput(conn, window, PropertyChangeMask);
                launch.maps.push_back({TextProperty(conn, window, "WM_CLASS"),
                                       TextProperty(conn, window, "_NET_STARTUP_ID")});
                launch.changes.emplace_back("map request");
                XMapWindow(conn, window);
            } else if (event.type == PropertyNotify && event.xproperty.window != root) {
                char *name = XGetAtomName(conn, event.xproperty.atom);
                launch.changes.emplace_back(name ? name : "?");
                XFree(name);
            } else if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent &asked = event.xconfigurerequest;
                XWindowChanges changes = {};
                changes.x = asked.x;
                changes.y = asked.y;
                changes.width = asked.width;
                changes.height = asked.height;
                XConfigureWindow(conn, asked.window,
                                 static_cast<unsigned>(asked.value_mask) &
                                     (CWX | CWY | CWWidth | CWHeight),
                                 &changes);
            } else if (event.type == ClientMessage && event.xclient.format == 8 &&
                       (event.xclient.message_type == begin ||
                        event.xclient.message_type == more)) {
                if (event.xclient.message_type == begin)
                    message.clear();
                const char *bytes = event.xclient.data.b;
                const size_t length = strnlen(bytes, 20);
                message.append(bytes, length);
                if (length < 20)
                    launch.messages.push_back(message);
            }
        }
        if (!launch.window)
            launch.window = FindWindow(conn, "Tarvelo3", 0);
        if (launch.window && !shown && WindowGeometry(conn, launch.window).viewable) {
            app.firstFrame = ReadWindow(conn, launch.window);
            shown = app.firstFrame.width == 450 && app.firstFrame.height == 450 &&
                    SceneFaults(app.firstFrame).empty();
        }
        Pause(1);
    }
    app.window = launch.window;
    EXPECT_NE(app.window, 0u) << "no window; stderr: " << ReadStderr(*app.program);
    EXPECT_TRUE(shown) << "no first frame of the scene within 10 s";
    XSelectInput(conn, root, NoEventMask);
    XSync(conn, False);
    return launch;
}

// The last position of `change` among those seen, or -1.
long LastOf(const std::vector<std::string> &changes, const std::string &change)
{
    const auto found = std::find(changes.rbegin(), changes.rend(), change);
    return found == changes.rend() ? -1 : static_cast<long>(changes.rend() - found - 1);
}

// The value of `key` in a message of the protocol: after the message's
// type and colon, KEY=VALUE pairs apart by spaces, a value in double quotes
// with \" and \\ in it for " and \.
std::string MessageValue(const std::string &message, const std::string &key)
{
    const size_t colon = message.find(':');
    size_t at = colon == std::string::npos ? std::string::npos : message.find(key + "=", colon);
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    std::string value;
    const bool quoted = at < message.size() && message[at] == '"';
    for (at += quoted; at < message.size(); ++at) {
        const char c = message[at];
        if (quoted && c == '\\' && at + 1 < message.size())
            value += message[++at];
        else if ((quoted && c == '"') || (!quoted && c == ' '))
            break;
        else
            value += c;
    }
    return value;
}

// Started with a startup ID, as a launcher with feedback starts it, the window
// carries the ID and its class already when it is last asked to be mapped,
// and the launch's feedback is ended with one "remove" message naming the ID.
TEST(StartupNotification, WithAnIdTheWindowCarriesItAndTheFeedbackEnds)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    const std::string id = "launcher-1 \"Tarvelo3\" \\ at_TIME4242";
    Running app;
    const Launch launch = Watch(*server, app, id);
    ASSERT_NE(launch.window, 0u);
    ASSERT_EQ(launch.messages.size(), 1u) << "startup messages seen";
    EXPECT_EQ(launch.messages[0].rfind("remove:", 0), 0u) << launch.messages[0];
    EXPECT_EQ(MessageValue(launch.messages[0], "ID"), id) << launch.messages[0];
    EXPECT_EQ(TextProperty(server->conn, launch.window, "_NET_STARTUP_ID"),
              std::vector<std::string>{id});
    ASSERT_FALSE(launch.maps.empty()) << "the window was never asked to be mapped";
    EXPECT_EQ(launch.maps.back().wmClass, (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}));
    EXPECT_EQ(launch.maps.back().startupId, std::vector<std::string>{id});
    // Set before that request, not after it.
    const long map = LastOf(launch.changes, "map request");
    for (const char *property : {"WM_CLASS", "_NET_STARTUP_ID", "_NET_WM_ICON", "_NET_WM_PID"}) {
        EXPECT_GE(LastOf(launch.changes, property), 0) << property << " was never seen set";
        EXPECT_LT(LastOf(launch.changes, property), map)
            << property << " was set after the window was last asked to be mapped";
    }
    EXPECT_TRUE(IsRunning(*app.program));
}

// Where no launcher asked for feedback, there is none to end.
TEST(StartupNotification, WithoutAnIdNothingIsSent)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    Running app;
    const Launch launch = Watch(*server, app, "");
    ASSERT_NE(launch.window, 0u);
    EXPECT_TRUE(launch.messages.empty()) << launch.messages[0];
    EXPECT_TRUE(TextProperty(server->conn, launch.window, "_NET_STARTUP_ID").empty());
    ASSERT_FALSE(launch.maps.empty()) << "the window was never asked to be mapped";
    EXPECT_EQ(launch.maps.back().wmClass, (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}));
}

INSTANTIATE_TEST_SUITE_P(, Identity, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

} // namespace
