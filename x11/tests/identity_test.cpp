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
#include <optional>
#include <ostream>
#include <utility>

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
        EXPECT_TRUE(IsImage(icon, ReadPng(IconPng(icon.width, RENDERED_ICONS))))
            << "the " << icon.width << " px icon is not " << IconPng(icon.width, RENDERED_ICONS);
    }
    // The sizes that panels, task switchers and title bars draw, each once.
    for (int size : {WINDOW_ICON_SIZES})
        EXPECT_EQ(std::count(sizes.begin(), sizes.end(), size), 1) << "icons of " << size << " px";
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
    std::string config = TemporaryName("openbox");
    const int fd = mkostemp(config.data(), O_CLOEXEC);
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
        unlink(config.c_str());
        return;
    }
    Running app;
    StartAndShow(*server, app);
    unlink(config.c_str());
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

// Whether the window has been found and is viewable.
bool IsMappedAndViewable(Display *conn, Window window)
{
    return window && WindowGeometry(conn, window).viewable;
}

// The first frame of a viewable window, a picture the program drew at its
// first size (whether that is the scene is for the drawing tests to say),
// stored in `shown`; true if one came by `deadline`.
bool ShowsFirstFrame(Display *conn, Window window, Clock::time_point deadline, Image *shown)
{
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    return WaitUntilDrawn(conn, window, 450, 450, std::max(left, 0.5), shown).empty();
}

// The top-level windows on the server now.
std::vector<Window> TopLevelWindows(Display *conn)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(conn, DefaultRootWindow(conn), &root, &parent, &children, &count) && children)
        windows.assign(children, children + count);
    if (children)
        XFree(children);
    return windows;
}

// What a launcher showing startup feedback, and a window manager, see of a
// start of Tarvelo3: each request to map a window, with what a window
// manager reads of it then; the messages of the startup-notification
// protocol, as a panel gets them, with the window each came from and how
// many map requests the window manager had had before it; and the top-level
// windows left once the program shows its first frame.
struct Launch {
    Window window = 0;
    struct Map {
        Window window = 0;
        std::vector<std::string> wmClass, startupId;
        std::vector<unsigned long> pid;
        std::vector<int> iconSizes;
    };
    std::vector<Map> maps;
    struct Message {
        std::string text; // whole, without its closing NUL
        Window sender = 0;
        size_t mapsBefore = 0;
    };
    std::vector<Message> messages;
    // The messages as the window manager's connection got them, in the
    // order the server sent them among its map requests.
    std::vector<Message> messagesToManager;
    std::vector<Window> windowsLeft;
};

// Joins the 20-byte parts of the protocol's messages, as they come in
// `event`, into `partial`; true once `partial` holds a whole message.
bool JoinMessage(Display *conn, const XEvent &event, std::string &partial)
{
    const Atom begin = XInternAtom(conn, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(conn, "_NET_STARTUP_INFO", False);
    if (event.type != ClientMessage || event.xclient.format != 8 ||
        (event.xclient.message_type != begin && event.xclient.message_type != more))
        return false;
    if (event.xclient.message_type == begin)
        partial.clear();
    const size_t length = strnlen(event.xclient.data.b, 20);
    partial.append(event.xclient.data.b, length);
    return length < 20;
}

// Reads the protocol's messages among the events that have come to `panel`.
void ReadMessages(Display *panel, std::string &partial, std::vector<Launch::Message> &messages)
{
    while (XPending(panel)) {
        XEvent event;
        XNextEvent(panel, &event);
        if (JoinMessage(panel, event, partial))
            messages.push_back({partial, event.xclient.window});
    }
}

// Serves the requests that come to a window manager on `conn`: each map
// request recorded with what it reads of the window then, and granted, as
// is each configure request; the protocol's messages that come among them
// are recorded with the number of map requests before each.
void ServeAsWindowManager(Display *conn, std::string &partial, Launch &launch)
{
    while (XPending(conn)) {
        XEvent event;
        XNextEvent(conn, &event);
        if (event.type == MapRequest) {
            const Window window = event.xmaprequest.window;
            Launch::Map map;
            map.window = window;
            map.wmClass = TextProperty(conn, window, "WM_CLASS");
            map.startupId = TextProperty(conn, window, "_NET_STARTUP_ID");
            map.pid = CardinalProperty(conn, window, "_NET_WM_PID");
            for (const Image &icon : WindowIcons(conn, window))
                map.iconSizes.push_back(icon.width);
            launch.maps.push_back(map);
            XMapWindow(conn, window);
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
        } else if (JoinMessage(conn, event, partial)) {
            launch.messagesToManager.push_back({partial, event.xclient.window, launch.maps.size()});
        }
    }
}

// Starts Tarvelo3 on `server` with DESKTOP_STARTUP_ID set to `id`, or unset
// where there is none, and LD_PRELOAD added to by `preload` where given, the
// test standing in for a window manager (on the test's connection) and for a
// panel (on one of its own, which selects only PropertyChangeMask on the
// root window, as panels do), until the program shows its first frame.
Launch Watch(XServer &server, Running &app, const std::optional<std::string> &id,
             const std::string &preload = "")
{
    Display *conn = server.conn;
    Display *panel = XOpenDisplay(server.display.c_str());
    Launch launch;
    if (!panel) {
        ADD_FAILURE() << "the panel's connection to " << server.display << " was refused";
        return launch;
    }
    XSelectInput(conn, DefaultRootWindow(conn), SubstructureRedirectMask | PropertyChangeMask);
    XSelectInput(panel, DefaultRootWindow(panel), PropertyChangeMask);
    XSync(conn, False);
    XSync(panel, False);
    if (id)
        setenv("DESKTOP_STARTUP_ID", id->c_str(), 1);
    else
        unsetenv("DESKTOP_STARTUP_ID");
    const char *preloaded = std::getenv("LD_PRELOAD");
    const std::string before = preloaded ? preloaded : "";
    if (!preload.empty())
        setenv("LD_PRELOAD", (before.empty() ? preload : before + " " + preload).c_str(), 1);
    app.program = StartProgram(server.display);
    unsetenv("DESKTOP_STARTUP_ID");
    if (!preloaded)
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", before.c_str(), 1);

    std::string partial, partialToManager;
    bool shown = false;
    const auto deadline = Deadline(10);
    while (Clock::now() < deadline) {
        ServeAsWindowManager(conn, partialToManager, launch);
        ReadMessages(panel, partial, launch.messages);
        if (!launch.window)
            launch.window = FindWindow(conn, "Tarvelo3", 0);
        if (IsMappedAndViewable(conn, launch.window)) {
            shown = ShowsFirstFrame(conn, launch.window, deadline, &app.firstFrame);
            break;
        }
        Pause(1);
    }
    // The feedback ends as the window is asked to be mapped, before its first
    // frame: whatever the program sent until then has reached the panel and
    // the window manager by the time their own round trips are answered.
    XSync(panel, False);
    ReadMessages(panel, partial, launch.messages);
    XSync(conn, False);
    ServeAsWindowManager(conn, partialToManager, launch);
    launch.windowsLeft = TopLevelWindows(conn);
    app.window = launch.window;
    EXPECT_NE(app.window, 0u) << "no window; stderr: " << ReadStderr(*app.program);
    EXPECT_TRUE(shown) << "no first frame within 10 s";
    XSelectInput(conn, DefaultRootWindow(conn), NoEventMask);
    XSync(conn, False);
    XCloseDisplay(panel);
    return launch;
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

// The launch's feedback was ended by one "remove" message naming `id`, as a
// panel got it, sent from a window made for it and gone afterwards, and
// after the program's window was asked to be mapped.
void ExpectOneRemove(const Launch &launch, const std::string &id)
{
    ASSERT_EQ(launch.messages.size(), 1u) << "startup messages a panel got";
    const Launch::Message &message = launch.messages[0];
    EXPECT_EQ(message.text.rfind("remove:", 0), 0u) << message.text;
    EXPECT_EQ(MessageValue(message.text, "ID"), id) << message.text;
    EXPECT_NE(message.sender, launch.window) << "sent from the program's own window";
    EXPECT_EQ(std::count(launch.windowsLeft.begin(), launch.windowsLeft.end(), message.sender), 0)
        << "the window the message came from was not destroyed";
    ASSERT_EQ(launch.messagesToManager.size(), 1u) << "startup messages the window manager got";
    EXPECT_EQ(launch.messagesToManager[0].mapsBefore, 1u)
        << "map requests before the feedback ended: it must end once the window has been "
           "asked to be mapped, not before";
}

// A start by a launcher: the startup ID it gives, if any, and whether it is
// one that feedback can be ended for (UTF-8, as the protocol's messages are).
struct StartupCase {
    const char *name;
    std::optional<std::string> id;
    bool valid;
};

void PrintTo(const StartupCase &start, std::ostream *out)
{
    *out << start.name;
}

class Startup : public ::testing::TestWithParam<StartupCase> {};

// However it is started, the window is asked to be mapped once, and already
// carries its class, icon and owner then, as a window manager reads them.
// Given a valid startup ID, it carries that too, and the launch's feedback is
// ended by one "remove" message naming the ID once the window has been asked
// to be mapped, sent from a window made for it and gone afterwards. Given
// none, or one that is not UTF-8, nothing of the kind is set or sent.
TEST_P(Startup, NamesTheWindowBeforeItsOneMapAndEndsTheFeedbackForAValidId)
{
    const StartupCase &start = GetParam();
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    Running app;
    const Launch launch = Watch(*server, app, start.id);
    ASSERT_NE(launch.window, 0u);

    ASSERT_EQ(launch.maps.size(), 1u) << "requests to map the window";
    const Launch::Map &map = launch.maps[0];
    EXPECT_EQ(map.window, launch.window);
    EXPECT_EQ(map.wmClass, (std::vector<std::string>{"Tarvelo3", "Tarvelo3"}))
        << "the window was asked to be mapped before it was named: the program's own "
           "XMapWindow was not reached";
    EXPECT_FALSE(map.iconSizes.empty()) << "no icon when the window was asked to be mapped";
    EXPECT_EQ(map.pid, std::vector<unsigned long>{static_cast<unsigned long>(app.program->pid)});

    const std::vector<std::string> property =
        TextProperty(server->conn, launch.window, "_NET_STARTUP_ID");
    if (!start.valid) {
        EXPECT_TRUE(map.startupId.empty()) << map.startupId[0];
        EXPECT_TRUE(property.empty()) << property[0];
        EXPECT_TRUE(launch.messages.empty()) << launch.messages[0].text;
    } else {
        EXPECT_EQ(map.startupId, std::vector<std::string>{*start.id})
            << "the startup ID when the window was asked to be mapped";
        EXPECT_EQ(property, std::vector<std::string>{*start.id});
        ExpectOneRemove(launch, *start.id);
    }
    EXPECT_TRUE(IsRunning(*app.program));
}

INSTANTIATE_TEST_SUITE_P(
    ByLauncher, Startup,
    ::testing::Values(StartupCase{"Plain", "launcher-1_TIME4242", true},
                      StartupCase{"QuotesAndBackslashes", "launcher-1 \"Tarvelo3\" \\ at_TIME4242",
                                  true},
                      StartupCase{"Utf8", "lançador-✓-🟩_TIME7", true},
                      StartupCase{"ManyParts", std::string(300, 'x') + "_TIME1", true},
                      StartupCase{"NotUtf8", std::string("id\xff\xfe\xc0\xaf-x"), false},
                      StartupCase{"Overlong", std::string("id-\xc0\xaf"), false},
                      StartupCase{"Surrogate", std::string("id-\xed\xa0\x80"), false},
                      StartupCase{"CutShort", std::string("id-\xe2\x9c"), false},
                      StartupCase{"Empty", std::string(), false},
                      StartupCase{"None", std::nullopt, false}),
    [](const ::testing::TestParamInfo<StartupCase> &info) { return std::string(info.param.name); });

// Whether the program under test runs through a launcher script (under
// qemu, say), into which a library of this machine's cannot be preloaded.
bool RunsThroughLauncher()
{
    std::ifstream program(ProgramPath());
    char start[2] = {};
    return program.read(start, 2) && start[0] == '#' && start[1] == '!';
}

// A preloaded library that maps an override-redirect window before the
// program maps its own, as overlays and recorders do: that window is not
// named, and the startup ID, and the end of the feedback, go with the
// program's window, the one a window manager manages.
TEST(PreloadedOverlay, IsLeftUnnamedAndTheFeedbackEndsWithTheProgramsWindow)
{
    if (RunsThroughLauncher())
        GTEST_SKIP() << "the program runs through a launcher, " << ProgramPath()
                     << ", into which this machine's library cannot be preloaded";
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    Running app;
    const std::string id = "launcher-1_TIME4242";
    const Launch launch = Watch(*server, app, id, OVERLAY_PRELOAD);
    ASSERT_NE(launch.window, 0u);

    const Window overlay = FindWindow(server->conn, "Tarvelo3 overlay", 0);
    ASSERT_NE(overlay, 0u) << "the preloaded library mapped no overlay; stderr: "
                           << ReadStderr(*app.program);
    EXPECT_TRUE(WindowGeometry(server->conn, overlay).viewable);
    EXPECT_TRUE(TextProperty(server->conn, overlay, "WM_CLASS").empty())
        << "the overlay was given the program's class";
    EXPECT_TRUE(TextProperty(server->conn, overlay, "_NET_STARTUP_ID").empty())
        << "the overlay was given the startup ID";
    EXPECT_TRUE(WindowIcons(server->conn, overlay).empty()) << "the overlay was given the icon";

    ASSERT_EQ(launch.maps.size(), 1u) << "requests to map a window";
    EXPECT_EQ(launch.maps[0].window, launch.window);
    EXPECT_EQ(launch.maps[0].startupId, std::vector<std::string>{id});
    ExpectOneRemove(launch, id);
}

// Under openbox the window is taken on once: framed once, and added to the
// root's client list once, never dropped from it while the program runs (as a
// withdraw and a second map would, which panels show as a task that comes,
// goes and comes back).
TEST(UnderOpenbox, TheWindowIsManagedOnce)
{
    auto server = StartServer();
    ASSERT_TRUE(server->conn);
    auto manager = StartWindowManager(*server);
    if (::testing::Test::IsSkipped() || HasFatalFailure())
        return;
    Display *conn = server->conn;
    const Window root = DefaultRootWindow(conn);
    const Atom clientList = XInternAtom(conn, "_NET_CLIENT_LIST", False);
    XSelectInput(conn, root, SubstructureNotifyMask | PropertyChangeMask);
    XSync(conn, False);

    Running app;
    app.program = StartProgram(server->display);
    std::vector<std::pair<Window, Window>> reparented; // (window, new parent)
    std::vector<std::vector<unsigned long>> lists;     // the client list at each change
    auto serve = [&] {
        while (XPending(conn)) {
            XEvent event;
            XNextEvent(conn, &event);
            if (event.type == ReparentNotify)
                reparented.emplace_back(event.xreparent.window, event.xreparent.parent);
            else if (event.type == PropertyNotify && event.xproperty.window == root &&
                     event.xproperty.atom == clientList)
                lists.push_back(CardinalProperty(conn, root, "_NET_CLIENT_LIST"));
        }
    };
    bool shown = false;
    const auto deadline = Deadline(10);
    while (Clock::now() < deadline) {
        serve();
        if (!app.window)
            app.window = FindWindow(conn, "Tarvelo3", 0);
        if (IsMappedAndViewable(conn, app.window)) {
            shown = ShowsFirstFrame(conn, app.window, deadline, &app.firstFrame);
            break;
        }
        Pause(1);
    }
    ASSERT_TRUE(shown) << "no first frame within 10 s; stderr: " << ReadStderr(*app.program);
    // What would come after a first frame, a second map's, has time to come.
    const auto settle = Deadline(0.5);
    while (Clock::now() < settle) {
        serve();
        Pause(5);
    }
    XSelectInput(conn, root, NoEventMask);
    XSync(conn, False);

    const long framed = std::count_if(reparented.begin(), reparented.end(), [&](const auto &r) {
        return r.first == app.window && r.second != root;
    });
    EXPECT_EQ(framed, 1) << "times openbox framed the window";
    int added = 0, dropped = 0;
    bool listed = false;
    for (const std::vector<unsigned long> &list : lists) {
        const bool now = std::count(list.begin(), list.end(), app.window) != 0;
        added += now && !listed;
        dropped += listed && !now;
        listed = now;
    }
    EXPECT_EQ(added, 1) << "times the window was added to _NET_CLIENT_LIST";
    EXPECT_EQ(dropped, 0) << "times the window was dropped from _NET_CLIENT_LIST while it ran";
    EXPECT_TRUE(listed) << "the window is not in _NET_CLIENT_LIST";
}

INSTANTIATE_TEST_SUITE_P(, Identity, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

} // namespace
