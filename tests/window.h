// SPDX-License-Identifier: MIT
// Test harness: the windows on a test's X server: finding them, reading
// their pixels and properties back, waiting for a picture, counting their
// drawing through DAMAGE, and real input through XTEST.
#pragma once

#include "process.h"
#include "scene.h"

// GoogleTest before Xlib, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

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
// A check of a picture: the faults found in it, empty if it is right.
using PictureCheck = std::function<std::vector<std::string>(const Image &)>;
// Polls `read` until `check` finds no fault in the picture it returns, for
// up to `seconds`. A wrong picture fails sooner, once it has stayed the same
// for two seconds while `progress` (if given: a count that grows while the
// program works, such as its processor time) stood still too: no repaint is
// on its way then. Returns the faults of the last picture (empty on
// success), which name the first wrong pixels and where the picture was
// saved, and stores that picture in `shown` if given.
std::vector<std::string> WaitUntilRight(const std::function<Image()> &read,
                                        const PictureCheck &check, double seconds,
                                        Image *shown = nullptr,
                                        const std::function<long()> &progress = {});
// WaitUntilRight for a picture that measures width x height and shows the
// scene.
std::vector<std::string> WaitForPicture(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown = nullptr,
                                        const std::function<long()> &progress = {});
// WaitForPicture on the window, with the processor time of `program`'s
// process group as the progress, if given.
std::vector<std::string> WaitForScene(Display *conn, Window window, int width, int height,
                                      double seconds = 10, Image *shown = nullptr,
                                      pid_t program = 0);
// Polls the window until it shows a picture that the program has drawn,
// whatever it shows and in whatever colours: one that measures width x
// height, with nothing of the screen beneath (kUndrawn, which a window
// shows before it is drawn into) and, at 50 pixels a side or more, three
// quarters or more in one colour, with something of another drawn on it
// (not a page's before its canvas is drawn, all white), that has then
// stayed the same for a moment. For the tests of
// what is not the picture (input, closing, naming), which a wrong drawing
// must not fail. Returns the faults of the last picture, empty once one is
// drawn, which it stores in `shown` if given. With the program's process
// group (or a measure of its progress), it gives up sooner on a window
// that shows nothing drawn while the program has been idle for 3 s
// (scaled): a program that drew and shows nothing will show nothing.
std::vector<std::string> WaitUntilDrawn(Display *conn, Window window, int width, int height,
                                        double seconds = 10, Image *shown = nullptr,
                                        pid_t program = 0);
// The same, for the pictures that `read` returns (a browser's, say).
std::vector<std::string> WaitUntilDrawn(const std::function<Image()> &read, int width, int height,
                                        double seconds, Image *shown = nullptr,
                                        const std::function<long()> &progress = {});
// WaitUntilRight on the window, for exactly the picture `expected`, with the
// processor time of `program`'s process group as the progress, if given.
std::vector<std::string> WaitForImage(Display *conn, Window window, const Image &expected,
                                      double seconds = 10, pid_t program = 0);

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

} // namespace harness
