// SPDX-License-Identifier: MIT
// Test harness for the web page: a static file server on 127.0.0.1 and a
// headless Chromium driven through its DevTools protocol, whose screenshots
// are checked against the same scene model as the X tests.
#pragma once

#include "harness.h"

#include <string>
#include <vector>

namespace harness {

// Python's static file server for `folder`, on a port of its own on
// 127.0.0.1. `origin` is "http://127.0.0.1:PORT"; empty if it did not start.
struct StaticServer {
    std::unique_ptr<Program> program;
    std::string origin;
};
std::unique_ptr<StaticServer> StartStaticServer(const std::string &folder);

// A headless Chromium with one page, connected to through the DevTools
// protocol over a WebSocket. Killed when it goes out of scope.
struct Browser {
    std::unique_ptr<Program> program;
    std::string profile; // its user data folder, removed at the end
    int socket = -1;
    int nextId = 1;
    // Every event the browser sent, as its raw JSON text.
    std::vector<std::string> events;
    ~Browser();
};

// Starts Chromium with its page showing width x height CSS pixels, one device
// pixel each, with the Page, Runtime and Network domains on. Records a
// failure and returns a browser with no socket if it cannot.
std::unique_ptr<Browser> StartBrowser(int width, int height);

// Sends a DevTools command with its parameters (a JSON object) and returns
// the JSON text of its result; records a failure and returns "" on an error
// or after `seconds`.
std::string Call(Browser &browser, const std::string &method, const std::string &params = "{}",
                 double seconds = 20);
// Evaluates a JavaScript expression in the page and returns its value as
// JSON text ("\"text\"", "12", "true", "null", ...).
std::string Evaluate(Browser &browser, const std::string &expression);
// Gives the page a new size, as when the browser window is resized.
void ResizePage(Browser &browser, int width, int height);
// What the page shows, from a screenshot.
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
// The events so far whose method is `method`.
std::vector<std::string> EventsOf(const Browser &browser, const std::string &method);

// Polls the page until its screenshot measures width x height and shows the
// scene, for up to `seconds`; returns the faults of the last one (empty on
// success) and stores it in `shown` if given.
std::vector<std::string> WaitForPageScene(Browser &browser, int width, int height,
                                          double seconds = 15, Image *shown = nullptr);

// The value of a field in a JSON text: a string's contents, unescaped, or a
// literal's text; the first field of that name at any depth. Empty if none.
std::string JsonField(const std::string &json, const std::string &name);

} // namespace harness
