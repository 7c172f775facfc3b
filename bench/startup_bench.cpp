// SPDX-License-Identifier: MIT
// Benchmark: time, processor time and peak memory from starting a process to
// its first complete frame on the screen, for Tarvelo3 and two references (a
// bare freeglut window that only clears, and the same scene on Xlib and GLX
// without a toolkit), interleaved over many rounds in one Xvfb, the frame
// found through X events rather than by polling; then the
// processor time each uses over ten seconds of idling. It measures and
// prints; it never fails on a figure.
//
//   startup_bench [ROUNDS]     (default 20)
#include "harness.h"
#include "summary.h"

#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace harness;

namespace {

struct Subject {
    const char *name;
    std::string path;
    const char *title;
    std::function<bool(const Image &)> complete; // the first frame is all there
    std::vector<double> frameMs, cpuMs, peakMiB;
};

bool IsWhite(const Image &image)
{
    return image.width == 450 && image.height == 450 &&
           std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](uint32_t pixel) { return pixel == kWhite; });
}

double TicksToMs(long ticks)
{
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident memory of a process so far, in MiB.
double PeakMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Starts the subject and waits for its first complete frame without
// competing with it for the processor: the benchmark's connection hears of
// each window mapped on the screen, and then, through the DAMAGE extension,
// of each drawing into the subject's window, and reads the window only then.
// Returns it still running, with no program if no frame came in time.
Running RunToFirstFrame(XServer &server, Subject &subject, bool record)
{
    Display *conn = server.conn;
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(conn, &damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return {};
    }
    const Window root = DefaultRootWindow(conn);
    XSelectInput(conn, root, SubstructureNotifyMask);
    XSync(conn, False);

    Running run;
    Damage damage = 0;
    bool complete = false;
    const auto start = Clock::now();
    run.program = StartProgram(server.display, {}, subject.path);
    const auto deadline = start + std::chrono::seconds(20);
    while (!complete && Clock::now() < deadline) {
        if (!XPending(conn)) {
            pollfd events = {ConnectionNumber(conn), POLLIN, 0};
            poll(&events, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(conn, &event);
        if (event.type == MapNotify && !damage &&
            WindowTitle(conn, event.xmap.window) == subject.title) {
            run.window = event.xmap.window;
            damage = XDamageCreate(conn, run.window, XDamageReportNonEmpty);
        } else if (damage && event.type == damageEvent + XDamageNotify) {
            // What is drawn after the subtraction sends a new event.
            XDamageSubtract(conn, damage, 0, 0);
            complete = subject.complete(run.firstFrame = ReadWindow(conn, run.window));
        }
    }
    const auto shown = Clock::now();
    XSelectInput(conn, root, NoEventMask);
    if (damage)
        XDamageDestroy(conn, damage);
    XSync(conn, False);
    if (!complete) {
        std::fprintf(stderr, "%s: no complete frame in 20 s\n", subject.name);
        run.program.reset();
        return run;
    }
    if (record) {
        subject.frameMs.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        subject.cpuMs.push_back(TicksToMs(CpuTicks(*run.program)));
        subject.peakMiB.push_back(PeakMiB(run.program->pid));
    }
    return run;
}

void End(XServer &server, Running &run)
{
    RequestClose(server.conn, run.window);
    WaitForExit(*run.program, 5);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<Subject> subjects = {
        {"Tarvelo3", ProgramPath(), "Tarvelo3", IsScene, {}, {}, {}},
        {"bare freeglut", BARE_GLUT_PATH, "bare freeglut", IsWhite, {}, {}, {}},
        {"Xlib + GLX", XLIB_GLX_PATH, "Xlib and GLX", IsScene, {}, {}, {}},
    };
    auto server = StartServer();
    if (!server->conn)
        return 1;

    // One round unrecorded to warm the caches, then the rounds, each in a
    // different order so that no subject always follows the same one.
    for (int round = -1; round < rounds; ++round) {
        for (size_t i = 0; i < subjects.size(); ++i) {
            Subject &subject = subjects[(i + static_cast<size_t>(round + 1)) % subjects.size()];
            Running run = RunToFirstFrame(*server, subject, round >= 0);
            if (!run.program)
                return 1;
            End(*server, run);
        }
    }

    // Idling: all three shown, then ten seconds of nothing.
    std::vector<Running> idle;
    std::vector<long> before;
    for (Subject &subject : subjects) {
        idle.push_back(RunToFirstFrame(*server, subject, false));
        if (!idle.back().program)
            return 1;
    }
    for (const Running &run : idle)
        before.push_back(CpuTicks(*run.program));
    std::this_thread::sleep_for(std::chrono::seconds(10));

    std::printf("Tarvelo3's start to its first frame, and its idling, against a bare freeglut "
                "window that only clears and the same scene drawn on Xlib and GLX alone\n");
    std::printf("%d rounds, interleaved; median [min .. max]\n\n", rounds);
    std::printf("| program | first frame, ms | CPU to first frame, ms | peak RSS, MiB | idle CPU "
                "over 10 s, ms |\n|---|---|---|---|---|\n");
    for (size_t i = 0; i < subjects.size(); ++i) {
        const Subject &s = subjects[i];
        std::printf("| %s | %s | %s | %s | %.0f |\n", s.name,
                    Cell(s.frameMs, "%.1f [%.1f .. %.1f]").c_str(),
                    Cell(s.cpuMs, "%.0f [%.0f .. %.0f]").c_str(),
                    Cell(s.peakMiB, "%.1f [%.1f .. %.1f]").c_str(),
                    TicksToMs(CpuTicks(*idle[i].program) - before[i]));
    }
    std::printf("\n| Tarvelo3 / reference | first frame | CPU | peak RSS |\n|---|---|---|---|\n");
    for (size_t i = 1; i < subjects.size(); ++i) {
        auto ratio = [&](const std::vector<double> &ours, const std::vector<double> &theirs) {
            return Summarise(ours).median / Summarise(theirs).median;
        };
        const Subject &t = subjects[0], &r = subjects[i];
        std::printf("| %s | %.2f | %.2f | %.2f |\n", r.name, ratio(t.frameMs, r.frameMs),
                    ratio(t.cpuMs, r.cpuMs), ratio(t.peakMiB, r.peakMiB));
    }
    for (Running &run : idle)
        End(*server, run);
    return 0;
}
