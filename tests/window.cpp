// SPDX-License-Identifier: MIT
// Test harness: windows found, read back, waited on and given input; see
// window.h.
#include "window.h"

#include "xserver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace harness {

// Gives the WM_NAME bytes exactly as the property holds them, with no conversion of their
// encoding. A window without a name gives an empty string.
std::string WindowTitle(Display *conn, Window window)
{
    XTextProperty property;
    std::string title;
    if (XGetWMName(conn, window, &property) && property.value) {
        title.assign(reinterpret_cast<char *>(property.value), property.nitems);
        // Xlib allocated the value, so it is freed here once the string holds its own copy.
        XFree(property.value);
    }
    return title;
}

namespace {

// Tries all the direct children before going down into any of them, so a titled window is found
// ahead of one nested inside its siblings. Titles must be equal in full, and 0 means no match
// below this parent.
Window Search(Display *conn, Window parent, const std::string &title)
{
    Window root = 0, up = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    // A window can vanish between being listed and being queried; its subtree then counts as
    // holding no match.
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

// The search comes before the look at the clock, so it runs at least once even with 0 seconds. A
// result of 0 means that the time ran out.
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
    // On failure the caller gets a Geometry with nothing filled in, which ReadWindow takes as not
    // viewable.
    if (!XGetWindowAttributes(conn, window, &attributes))
        return geometry;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own corner (0, 0) gives its place on the root window
    // whatever lies between.
    XTranslateCoordinates(conn, window, DefaultRootWindow(conn), 0, 0, &geometry.x, &geometry.y,
                          &child);
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.viewable = attributes.map_state == IsViewable;
    return geometry;
}

// The pixels come row by row from the top left. An empty image stands for a window that is not
// viewable or could not be read, and the waiting functions below treat it as not shown yet.
Image ReadWindow(Display *conn, Window window)
{
    Image image;
    Geometry geometry = WindowGeometry(conn, window);
    // XGetImage on a window that is not viewable is a BadMatch error in X, so the state is checked
    // before asking.
    if (!geometry.viewable)
        return image;
    XImage *got =
        XGetImage(conn, window, 0, 0, geometry.width, geometry.height, AllPlanes, ZPixmap);
    if (!got)
        return image;
    image.width = geometry.width;
    image.height = geometry.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    // Only the low 24 bits are kept, because the top byte of a 32-bit pixel may hold padding or
    // alpha, which would upset comparisons of colours.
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

// A property that the window does not have comes back with format 0 and no items, so the callers'
// checks of the format cover it too.
Property ReadProperty(Display *conn, Window window, const char *name)
{
    Property property;
    Atom type = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, and one this large fetches the property in a single
    // request. Any type is accepted, so callers judge by the format alone.
    if (XGetWindowProperty(conn, window, XInternAtom(conn, name, False), 0, LONG_MAX / 4, False,
                           AnyPropertyType, &type, &property.format, &property.items, &after,
                           &data) != Success)
        return {};
    if (data) {
        // Xlib stores format 32 items as longs even where a long has 64 bits: 3 such items then
        // take 24 bytes, not 12. Formats 8 and 16 take 1 and 2 bytes an item.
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
    // Any format but 32 gives an empty list, since the bytes could not be copied as longs.
    std::vector<unsigned long> items(property.format == 32 ? property.items : 0);
    if (!items.empty())
        std::memcpy(items.data(), property.bytes.data(), items.size() * sizeof(long));
    return items;
}

// Splits a format 8 property at its NUL bytes. "a\0b\0" and "a\0b" both give "a" and "b": a final
// NUL ends the last string and starts no new one, while two NULs in a row give an empty string
// between them.
std::vector<std::string> TextProperty(Display *conn, Window window, const char *name)
{
    const Property property = ReadProperty(conn, window, name);
    std::vector<std::string> strings;
    if (property.format != 8)
        return strings;
    std::string text(property.bytes.begin(), property.bytes.end());
    for (size_t start = 0; start < text.size();) {
        // The last string may have no NUL after it; find then returns npos, and the minimum brings
        // it back to the end of the text.
        const size_t end = std::min(text.find('\0', start), text.size());
        strings.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

// The property is a run of icons, each its width, its height and then its pixels. A 16 x 16 icon
// takes 2 + 256 items, so the next one starts at item 258.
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
        // The loop's condition keeps `at` within the list, so the subtraction cannot wrap. One
        // icon with a bad size, or more pixels than are left, discards the whole list, including
        // the icons already read.
        if (icon.width <= 0 || icon.height <= 0 || count > items.size() - at)
            return {};
        // An item may be a 64-bit long, of which the low 32 bits are the pixel. Unlike in
        // ReadWindow, the alpha byte stays.
        for (size_t i = 0; i < count; ++i)
            icon.pixels.push_back(static_cast<uint32_t>(items[at + i] & 0xFFFFFFFFu));
        at += count;
        icons.push_back(std::move(icon));
    }
    return icons;
}

// Polls until `check` finds no fault and returns an empty list at once when it does. Otherwise the
// list opens with why the waiting ended and closes with where the picture was saved. `progress`
// may be empty, and then changes in the picture alone show that the program is alive.
std::vector<std::string> WaitUntilRight(const std::function<Image()> &read,
                                        const PictureCheck &check, double seconds, Image *shown,
                                        const std::function<long()> &progress)
{
    const auto deadline = Deadline(seconds);
    // A wrong picture that has not changed for this long, while the program
    // did nothing, is the program's answer. (A window not yet shown is
    // waited for to the end.)
    const auto settle = std::chrono::seconds(2);
    Image last;
    long done = progress ? progress() : 0;
    auto since = Clock::now();
    for (;;) {
        // Read before the picture, so that work done after this reading shows up as a change in
        // the next round and restarts the settling time.
        const long doneNow = progress ? progress() : 0;
        Image image = read();
        std::vector<std::string> faults = check(image);
        const auto now = Clock::now();
        if (!(image == last) || doneNow != done) {
            last = image;
            done = doneNow;
            since = now;
        }
        // An empty image never settles, so a window that is not viewable is waited for until the
        // deadline.
        const bool settled = !image.pixels.empty() && now - since >= settle;
        if (faults.empty() || settled || now >= deadline) {
            if (!faults.empty()) {
                faults.insert(faults.begin(), settled ? "the picture stopped changing, wrong"
                                                      : "still wrong after the time allowed");
                faults.push_back("the picture is saved as " + SaveFailedPicture(image));
            }
            // The caller gets the last picture whether right or wrong. It is moved only here,
            // after the saving above has used it.
            if (shown)
                *shown = std::move(image);
            return faults;
        }
        Pause(20);
    }
}

std::vector<std::string> WaitForPicture(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown,
                                        const std::function<long()> &progress)
{
    return WaitUntilRight(
        read, [width, height](const Image &image) { return SceneFaults(image, width, height); },
        seconds, shown, progress);
}

namespace {

std::function<long()> ProgressOf(pid_t program)
{
    // An empty function is what the waiting loops test for, so without a process id they leave out
    // the check on the program's work.
    if (program <= 0)
        return {};
    return [program] { return GroupCpuTicks(program); };
}

} // namespace

std::vector<std::string> WaitForScene(Display *conn, Window window, int width, int height,
                                      double seconds, Image *shown, pid_t program)
{
    // Capturing by reference is sound because the wait finishes before this call returns.
    return WaitForPicture([&] { return ReadWindow(conn, window); }, width, height, seconds, shown,
                          ProgressOf(program));
}

std::vector<std::string> WaitForImage(Display *conn, Window window, const Image &expected,
                                      double seconds, pid_t program)
{
    return WaitUntilRight([&] { return ReadWindow(conn, window); },
                          [&](const Image &image) { return ImageFaults(expected, image); }, seconds,
                          nullptr, ProgressOf(program));
}

namespace {

// Why `image` is not yet a picture the program drew at width x height, or
// nothing where it is one.
std::vector<std::string> UndrawnFaults(const Image &image, int width, int height)
{
    // The size is judged first, and a wrong one is the only fault reported, as the tests below
    // assume a picture of the expected size.
    if (std::vector<std::string> faults = SizeFaults(image, width, height); !faults.empty())
        return faults;
    // Whatever its colours: which they are is for the drawing tests alone
    // to judge, so that a wrong colour fails them and not every test.
    std::map<uint32_t, size_t> counts;
    // A single pixel of the undrawn colour is enough to reject the picture, so one that is partly
    // painted does not pass.
    for (const uint32_t pixel : image.pixels) {
        if (pixel == kUndrawn)
            return {"it shows the screen behind the window (" + Hex(kUndrawn) +
                    "), where the program has drawn nothing"};
        ++counts[pixel];
    }
    // Where a world unit is a pixel or more, the square and the lines are
    // drawn over what was cleared, and leave most of it in one colour.
    if (std::min(width, height) < 50 || counts.empty())
        return {};
    // The list of counts is known not to be empty here, so the iterator can be dereferenced.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto a, auto b) { return a.second < b.second; });
    if (counts.size() == 1)
        return {"it is all " + Hex(most->first) + ": nothing is drawn over what was cleared"};
    // Whole-number arithmetic for "less than three quarters": of 10000 pixels, 7500 in one colour
    // pass (30000 against 30000) and 7499 do not (29996).
    if (most->second * 4 < image.pixels.size() * 3)
        return {"no colour covers three quarters of it, as the colour cleared to does"};
    return {};
}

} // namespace

std::vector<std::string> WaitUntilDrawn(Display *conn, Window window, int width, int height,
                                        double seconds, Image *shown, pid_t program)
{
    return WaitUntilDrawn([&] { return ReadWindow(conn, window); }, width, height, seconds, shown,
                          ProgressOf(program));
}

// Keeps two clocks. `since` restarts when the picture changes or is faulty, and measures how long
// a drawn one has stood still; `busy` restarts on any change in the picture or in the program's
// work, and measures idleness. Success needs the first to run long enough, while giving up early
// needs the second.
std::vector<std::string> WaitUntilDrawn(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown,
                                        const std::function<long()> &progress)
{
    // Both spans below are taken as Deadline less this start, so any scaling that Deadline applies
    // to the overall limit applies to them as well.
    const auto start = Clock::now(), deadline = Deadline(seconds);
    // How long a drawn picture must stay the same to be the whole of one:
    // it comes in one piece, drawn over what the server shows of the screen
    // beneath (kUndrawn) or over the picture before.
    const auto settle = Deadline(0.1) - start;
    // How long the program may do nothing while nothing drawn shows.
    const auto idle = Deadline(3) - start;
    Image last, undrawn;
    auto since = start, busy = start;
    long done = progress ? progress() : 0;
    for (;;) {
        Image image = read();
        std::vector<std::string> faults = UndrawnFaults(image, width, height);
        const auto now = Clock::now();
        const long doneNow = progress ? progress() : 0;
        if (doneNow != done || !(image == undrawn)) {
            done = doneNow;
            undrawn = image;
            busy = now;
        }
        // A faulty picture restarts the clock in every round, so only time spent on a drawn
        // picture counts. One drawn at 0 ms that changes at 60 ms is accepted from 160 ms on.
        if (!(image == last) || !faults.empty()) {
            last = image;
            since = now;
        }
        // Without `progress` there is no telling whether the program is idle, so a faulty picture
        // is then waited on until the deadline.
        const bool given = progress && !faults.empty() && now - busy >= idle;
        // At the deadline a picture without faults is accepted even if it has not yet stood still
        // for the settling time, because the list returned is empty.
        if ((faults.empty() && now - since >= settle) || given || now >= deadline) {
            if (!faults.empty()) {
                faults.insert(faults.begin(),
                              given ? "no picture drawn by the program, which has done nothing "
                                      "for 3 s (scaled) while its window showed this:"
                                    : "no picture drawn by the program within the time "
                                      "allowed; the last one seen:");
                faults.push_back("the picture is saved as " + SaveFailedPicture(image));
            }
            if (shown)
                *shown = std::move(image);
            return faults;
        }
        Pause(20);
    }
}

// Counts the drawing requests that reach the window during `seconds`. It watches for the whole
// time, however early the drawing ends, and returns -1 without the extension.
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
    // Empties the connection's whole queue, so events of other kinds waiting there are dropped
    // along with the reports counted.
    auto reports = [&] {
        int count = 0;
        while (XPending(conn)) {
            XEvent event;
            XNextEvent(conn, &event);
            // The server assigns an extension's event numbers when it starts, so the type is known
            // only relative to the base it gave.
            if (event.type == eventBase + XDamageNotify)
                ++count;
        }
        return count;
    };
    // The count is thrown away: these reports are the initial ones that the sync brought in.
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
    // The sync waits for the server to take the request, not for the program to redraw; a caller
    // who needs the new picture has to wait for it separately.
    XSync(conn, False);
}

void Focus(Display *conn, Window window)
{
    // X refuses the focus to a window that is not viewable, so the window must be showing first.
    // Should it be hidden later, the focus falls back to the pointer's root.
    XSetInputFocus(conn, window, RevertToPointerRoot, CurrentTime);
    XSync(conn, False);
}

namespace {

// XTest events pass through the server as real input, so the key goes to whichever window has the
// focus, not to one named here.
void FakeKey(Display *conn, unsigned long keysym, bool down)
{
    // The keycode names a physical key without its modifiers: "a" and "A" usually share one, which
    // is why TypeKey holds Shift separately. Code 0 means that the layout lacks the keysym.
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
    // Shift has to go down before the key and come up after it, or the key would be read
    // unshifted.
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
    // The mapping is one flat array with `perCode` keysyms for each keycode from `low` on. With
    // low 8 and 7 keysyms a code, those of keycode 10 start at index 14.
    KeySym *map = XGetKeyboardMapping(conn, static_cast<KeyCode>(low), high - low + 1, &perCode);
    std::vector<unsigned> codes;
    for (int code = low; code <= high; ++code) {
        const KeySym *syms = map + static_cast<ptrdiff_t>(code - low) * perCode;
        // Every position of the row is searched, so a key that gives Escape only with a modifier
        // is left out too.
        if (std::find(syms, syms + perCode, static_cast<KeySym>(XK_Escape)) == syms + perCode)
            codes.push_back(static_cast<unsigned>(code));
    }
    XFree(map);
    return codes;
}

void TypeKeycode(Display *conn, unsigned code)
{
    // There is no sync here, unlike in the other input functions: the events may stay in Xlib's
    // buffer until a later call flushes it, so a run of keys needs one XSync by the caller at its
    // end.
    XTestFakeKeyEvent(conn, code, True, CurrentTime);
    XTestFakeKeyEvent(conn, code, False, CurrentTime);
}

void MovePointer(Display *conn, int x, int y)
{
    // The coordinates are the screen's. To reach (10, 10) in a window that WindowGeometry places
    // at (100, 50), pass (110, 60).
    XTestFakeMotionEvent(conn, DefaultScreen(conn), x, y, CurrentTime);
    XSync(conn, False);
}

void PressButton(Display *conn, unsigned button)
{
    // A button carries no position of its own; the press lands where the pointer is, so
    // MovePointer comes first.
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

// Sends the message a window manager sends when the user closes a window. It only asks: the
// connection stays open, and the program decides what to do.
void RequestClose(Display *conn, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(conn, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(conn, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(conn, window, False, NoEventMask, &event);
    XSync(conn, False);
}

void UnmapAndMap(Display *conn, Window window)
{
    XUnmapWindow(conn, window);
    XSync(conn, False);
    XMapWindow(conn, window);
    XSync(conn, False);
    // A window manager may carry out the mapping later than the sync, so the state is polled.
    // Running out of time is not reported; the function just returns.
    const auto deadline = Deadline(5);
    while (!WindowGeometry(conn, window).viewable && Clock::now() < deadline)
        Pause(10);
}

} // namespace harness
