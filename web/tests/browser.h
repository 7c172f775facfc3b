// SPDX-License-Identifier: MIT
// Test harness for the web page: a static file server on 127.0.0.1 and the
// files the tests read (files.cpp); a headless Chromium driven through its
// DevTools protocol over a pipe (chromium.cpp); and Firefox in a window of
// its own on an X server of the test's (firefox.cpp). Their pictures are
// checked against the same scene model as the X tests.
#pragma once

#include "harness.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace harness {

using nlohmann::json;

// A static file server for `folder` on a port of its own on 127.0.0.1, which
// sends `headers` ("Name: value") with every response. `origin` is
// "http://127.0.0.1:PORT"; empty if it did not start.
struct StaticServer {
    std::unique_ptr<Program> program;
    std::string origin;
};
std::unique_ptr<StaticServer> StartStaticServer(const std::string &folder,
                                                const std::vector<std::string> &headers = {});

// A new, empty folder of the test's own under /tmp, named for `name`; empty,
// with a failure recorded, if none could be made.
std::string NewFolder(const std::string &name);

// A file's address for a browser: "file:///...".
std::string FileUrl(const std::string &path);

// A headless Chromium with one page, driven through the DevTools protocol on
// a pair of pipes. Killed when it goes out of scope.
struct Browser {
    std::unique_ptr<Program> program;
    std::string profile; // its user data folder, removed at the end
    int commands = -1;   // the pipe it reads commands from
    int messages = -1;   // the pipe it writes answers and events to
    std::string unread;  // what it wrote after its last whole message
    std::string session; // the page's session
    int nextId = 1;
    // Every event of the page so far.
    std::vector<json> events;
    ~Browser();
};

// Starts Chromium with its page showing width x height CSS pixels at `ratio`
// device pixels each (or the screen's own, for 0), with the Page, Runtime,
// Network and Log domains and the page's lifecycle events on; `flags` go to
// Chromium. Records a failure and returns a browser with no session if it
// cannot.
std::unique_ptr<Browser> StartBrowser(int width, int height, double ratio = 1,
                                      const std::vector<std::string> &flags = {});

// Sends a DevTools command to the page and returns its result; records a
// failure and returns null on an error or after `seconds`.
json Call(Browser &browser, const std::string &method, const json &params = json::object(),
          double seconds = 20);
// Opens `url` in the page and waits for the load event of the document it
// made; false if it never came.
bool Navigate(Browser &browser, const std::string &url, double seconds = 30);
// Evaluates a JavaScript expression in the page and returns its value (null
// for undefined, or when it threw, with a failure recorded).
json Evaluate(Browser &browser, const std::string &expression);
// Gives the page a new size in CSS pixels and a new devicePixelRatio (the
// screen's own for 0), as a resized browser window, a browser zoom or another
// screen does.
void ResizePage(Browser &browser, int width, int height, double ratio = 1);
// What the page shows, in device pixels, from a screenshot.
Image Screenshot(Browser &browser);
// Presses and releases a key, as the keyboard would: its DOM key and code
// names and its Windows key code.
void PressKeyIn(Browser &browser, const std::string &key, const std::string &code, int keyCode);
// Sends a mouse event ("mousePressed", "mouseReleased", "mouseMoved") at
// (x, y) in the page with the given button ("left", "middle", "right",
// "none").
void MouseIn(Browser &browser, const std::string &type, int x, int y,
             const std::string &button = "none");
// Waits up to `seconds` for an event whose method is `method` (true at
// once if one came already).
bool WaitForEvent(Browser &browser, const std::string &method, double seconds = 30);
// Waits up to `seconds` until the page has had more than `count` events,
// or with a `method`, more than `count` of those; false if no other came.
bool WaitForMoreEvents(Browser &browser, size_t count, double seconds,
                       const std::string &method = "");
// The same, up to a given moment.
bool WaitForMoreEventsUntil(Browser &browser, size_t count, Clock::time_point deadline,
                            const std::string &method = "");
// The events so far whose method is `method`.
std::vector<json> EventsOf(const Browser &browser, const std::string &method);
// What the page said on its console and in the browser's log, and every
// exception it left uncaught, one line each.
std::vector<std::string> ConsoleAndErrors(const Browser &browser);

// Every frame that Chromium showed of the page while `during` ran, from its
// screencast, in device pixels, or scaled down to fit `maxSize` x `maxSize`
// if it is given: Chromium sends small frames more steadily, as it sends
// fewer to a reader that it finds slow.
std::vector<Image> ScreencastFrames(Browser &browser, const std::function<void()> &during,
                                    int maxSize = 0);
// Starts Chromium's screencast (again, if it was on), as ScreencastFrames
// does: at times it stops sending frames, with the page still drawing.
void StartScreencast(Browser &browser, int maxSize = 0);
// The page printed to PDF, as the browser's "Save as PDF" does, on paper of
// width x height inches without margins: each page rasterised at 96 dots per
// inch, one dot per CSS pixel.
std::vector<Image> PrintedPages(Browser &browser, double widthInches, double heightInches);
// The pages of a PDF file, each rasterised at 96 dots per inch, one dot per
// CSS pixel; none, with a failure recorded, if it cannot be read.
std::vector<Image> RasterisePdf(const std::string &path);

// What a screen reader is given: each node of the page's accessibility tree,
// with its role, its name and its parent's id; an ignored one is not read.
struct Accessible {
    std::string id, role, name, parent;
    bool ignored = false;
};
std::vector<Accessible> AccessibilityNodes(Browser &browser);

// Polls the page until its screenshot measures width x height device pixels
// and shows the scene, for up to `seconds`; returns the faults of the last
// one (empty on success) and stores it in `shown` if given.
std::vector<std::string> WaitForPageScene(Browser &browser, int width, int height,
                                          double seconds = 15, Image *shown = nullptr);
// WaitUntilDrawn on the page's screenshots: a picture the program drew, the
// scene or not, for the tests of what is not the picture.
std::vector<std::string> WaitForPageDrawn(Browser &browser, int width, int height,
                                          double seconds = 15, Image *shown = nullptr);
// WaitUntilRight on the page's screenshots, for exactly `expected`.
std::vector<std::string> WaitForPageImage(Browser &browser, const Image &expected,
                                          double seconds = 15);

// Firefox showing `url` full-screen on `server`, with a profile of its own
// that asks nothing at its first start and connects nowhere by itself.
// Killed, with its profile removed, when it goes out of scope.
struct Firefox {
    std::unique_ptr<Program> program;
    std::string profile;
    ~Firefox();
};
// `prefs` are more of its preferences, each as user.js writes one:
// "name", value.
std::unique_ptr<Firefox> StartFirefox(XServer &server, const std::string &url,
                                      const std::vector<std::string> &prefs = {});
// Firefox's window once it shows a page whose title begins with `title`,
// searched for `seconds`; 0 if none appeared.
Window FirefoxWindow(XServer &server, const std::string &title, double seconds);

// The page under test, in the web build's folder.
inline const std::string kPage = "Tarvelo3.html";
// The Content-Security-Policy that the page declares for itself: its own
// inline script and stylesheet alone, by their hashes, and no eval.
std::string PagesPolicy();
// The web build (or the copy of it in `folder`) served with `policy` as its
// Content-Security-Policy, or with none if it is empty; by default with the
// page's own, as a strict server sends it.
std::unique_ptr<StaticServer> ServeThePage(const std::string &policy = PagesPolicy(),
                                           const std::string &folder = WEB_BUILD);
// The share of a picture that is black: a grid's lines are a few per cent
// of it, a canvas cleared and not drawn again is all of it.
double BlackShare(const Image &image);
// A picture with each colour within a few steps of one of the scene's
// taken as that one: a PDF's colours come back from its rasteriser a step
// or so off.
Image InSceneColours(Image image);
// What a note in place of the picture looks like: dark text on white, and
// nothing of the scene's green.
void ExpectANoteAndNoScene(const Image &shown);

// Kills a browser with its helper processes, which share its process group,
// so that none is still writing into its profile, then removes the profile.
void EndBrowser(std::unique_ptr<Program> &program, const std::string &profile);

// The bytes that base64 text stands for, and bytes as base64 text.
std::string Base64Decode(const std::string &text);
std::string Base64Encode(const std::string &bytes);

} // namespace harness
