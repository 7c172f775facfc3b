// SPDX-License-Identifier: MIT
// Benchmark of the web page: the time from navigating to it to its first
// complete frame in headless Chromium, against two references, interleaved
// over many rounds in one browser with its cache off: a hand-written WebGL
// page that draws the same scene with no toolkit and no emulation
// (webgl_reference.html), and the floor, the program's own module as the web
// build made it, run by the thinnest loader and GL layer
// (floor_reference.html). And the size of what each page loads, raw and
// gzipped. It measures and prints; it never fails on a figure.
//
// On a shared machine a page's time moves with the load, round by round;
// so each page is compared with the hand page through the differences of
// the two, round by round, whose median is printed with its middle half, in
// each of several runs, each in a browser of its own, with the load
// average before and after it.
//
// The first complete frame, every line of the scene checked, is timed as
// the browser showed it, from its screencast, which sends each frame it
// shows with its time: on a fast machine and link, with the processor slowed
// four times, and on a "Fast 3G" link, as DevTools emulates them. Unslowed,
// it is also timed as the first screenshot that shows it, which can only be
// taken once the page's load event is seen, and so also counts how long that
// takes.
//
// The time on the page's own main thread is less noisy than the time to a
// frame: unslowed, it also counts that page's work to its first frame, kind
// by kind, over as many traced loads of each page as a run has rounds, each
// event counted without those inside it, and the waiting on the GPU
// process, which is that process's work, kept apart.
//
//   web_bench [ROUNDS [RUNS [CONDITION]]]   (default 20 rounds, 3 runs, every condition)
//
// CONDITION is one condition's name, such as "CPU slowed 4x", to time that
// one alone.
//
// WEB_BENCH_TRACE=PREFIX also saves each traced load: PREFIX-PAGE-CONDITION.json,
// and those whose work is counted, PREFIX-PAGE-work-N.json.
#include "browser.h"
#include "summary.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

using namespace harness;

namespace {

struct Page {
    const char *name;
    std::string folder;
    std::vector<std::string> files; // the page first
    std::unique_ptr<StaticServer> server;
    // One run's times, round by round.
    std::vector<double> screenshotMs;
    std::map<std::string, std::vector<double>> shownMs; // by condition
};

// What the browser is slowed to, as DevTools emulates a slower machine or
// link: its processor by a factor, its network by a latency and a
// throughput for each direction (-1: as fast as it goes).
struct Condition {
    const char *name;
    double cpu;
    double latencyMs, downloadBytesPerS, uploadBytesPerS;
};

// A fast machine on a fast link; a processor four times slower, as a
// mid-range phone's; and DevTools' "Fast 3G" (562.5 ms of latency, 1.44
// Mbit/s down and 675 kbit/s up).
const Condition kConditions[] = {
    {"unthrottled", 1, 0, -1, -1},
    {"CPU slowed 4x", 4, 0, -1, -1},
    {"Fast 3G", 1, 562.5, 180000, 84375},
};

void Emulate(Browser &browser, const Condition &condition)
{
    Call(browser, "Emulation.setCPUThrottlingRate", {{"rate", condition.cpu}});
    Call(browser, "Network.emulateNetworkConditions",
         {{"offline", false},
          {"latency", condition.latencyMs},
          {"downloadThroughput", condition.downloadBytesPerS},
          {"uploadThroughput", condition.uploadBytesPerS}});
}

// Navigates from a blank page to `page` and polls its screenshots until the
// scene is there; the milliseconds that took, or a negative number. The
// polling begins once the page's load event is seen, and a screenshot takes
// tens of milliseconds, so this also counts when the page's load event comes.
double TimeToFirstScreenshot(Browser &browser, Page &page)
{
    Navigate(browser, "about:blank", 10);
    const auto start = Clock::now();
    Navigate(browser, page.server->origin + "/" + page.files.front(), 20);
    while (Clock::now() - start < std::chrono::seconds(20))
        if (IsScene(Screenshot(browser)))
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return -1;
}

// Navigates from a blank page to `page` with the browser's screencast on,
// which sends each frame it shows: the milliseconds from the page's request
// to the first frame that shows the scene, both by the browser's clock, or
// a negative number.
double TimeToFirstShownFrame(Browser &browser, Page &page)
{
    if (!Navigate(browser, "about:blank", 10)) {
        std::fprintf(stderr, "about:blank did not load in 10 s\n");
        return -1;
    }
    Call(browser, "Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}});
    const std::string url = page.server->origin + "/" + page.files.front();
    browser.events.clear();
    Call(browser, "Page.navigate", {{"url", url}});
    double requested = -1, shown = -1;
    // Events may come seconds apart on a busy machine: each is waited for
    // until the deadline, not for a fixed while.
    const auto deadline = Deadline(20);
    for (size_t seen = 0; shown < 0 && WaitForMoreEventsUntil(browser, seen, deadline); ++seen) {
        const json &event = browser.events[seen];
        const std::string method = event.value("method", "");
        if (method == "Network.requestWillBeSent" && event["params"]["request"]["url"] == url)
            requested = event["params"]["wallTime"];
        if (method == "Page.screencastFrame" && requested >= 0 &&
            IsScene(DecodePng(Base64Decode(event["params"]["data"]))))
            shown = event["params"]["metadata"]["timestamp"];
    }
    Call(browser, "Page.stopScreencast");
    return shown < 0 ? -1 : (shown - requested) * 1000;
}

// One load of a page under a DevTools performance trace: its events, the
// time to its first complete frame, and when and on which thread the page's
// main thread began its navigation (start < 0 where none was found).
struct Trace {
    std::vector<json> events;
    double firstFrameMs = -1;
    double start = -1; // the trace's microseconds
    json pid, tid;
};

Trace TraceLoad(Browser &browser, Page &page, const std::string &label)
{
    Call(browser, "Tracing.start",
         {{"transferMode", "ReportEvents"},
          {"traceConfig",
           {{"includedCategories",
             {"devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing",
              "loading", "v8", "v8.execute", "disabled-by-default-v8.compile", "v8.wasm",
              "gpu"}}}}});
    Trace trace;
    trace.firstFrameMs = TimeToFirstScreenshot(browser, page);
    Call(browser, "Tracing.end");
    WaitForEvent(browser, "Tracing.tracingComplete", 30);
    for (const json &batch : EventsOf(browser, "Tracing.dataCollected"))
        for (const json &event : batch["params"]["value"])
            trace.events.push_back(event);
    // The whole trace too, to open in a trace viewer, where asked for.
    if (const char *dump = std::getenv("WEB_BENCH_TRACE")) {
        std::ofstream out(std::string(dump) + "-" + page.name + "-" + label + ".json");
        out << json(trace.events).dump();
    }
    const std::string url = page.server->origin + "/" + page.files.front();
    for (const json &event : trace.events)
        if (event.value("name", "") == "navigationStart" &&
            event["args"]["data"].value("documentLoaderURL", "") == url) {
            trace.start = event["ts"].get<double>();
            trace.pid = event["pid"];
            trace.tid = event["tid"];
        }
    return trace;
}

// A traced load summed up: on the page's main thread, from the navigation's
// start to the first complete frame, each kind of task with its count, its
// time and when it first began, and when each file was asked for and had
// arrived.
void PrintTrace(const Trace &trace, const Page &page, const char *condition)
{
    const std::vector<json> &events = trace.events;
    const double start = trace.start, firstFrameMs = trace.firstFrameMs;
    const json &pid = trace.pid, &tid = trace.tid;
    std::printf("\n%s, one load traced, %s: first complete frame seen at %.1f ms\n", page.name,
                condition, firstFrameMs);
    if (start < 0) {
        std::printf("(no navigation found in the trace)\n");
        return;
    }
    const double end = start + firstFrameMs * 1000;
    // The phases of a load, by the trace events that make them up.
    const std::vector<std::pair<const char *, std::vector<std::string>>> phases = {
        {"parsing the HTML", {"ParseHTML"}},
        {"running the script (all that follows in it)", {"EvaluateScript"}},
        {"compiling JavaScript",
         {"V8.CompileCode", "V8.ParseFunction", "V8.ParseProgram", "V8.CompileScript"}},
        {"compiling WebAssembly", {"wasm.SyncCompile", "wasm.CompileLazy"}},
        {"style and layout", {"UpdateLayoutTree", "Layout"}},
        {"making the WebGL context", {"GpuChannelHost::CreateViewCommandBuffer"}},
        {"waiting on the GPU process", {"CommandBufferProxyImpl::WaitForGetOffset"}},
        {"animation frame callbacks (the program's draw)", {"FireAnimationFrame"}},
    };
    struct Phase {
        int count = 0;
        double ms = 0, firstAt = -1;
    };
    std::vector<Phase> found(phases.size());
    // Layouts that a script asked for, inside its own run, before the first
    // frame: the page's own work, where the others are the browser's.
    std::vector<std::pair<double, double>> scripts;
    std::vector<double> layouts;
    std::map<std::string, std::string> urls;                // request id to URL
    std::map<std::string, std::pair<double, double>> files; // asked, arrived
    for (const json &event : events) {
        const double ts = event.value("ts", 0.0);
        if (event["pid"] != pid || ts < start || ts > end)
            continue;
        const std::string name = event.value("name", "");
        const double at = (ts - start) / 1000;
        const json data = event.contains("args") ? event["args"].value("data", json()) : json();
        if (name == "ResourceSendRequest") {
            urls[data.value("requestId", "")] = data.value("url", "");
            files[data.value("url", "")].first = at;
        }
        if (name == "ResourceFinish" && urls.count(data.value("requestId", "")))
            files[urls[data.value("requestId", "")]].second = at;
        if (event["tid"] != tid || event.value("ph", "") != "X")
            continue;
        if (name == "EvaluateScript" || name == "FunctionCall")
            scripts.emplace_back(ts, ts + event.value("dur", 0.0));
        if (name == "Layout")
            layouts.push_back(ts);
        for (size_t i = 0; i < phases.size(); ++i)
            for (const std::string &part : phases[i].second)
                if (name == part) {
                    ++found[i].count;
                    found[i].ms += event.value("dur", 0.0) / 1000;
                    if (found[i].firstAt < 0)
                        found[i].firstAt = at;
                }
    }
    std::printf("| file | asked at, ms | arrived by, ms |\n|---|---|---|\n");
    for (const auto &[file, times] : files)
        std::printf("| %s | %.1f | %.1f |\n", file.c_str(), times.first, times.second);
    std::printf("\n| on the page's main thread | count | ms | first at, ms |\n|---|---|---|---|\n");
    for (size_t i = 0; i < phases.size(); ++i)
        std::printf("| %s | %d | %.1f | %.1f |\n", phases[i].first, found[i].count, found[i].ms,
                    found[i].firstAt);
    const auto forced = std::count_if(layouts.begin(), layouts.end(), [&](double at) {
        return std::any_of(scripts.begin(), scripts.end(),
                           [&](const auto &run) { return at >= run.first && at < run.second; });
    });
    std::printf("\nlayouts forced by a script before the first frame: %td\n", forced);
}

// The kinds of work on a page's main thread, by the trace events that make
// them up. Waiting on the GPU process is the last: it is the GPU process's
// work, and on a shared machine its time is the noisiest of all.
const char *const kWorkKinds[] = {"compiling JavaScript",      "running JavaScript and its calls",
                                  "parsing the HTML",          "compiling WebAssembly",
                                  "style, layout, paint",      "the rest",
                                  "waiting on the GPU process"};
constexpr size_t kWaiting = std::size(kWorkKinds) - 1, kTheRest = kWaiting - 1;

size_t KindOf(const std::string &name)
{
    if (name.rfind("V8.", 0) == 0 &&
        (name.find("Compile") != std::string::npos || name.find("Parse") != std::string::npos))
        return 0;
    if (name == "EvaluateScript" || name == "FunctionCall" || name == "v8.run" ||
        name == "v8.callFunction")
        return 1;
    if (name == "ParseHTML")
        return 2;
    if (name.rfind("wasm.", 0) == 0)
        return 3;
    if (name == "UpdateLayoutTree" || name == "Layout" || name == "PrePaint" || name == "Paint" ||
        name == "Layerize" || name == "Commit")
        return 4;
    if (name == "CommandBufferProxyImpl::WaitForGetOffset" ||
        name == "CommandBufferProxyImpl::Initialize")
        return kWaiting;
    return kTheRest;
}

// The page's main thread's own time in a traced load, by kind, each event
// counted without the events inside it: from its navigation's start to the
// end of the first commit of a frame after its script began, which holds
// its first drawing. Empty where the trace shows no such commit.
std::vector<double> MainThreadWork(const Trace &trace)
{
    if (trace.start < 0)
        return {};
    std::vector<const json *> events;
    for (const json &event : trace.events)
        if (event["pid"] == trace.pid && event["tid"] == trace.tid &&
            event.value("ph", "") == "X" && event.value("ts", 0.0) >= trace.start)
            events.push_back(&event);
    const auto startOf = [](const json *event) { return (*event)["ts"].get<double>(); };
    const auto endOf = [&](const json *event) { return startOf(event) + event->value("dur", 0.0); };
    std::sort(events.begin(), events.end(), [&](const json *a, const json *b) {
        return startOf(a) != startOf(b) ? startOf(a) < startOf(b) : endOf(a) > endOf(b);
    });
    double script = -1, end = -1;
    for (const json *event : events) {
        const std::string name = event->value("name", "");
        if (script < 0 && name == "EvaluateScript")
            script = startOf(event);
        if (script >= 0 && name == "Commit" && startOf(event) > script) {
            end = endOf(event);
            break;
        }
    }
    if (end < 0)
        return {};
    std::vector<double> ms(std::size(kWorkKinds));
    std::vector<const json *> open; // the events that hold the one at hand
    for (const json *event : events) {
        if (startOf(event) >= end)
            break;
        while (!open.empty() && endOf(open.back()) <= startOf(event))
            open.pop_back();
        const double dur = (std::min(endOf(event), end) - startOf(event)) / 1000;
        ms[KindOf(event->value("name", ""))] += dur;
        if (!open.empty())
            ms[KindOf(open.back()->value("name", ""))] -= dur;
        open.push_back(event);
    }
    return ms;
}

std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// Bytes of the files, raw and compressed with gzip at its best.
std::pair<size_t, size_t> Sizes(const Page &page)
{
    size_t raw = 0, gzipped = 0;
    for (const std::string &file : page.files) {
        const std::string bytes = ReadFile(std::filesystem::path(page.folder) / file);
        z_stream stream = {};
        deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, bytes.size()), '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        raw += bytes.size();
        gzipped += stream.total_out;
        deflateEnd(&stream);
    }
    return {raw, gzipped};
}

// The floor's page, in a folder of its own: its template with the web
// build's own module in it.
std::string MakeTheFloor()
{
    std::string page = ReadFile(std::filesystem::path(REFERENCE_FOLDER) / "floor_reference.html");
    const std::string module =
        Base64Encode(ReadFile(std::filesystem::path(WEB_BUILD) / "Tarvelo3.wasm"));
    const size_t marker = page.find("@MODULE@");
    if (module.empty() || marker == std::string::npos)
        return "";
    page.replace(marker, 8, module);
    const std::string folder = NewFolder("floor");
    std::ofstream(std::filesystem::path(folder) / "floor_reference.html") << page;
    return folder;
}

std::string LoadAverage()
{
    std::string load = ReadFile("/proc/loadavg");
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// Per round, `page`'s time less the hand page's, in one condition.
std::vector<double> Differences(const std::vector<double> &page, const std::vector<double> &hand)
{
    std::vector<double> differences;
    for (size_t i = 0; i < page.size() && i < hand.size(); ++i)
        differences.push_back(page[i] - hand[i]);
    return differences;
}

// The pages, in the order `pages` holds them.
enum { kTarvelo3, kFloor, kByHand };

// A browser at 450 x 450 that never serves a page from its cache; null if it
// did not start.
std::unique_ptr<Browser> StartUncachedBrowser()
{
    auto browser = StartBrowser(450, 450);
    if (browser->session.empty())
        return nullptr;
    Call(*browser, "Network.setCacheDisabled", {{"cacheDisabled", true}});
    return browser;
}

// One run in a browser of its own: a round unrecorded to warm up, then the
// rounds; in each, every condition, and in each condition every page, in a
// new order each round. The first screenshot is timed unthrottled only.
bool Run(std::vector<Page> &pages, const std::vector<const Condition *> &conditions, int rounds)
{
    auto browser = StartUncachedBrowser();
    if (!browser)
        return false;
    for (Page &page : pages) {
        page.screenshotMs.clear();
        page.shownMs.clear();
    }
    for (int round = -1; round < rounds; ++round) {
        for (const Condition *condition : conditions) {
            Emulate(*browser, *condition);
            for (size_t i = 0; i < pages.size(); ++i) {
                Page &page = pages[(i + static_cast<size_t>(round + 1)) % pages.size()];
                const double shown = TimeToFirstShownFrame(*browser, page);
                const bool fast = condition == &kConditions[0];
                const double screenshot = fast ? TimeToFirstScreenshot(*browser, page) : 0;
                if (shown < 0 || screenshot < 0) {
                    std::fprintf(stderr, "%s, %s: no complete frame in 20 s; shown: %s\n",
                                 page.name, condition->name,
                                 SaveFailedPicture(Screenshot(*browser)).c_str());
                    for (const std::string &line : ConsoleAndErrors(*browser))
                        std::fprintf(stderr, "  the page said: %s\n", line.c_str());
                    return false;
                }
                if (round >= 0) {
                    page.shownMs[condition->name].push_back(shown);
                    if (fast)
                        page.screenshotMs.push_back(screenshot);
                }
            }
        }
    }
    return true;
}

// Per run and condition: the hand page's time, and each other page's
// median difference from it, round by round, with the differences' middle
// half, and the ratio that makes to the hand page's median.
struct Spread {
    double median, lowerQuartile, upperQuartile;
};
struct Paired {
    double handMs;
    Spread pageLessHand, floorLessHand, pageLessFloor;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
    };
    return {Summarise(values).median, at(0.25), at(0.75)};
}

Paired Pair(const std::vector<Page> &pages, const std::string &condition)
{
    const std::vector<double> &page = pages[kTarvelo3].shownMs.at(condition);
    const std::vector<double> &floor = pages[kFloor].shownMs.at(condition);
    const std::vector<double> &hand = pages[kByHand].shownMs.at(condition);
    return {Summarise(hand).median, SpreadOf(Differences(page, hand)),
            SpreadOf(Differences(floor, hand)), SpreadOf(Differences(page, floor))};
}

// "+12.3 [+8.0 .. +15.1]", and the ratio it makes to `ofMs`, where given.
std::string DifferenceCell(const Spread &spread, double ofMs = 0)
{
    char text[96];
    int n = std::snprintf(text, sizeof text, "%+.1f [%+.1f .. %+.1f]", spread.median,
                          spread.lowerQuartile, spread.upperQuartile);
    if (ofMs > 0)
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%.2f)",
                      (ofMs + spread.median) / ofMs);
    return text;
}

// The main thread's own work to the first frame, by kind: each page's median
// over `loads` traced loads, unthrottled, the pages in a new order each
// time; and each page's total but the waiting, less the floor's in the same
// round, with the middle half of those differences.
void PrintWork(Browser &browser, std::vector<Page> &pages, int loads)
{
    Emulate(browser, kConditions[0]);
    // By page and load: the time of each kind, or nothing where the trace
    // showed no frame.
    std::vector<std::vector<std::vector<double>>> work(pages.size(),
                                                       std::vector<std::vector<double>>(loads));
    for (int load = 0; load < loads; ++load)
        for (size_t i = 0; i < pages.size(); ++i) {
            const size_t at = (i + static_cast<size_t>(load)) % pages.size();
            work[at][load] =
                MainThreadWork(TraceLoad(browser, pages[at], "work-" + std::to_string(load + 1)));
        }
    const auto allButWaiting = [](const std::vector<double> &ms) {
        double sum = 0;
        for (size_t kind = 0; kind < kWaiting; ++kind)
            sum += ms[kind];
        return sum;
    };
    std::printf("\nThe main thread's own work to the first frame, unthrottled, in ms: the median "
                "of %d traced loads of each page\n\n| page | all but the waiting |",
                loads);
    for (const char *kind : kWorkKinds)
        std::printf(" %s |", kind);
    std::printf("\n|---|---|");
    for (size_t kind = 0; kind < std::size(kWorkKinds); ++kind)
        std::printf("---|");
    std::printf("\n");
    for (size_t page = 0; page < pages.size(); ++page) {
        std::vector<std::vector<double>> byKind(std::size(kWorkKinds) + 1);
        for (const std::vector<double> &ms : work[page])
            if (!ms.empty()) {
                byKind[0].push_back(allButWaiting(ms));
                for (size_t kind = 0; kind < ms.size(); ++kind)
                    byKind[kind + 1].push_back(ms[kind]);
            }
        std::printf("| %s |", pages[page].name);
        for (const std::vector<double> &each : byKind)
            std::printf(each.empty() ? " — |" : " %.2f |",
                        each.empty() ? 0 : Summarise(each).median);
        std::printf("\n");
    }
    std::printf("\nAll but the waiting, less the floor's in the same round: the median, with its "
                "middle half\n\n");
    for (const size_t page : {kTarvelo3, kByHand}) {
        std::vector<double> differences;
        for (int load = 0; load < loads; ++load)
            if (!work[page][load].empty() && !work[kFloor][load].empty())
                differences.push_back(allButWaiting(work[page][load]) -
                                      allButWaiting(work[kFloor][load]));
        std::printf("- %s: %s\n", pages[page].name,
                    differences.empty() ? "no pair of loads traced"
                                        : DifferenceCell(SpreadOf(differences)).c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<const Condition *> conditions;
    for (const Condition &condition : kConditions)
        if (argc < 4 || condition.name == std::string(argv[3]))
            conditions.push_back(&condition);
    if (conditions.empty()) {
        std::fprintf(stderr, "no condition is named \"%s\"; they are:\n", argv[3]);
        for (const Condition &condition : kConditions)
            std::fprintf(stderr, "  %s\n", condition.name);
        return 2;
    }
    const std::string floor = MakeTheFloor();
    if (floor.empty()) {
        std::fprintf(stderr, "could not make the floor's page from %s/Tarvelo3.wasm\n", WEB_BUILD);
        return 1;
    }
    std::vector<Page> pages;
    pages.push_back({"Tarvelo3", WEB_BUILD, {"Tarvelo3.html"}, {}, {}, {}});
    pages.push_back({"the floor", floor, {"floor_reference.html"}, {}, {}, {}});
    pages.push_back({"WebGL by hand", REFERENCE_FOLDER, {"webgl_reference.html"}, {}, {}, {}});
    for (Page &page : pages)
        if ((page.server = StartStaticServer(page.folder))->origin.empty())
            return 1;

    std::printf(
        "The page's first frame, and its own work to it, against the same scene drawn on "
        "WebGL by hand and the program's module run by the thinnest loader (the floor)\n\n");
    std::printf("| page | size, KiB | gzipped, KiB |\n|---|---|---|\n");
    for (const Page &page : pages) {
        const auto [raw, gzipped] = Sizes(page);
        std::printf("| %s | %.2f | %.2f |\n", page.name, raw / 1024.0, gzipped / 1024.0);
    }

    // Each run's figures, then all runs side by side.
    std::map<std::string, std::vector<Paired>> paired; // by condition
    for (int run = 1; run <= runs; ++run) {
        const std::string loadBefore = LoadAverage();
        if (!Run(pages, conditions, rounds))
            return 1;
        std::printf("\nRun %d of %d: %d rounds, interleaved; load average %s before, %s after\n\n",
                    run, runs, rounds, loadBefore.c_str(), LoadAverage().c_str());
        // A row of each page's times, the hand page's first.
        const auto row = [&](const char *name, auto times) {
            std::printf("| %s |", name);
            for (const size_t page : {kByHand, kTarvelo3, kFloor})
                std::printf(" %s |", Cell(times(pages[page]), "%.1f [%.1f .. %.1f]").c_str());
            std::printf("\n");
        };
        std::printf("| condition | WebGL by hand, ms | Tarvelo3, ms | the floor, ms |\n"
                    "|---|---|---|---|\n");
        for (const Condition *condition : conditions)
            row(condition->name, [&](Page &page) { return page.shownMs[condition->name]; });
        if (conditions.front() == &kConditions[0])
            row("first screenshot, unthrottled", [](Page &page) { return page.screenshotMs; });
        for (const Condition *condition : conditions)
            paired[condition->name].push_back(Pair(pages, condition->name));
    }

    std::printf("\nFirst complete frame shown: the median of the differences, round by round, "
                "with their middle half, and (the ratio to the hand page's median)\n");
    for (const Condition *condition : conditions) {
        std::printf(
            "\n%s:\n\n| run | WebGL by hand, ms | Tarvelo3 − by hand, ms | the floor − by hand, "
            "ms | Tarvelo3 − the floor, ms |\n|---|---|---|---|---|\n",
            condition->name);
        int run = 0;
        for (const Paired &each : paired[condition->name])
            std::printf("| %d | %.1f | %s | %s | %s |\n", ++run, each.handMs,
                        DifferenceCell(each.pageLessHand, each.handMs).c_str(),
                        DifferenceCell(each.floorLessHand, each.handMs).c_str(),
                        DifferenceCell(each.pageLessFloor).c_str());
    }

    // The pages' work, then a load of each page traced, unthrottled and with
    // the processor slowed, after one load of each untraced, as the runs'
    // first round is, so that none is traced in a browser that is still
    // starting.
    auto browser = StartUncachedBrowser();
    if (!browser)
        return 1;
    for (Page &page : pages)
        TimeToFirstScreenshot(*browser, page);
    if (conditions.front() == &kConditions[0])
        PrintWork(*browser, pages, rounds);
    for (const Condition *condition : {&kConditions[0], &kConditions[1]}) {
        if (std::find(conditions.begin(), conditions.end(), condition) == conditions.end())
            continue;
        Emulate(*browser, *condition);
        for (Page &page : pages)
            PrintTrace(TraceLoad(*browser, page, condition->name), page, condition->name);
    }
    return 0;
}
