// SPDX-License-Identifier: MIT
// Test harness: X servers of the tests' own. Each Xvfb takes the test
// process's cookie, refusing any client without it; a window manager
// (openbox) can be started on one.
#pragma once

#include "process.h"

// GoogleTest before Xlib, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace harness {

// The colour of the screen behind every window on a test's server: one that
// the program never draws.
constexpr unsigned long kUndrawn = 0xFF00FF;

// An Xvfb server of the test's own, on a display number it picked itself,
// with one client connection for the test. Killed when it goes out of scope.
struct XServer {
    pid_t pid = -1;
    std::string display; // ":N"
    Display *conn = nullptr;
    std::string log; // the server's own output, a file in the test's folder
    // The server's socket and lock files, as it made them (device, inode and
    // the time of the inode's change, as a file system gives a removed
    // file's inode to the next file made), so that only those are removed
    // after it is killed, never those of a later server that has taken the
    // same number.
    struct File {
        std::string path;
        dev_t device;
        ino_t inode;
        long changed, changedNanoseconds;
    };
    std::vector<File> files;
    ~XServer();
};

// Starts Xvfb (extra arguments go to it, e.g. "-extension", "GLX") and
// connects to it. If it cannot, records a failure and returns a server with
// no connection.
std::unique_ptr<XServer> StartServer(const std::vector<std::string> &extra = {});

// Closes the test's connection, then kills the server at once, as when the X
// session is lost.
void KillServer(XServer &server);
// Removes what a killed server leaves behind, its socket and its lock file,
// where they are still its own.
void RemoveServerFiles(XServer &server);
// For messages: empty while the server runs; once it has ended, how it
// ended and what it said.
std::string ServerEnd(XServer &server);

// Starts the openbox window manager on the server, with the arguments given
// (a --config-file, say), and waits until it manages the screen. Where the
// tests were built without one, skips the test instead and returns none:
// callers return when the test IsSkipped().
std::unique_ptr<Program> StartWindowManager(XServer &server,
                                            const std::vector<std::string> &args = {});

} // namespace harness
