// SPDX-License-Identifier: MIT
// Test harness: the running test's time budget, and the processes a test
// starts (the program, its servers, helpers): starting them with only the
// descriptors given, waiting for them and ending them, and what /proc says of
// them.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;
// The moment `seconds` from now, times $TARVELO3_TIME_SCALE where that is
// set (in the environment, or beside the launcher; see process.cpp): the program under test runs
// that much slower through its launcher (emulated, say), so every wait for it is that much longer.
// The running test's budget still ends it.
Clock::time_point Deadline(double seconds);
void Pause(int milliseconds);

// A template for mkdtemp or mkostemp: a name in the test program's own
// temporary folder. Each test program runs with a folder of its own, made
// when it starts under $TMPDIR (or /tmp) and removed when it ends, where
// HOME, TMPDIR and the XDG folders point for it and all it starts: what the
// browsers, window managers, Mesa and Wine keep (profiles, caches, settings,
// temporary files) stays there, not in the user's home or in /tmp.
std::string TemporaryName(const std::string &name);

// A run of the program under test; killed on scope exit if still running,
// with its own process where that is apart from the one started.
struct Program {
    pid_t pid = -1; // the process started: the program, or its launcher
    pid_t own = -1; // the program's own process, once found (OwnProcess)
    std::string stderrPath;
    std::optional<int> status; // waitpid status, once it has ended
    ~Program();
};

// The Tarvelo3 executable under test: the one built with the tests, or the one
// that $TARVELO3_EXECUTABLE names (an installed one, say, or a launcher that
// runs another build: under qemu, or Wine).
std::string ProgramPath();
// Whether the program under test is a Windows build, run under Wine
// ($TARVELO3_PLATFORM is "windows"), and so held to what Windows does where
// it differs from X11; and it is shown under a window manager, as every
// Windows desktop has one.
bool IsWindowsBuild();

// Descriptors handed on to a program: one of the test's, and the number it
// takes in the program (3 or more).
using HandedOn = std::vector<std::pair<int, int>>;

// Starts the executable at `path` (by default Tarvelo3) with DISPLAY set to
// `display`, or unset when `display` is empty, and `handOn` open in it.
std::unique_ptr<Program> StartProgram(const std::string &display,
                                      const std::vector<std::string> &args = {},
                                      const std::string &path = ProgramPath(),
                                      const HandedOn &handOn = {});

// The program's own process, which is what its measures read: the process
// started, unless the launcher's settings name the program's process
// (TARVELO3_PROCESS_NAME; under Wine, a launcher's CreateProcess makes the
// program a process apart, in the launcher's process group), and then the
// process of that name in the group of the one started; -1 while none is.
pid_t OwnProcess(Program &program);

// Waits up to `seconds` for the program to end; returns its waitpid status.
// Once the process started has ended, a process of the program's own left
// behind it is ended too.
std::optional<int> WaitForExit(Program &program, double seconds);
// The same, for a program that was sent what should end it: gives up
// sooner, once the program, still running, has used no processor time for
// `idle` seconds (scaled), as it then waits for events and will not end by
// itself; with the seconds it waited in `waited`, if given.
std::optional<int> WaitForEnd(Program &program, double seconds, double idle = 3,
                              double *waited = nullptr);
// Whether the process started, and the program's own process, still run.
bool IsRunning(Program &program);
// True once neither the program nor anything it started is left running.
bool NothingLeftOf(const Program &program);
std::string ReadStderr(const Program &program);
// Processor time the process has used so far, in clock ticks.
long CpuTicks(pid_t pid);
// The same, summed over every process of the process group `group`.
long GroupCpuTicks(pid_t group);
// How many times the threads of the process have gone to sleep so far, each
// after it was woken (voluntary context switches, summed over its threads,
// those that have ended aside); -1 for a process that is gone. A program
// that waits for events and gets none adds nothing to it, however briefly a
// timer would wake it.
long WakeUps(pid_t pid);
// Pages of resident memory of the process.
long ResidentPages(pid_t pid);
// The same three for the program's own process (OwnProcess); -1 while there
// is none.
long CpuTicks(Program &program);
long WakeUps(Program &program);
long ResidentPages(Program &program);

bool ExitedWith(const std::optional<int> &status, int code);
// How a process ended ("exited with status N", "killed by signal N (name)"),
// or "still running", for messages.
std::string StatusText(const std::optional<int> &status);

// For the harness's own parts: forks and execs `argv` in a process group of
// its own, with standard output and error on the descriptors given (or
// /dev/null), `handOn` open in it and DISPLAY as `display` says (set, unset
// where empty, or left alone where none); the child's pid, or -1 with a
// failure recorded.
pid_t Spawn(std::vector<std::string> argv, int out, int err, const HandedOn &handOn,
            const std::optional<std::string> &display);
// Waits up to `seconds` for the child `pid` to end; its waitpid status, or
// none if it is still running.
std::optional<int> Reap(pid_t pid, double seconds);
// Ends a child's whole process group at once, and reaps the child.
void KillGroupAndReap(pid_t pid);

} // namespace harness
