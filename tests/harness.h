// SPDX-License-Identifier: MIT
// Test harness: runs the real Tarvelo3 executable in a private Xvfb server,
// reads back the pixels of its window and sends it real X events.
#pragma once

// GoogleTest before Xlib, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;
// The moment `seconds` from now.
Clock::time_point Deadline(double seconds);
void Pause(int milliseconds);

// An Xvfb server of the test's own, on a display number it picked itself,
// with one client connection for the test. Killed when it goes out of scope.
struct XServer {
    pid_t pid = -1;
    std::string display; // ":N"
    Display *conn = nullptr;
    ~XServer();
};

// Starts Xvfb (extra arguments go to it, e.g. "-extension", "GLX") and
// connects to it. If it cannot, records a failure and returns a server with
// no connection.
std::unique_ptr<XServer> StartServer(const std::vector<std::string> &extra = {});

// Closes the test's connection, then kills the server at once, as when the X
// session is lost.
void KillServer(XServer &server);

// A run of the program under test; killed on scope exit if still running.
struct Program {
    pid_t pid = -1;
    std::string stderrPath;
    std::optional<int> status; // waitpid status, once it has ended
    ~Program();
};

// The Tarvelo3 executable under test: the one built with the tests, or the one
// that $TARVELO3_EXECUTABLE names (an installed one, say).
std::string ProgramPath();

// Descriptors handed on to a program: one of the test's, and the number it
// takes in the program (3 or more).
using HandedOn = std::vector<std::pair<int, int>>;

// Starts the executable at `path` (by default Tarvelo3) with DISPLAY set to
// `display`, or unset when `display` is empty, and `handOn` open in it.
std::unique_ptr<Program> StartProgram(const std::string &display,
                                      const std::vector<std::string> &args = {},
                                      const std::string &path = ProgramPath(),
                                      const HandedOn &handOn = {});

// Starts the openbox window manager on the server, with the arguments given
// (a --config-file, say), and waits until it manages the screen. Where the
// tests were built without one, skips the test instead and returns none:
// callers return when the test IsSkipped().
std::unique_ptr<Program> StartWindowManager(XServer &server,
                                            const std::vector<std::string> &args = {});

// Waits up to `seconds` for the program to end; returns its waitpid status.
std::optional<int> WaitForExit(Program &program, double seconds);
bool IsRunning(Program &program);
// True once neither the program nor anything it started is left running.
bool NothingLeftOf(const Program &program);
std::string ReadStderr(const Program &program);
// Processor time the process has used so far, in clock ticks.
long CpuTicks(pid_t pid);
// The same, summed over every process of the process group `group`.
long GroupCpuTicks(pid_t group);
// Pages of resident memory of the process.
long ResidentPages(pid_t pid);

// A window whose WM_NAME is `title` (a top-level one, or a window manager's
// client window), searched for `seconds`; 0 if none appeared.
Window FindWindow(Display *conn, const std::string &title, double seconds);
std::string WindowTitle(Display *conn, Window window);

struct Geometry {
    int x = 0, y = 0; // top-left corner of the drawable area on the screen
    int width = 0, height = 0;
    bool viewable = false;
};
Geometry WindowGeometry(Display *conn, Window window);

// Pixels row by row from the top-left corner: 0xRRGGBB as read from a
// window, 0xAARRGGBB where a function says so.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image &other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};
constexpr uint32_t kWhite = 0xFFFFFF, kGreen = 0x00FF00, kBlack = 0x000000;

Image ReadWindow(Display *conn, Window window);

// --- what a window tells the desktop about itself ----------------------

// A window property of format 32 (CARDINAL, say), each item as read; empty
// if the window has none.
std::vector<unsigned long> CardinalProperty(Display *conn, Window window, const char *name);
// A window property of 8-bit text, as its NUL-separated strings.
std::vector<std::string> TextProperty(Display *conn, Window window, const char *name);
// The icons of a window's _NET_WM_ICON, in the order it gives them, with
// their pixels as 0xAARRGGBB. Empty if it has none, or one that is cut short.
std::vector<Image> WindowIcons(Display *conn, Window window);
// A PNG file's pixels as 0xAARRGGBB, opaque where the file has no alpha; an
// image of no pixels, with a failure recorded, if it cannot be read.
Image ReadPng(const std::string &path);
// The PNG of the project's icon at `size`: drawn by hand in data/icons/ up
// to 48 pixels, and above that rendered by a build into `rendered`.
std::string IconPng(int size, const std::string &rendered);

// Compares an image with the scene as it must look in a window of the image's
// size: white, the green square over the cells between 5 and 15, black grid
// lines every 5 world units from 0 to 45, one unit being (shorter side) / 50
// pixels from the lower-left corner. A line that falls on the boundary between
// two pixels may light either of them, by one rule for all the lines, so each
// line stands at its distance from the first to within a pixel; no line
// reaches past 50 units. Returns the faults found, at most a few; empty when
// the image is the scene.
std::vector<std::string> SceneFaults(const Image &image);
std::string Describe(const std::vector<std::string> &faults);

// Polls `read` until the picture it returns measures width x height and
// shows the scene, for up to `seconds`. A wrong picture fails sooner, once
// it has stayed the same for two seconds while `progress` (if given: a count
// that grows while the program works, such as its processor time) stood
// still too. Returns the faults of the last picture (empty on success),
// which name the first wrong pixels and where the picture was saved, and
// stores that picture in `shown` if given.
std::vector<std::string> WaitForPicture(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown = nullptr,
                                        const std::function<long()> &progress = {});
// WaitForPicture on the window, with the processor time of `program`'s
// process group as the progress, if given.
std::vector<std::string> WaitForScene(Display *conn, Window window, int width, int height,
                                      double seconds = 10, Image *shown = nullptr,
                                      pid_t program = 0);
// Polls the window until it shows exactly `expected`; true if it did in time.
bool WaitForImage(Display *conn, Window window, const Image &expected, double seconds = 10);

// How many times the window's contents change over `seconds`: the X DAMAGE
// extension reports each drawing into it, however small or short.
int CountDamage(Display *conn, Window window, double seconds);

void Resize(Display *conn, Window window, int width, int height);
void Focus(Display *conn, Window window);
// Presses and releases the key of `keysym` through XTEST, with Shift held if
// `shift`.
void TypeKey(Display *conn, unsigned long keysym, bool shift = false);
void PressKey(Display *conn, unsigned long keysym);
void ReleaseKey(Display *conn, unsigned long keysym);
// Every keycode of the keyboard on which no level gives Escape.
std::vector<unsigned> KeycodesWithoutEscape(Display *conn);
// Presses and releases a key by its keycode, without waiting for the server.
void TypeKeycode(Display *conn, unsigned code);
// Moves the pointer to (x, y) on the screen.
void MovePointer(Display *conn, int x, int y);
void PressButton(Display *conn, unsigned button);
void ReleaseButton(Display *conn, unsigned button);
void ClickButton(Display *conn, unsigned button);
// Asks the window to close as a window manager does: a WM_DELETE_WINDOW
// client message.
void RequestClose(Display *conn, Window window);
// Unmaps the window and maps it again, waiting until it is viewable.
void UnmapAndMap(Display *conn, Window window);

// A program started on the server and shown with its first frame.
struct Running {
    std::unique_ptr<Program> program;
    Window window = 0;
    Image firstFrame;
};
// Starts Tarvelo3 (or the program at `path`) on `server` and waits up to
// `seconds` for its window and first frame; fails the test with a fatal
// assertion if either is missing.
void StartAndShow(XServer &server, Running &out, const std::vector<std::string> &args = {},
                  double seconds = 15, const std::string &path = ProgramPath());

// Resizes the program's window to each of `sizes` (width, height) in turn
// and checks that it shows the scene at each within `seconds` and is still
// running; then, the last size being its first, that the first frame is back
// to the pixel.
void ExpectSceneAtEachSize(Display *conn, Running &app,
                           const std::vector<std::pair<int, int>> &sizes, double seconds = 10);

// Starts a program on a server with the arguments given and shows it, as
// StartAndShow does.
using Starter =
    std::function<void(XServer &server, Running &out, const std::vector<std::string> &args)>;
// Runs a program twice on `server` through `start`: with no arguments, then,
// once the first has been closed as a window manager closes it (and has
// ended within `seconds` with status 0), with `args`. The second must be
// titled as the first, stand where it stood and show the same first frame,
// with nothing on standard error.
void ExpectArgumentsIgnored(XServer &server, const Starter &start,
                            const std::vector<std::string> &args, double seconds);

bool ExitedWith(const std::optional<int> &status, int code);
// How a process ended ("exited with status N", "killed by signal N (name)"),
// or "still running", for messages.
std::string StatusText(const std::optional<int> &status);

// A fresh server with Tarvelo3 started on it and showing its first frame.
class Shown : public ::testing::Test {
protected:
    std::unique_ptr<XServer> server;
    Running app;

    void SetUp() override;
    Display *X() { return server->conn; }
    // The program has handled the events sent so far, and they changed
    // nothing: it answers a resize sent after them, shows its first frame
    // again at its first size, and is still running.
    void ExpectUnchanged();
    // The program ends with status 0 within `seconds`.
    void ExpectEndsWithZero(double seconds = 2);
};

} // namespace harness
