// SPDX-License-Identifier: MIT
// Tells an X11 desktop whose window this is, as freeglut does not: the
// class that matches the menu entry's StartupWMClass, so that docks, task
// lists, Alt+Tab and window manager rules know the window by its launcher;
// the icon, at the sizes they and title bars draw; the process that owns the
// window, which freeglut names only when a window manager is already running
// (the machine it names itself); and, when a launcher asked for startup
// feedback, its startup ID, and the end of that feedback.
//
// A window manager reads the class, and matches its rules, when a window is
// first asked to be mapped; the icon it reads then too, and again whenever it
// changes. So all of them must be on the window before its first map, which
// freeglut makes inside glutCreateWindow. The program therefore defines
// Xlib's XMapWindow itself: freeglut's library reaches this definition
// through the dynamic linker, and it names the window and then calls Xlib's
// own. Only Xlib's public interface is used, and nothing of freeglut's.
//
// Only windows that a window manager manages are named: top-level ones that
// are not override-redirect. A freeglut menu, or an overlay that a preloaded
// library maps, is neither named nor given the startup ID, which goes on the
// first managed window alone; the feedback ends once that window has been
// asked to be mapped.
//
// The startup ID is taken out of the environment by the program's first
// constructor, so that nothing started from here inherits it. That is as
// early as unsetenv works, but after the constructors of the libraries the
// program is linked with or that are preloaded into it: a library that starts
// a thread as it is loaded has done so already. The icon's pixels are built
// into the program; nothing is read at run time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// WM_CLASS: instance and class both "Tarvelo3".
void SetClass(Display *display, Window window)
{
    char name[] = "Tarvelo3";
    XClassHint hint;
    hint.res_name = name;
    hint.res_class = name;
    XSetClassHint(display, window, &hint);
}

// _NET_WM_ICON: each size as its width, its height and its pixels, row by
// row from the top, as 0xAARRGGBB in one CARDINAL each (a long, for Xlib).
void SetIcon(Display *display, Window window)
{
    static const std::uint32_t icon[] = {
#include "x11_icon.inc"
    };
    const std::vector<unsigned long> values(std::begin(icon), std::end(icon));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(values.data()),
                    static_cast<int>(values.size()));
}

// _NET_WM_PID, which with freeglut's WM_CLIENT_MACHINE names the process.
void SetOwnerPid(Display *display, Window window)
{
    const auto pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
}

// Whether `text` is well-formed UTF-8: each character's lead byte followed
// by as many continuation bytes as it says, in its shortest form, and no
// surrogate or code point past U+10FFFF.
bool IsUtf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t following = 0;
        unsigned long code = lead;
        unsigned long least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            code = lead & 0x07u;
            least = 0x10000;
        } else if (lead >= 0x80) {
            return false;
        }
        if (text.size() - i <= following)
            return false;
        for (size_t k = 1; k <= following; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (byte & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += following + 1;
    }
    return true;
}

// The startup ID that a launcher gave, kept from the program's loading until
// its window is mapped; empty if none was given, or one that is not UTF-8,
// as the protocol's messages and properties must be.
std::string &StartupId()
{
    static std::string id;
    return id;
}

// Takes DESKTOP_STARTUP_ID out of the environment, in the program's first
// constructor: unsetenv is not safe once other threads run, and the earlier it
// is called, the fewer can have been started by a library's constructor.
__attribute__((constructor(101))) void TakeStartupId()
{
    const char *value = std::getenv("DESKTOP_STARTUP_ID");
    if (value != nullptr && IsUtf8(value))
        StartupId() = value;
    unsetenv("DESKTOP_STARTUP_ID");
}

// _NET_STARTUP_ID, which ties the window to the launch that feedback shows.
void SetStartupId(Display *display, Window window, const std::string &id)
{
    XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(id.data()),
                    static_cast<int>(id.size()));
}

// Ends the launch's feedback: the message "remove: ID=…", the value quoted
// with a backslash before each " and \, sent to the root window 20 bytes at
// a time with its closing NUL, as the startup-notification protocol says:
// from a window made for the message alone, and destroyed once it is sent.
void EndStartupFeedback(Display *display, const std::string &id)
{
    std::string message = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    const Window sender = XCreateWindow(display, root, -1, -1, 1, 1, 0, 0, InputOnly,
                                        CopyFromParent, CWOverrideRedirect, &attributes);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    for (size_t done = 0; done < message.size(); done += 20) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = sender;
        event.xclient.message_type = done == 0 ? begin : more;
        event.xclient.format = 8;
        const size_t part = std::min<size_t>(20, message.size() - done);
        std::memcpy(event.xclient.data.b, message.data() + done, part);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
    XFlush(display);
}

// Whether a window manager will manage `window`: a top-level window, a
// child of the root, as the program's own window is, and not one that
// overrides redirection, as menus and overlays do.
bool IsManaged(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.override_redirect != 0)
        return false;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree(children);
    return parent == root;
}

using MapWindowFunction = int (*)(Display *, Window);

// Xlib's own XMapWindow, the next definition after the program's. A program
// linked with a static Xlib has none: it says so and ends, as it cannot map
// a window at all.
MapWindowFunction XlibMapWindow()
{
    void *const found = dlsym(RTLD_NEXT, "XMapWindow");
    if (found == nullptr) {
        const char *error = dlerror();
        (void)std::fprintf(stderr,
                           "Tarvelo3: cannot find Xlib's XMapWindow in a shared library (%s); "
                           "the program must be linked with a shared libX11\n",
                           error != nullptr ? error : "no such symbol");
        std::exit(1);
    }
    return reinterpret_cast<MapWindowFunction>(found);
}

} // namespace

// Xlib's XMapWindow, as freeglut calls it for the program's window: a
// managed window is named before it is mapped, and the launch's feedback, if
// any, ends with the first one's map. It is exported from the program with
// default visibility whatever the build's flags, so that libraries reach it
// before Xlib's; the build checks that it is.
extern "C" __attribute__((visibility("default"))) int XMapWindow(Display *display, Window window)
{
    static const MapWindowFunction map = XlibMapWindow();
    const bool managed = IsManaged(display, window);
    std::string &id = StartupId();
    if (managed) {
        SetClass(display, window);
        SetIcon(display, window);
        SetOwnerPid(display, window);
        if (!id.empty())
            SetStartupId(display, window, id);
    }
    const int done = map(display, window);
    if (managed && !id.empty()) {
        EndStartupFeedback(display, id);
        id.clear();
    }
    return done;
}
