// SPDX-License-Identifier: MIT
// Benchmark of the web page: the time from navigating to it to its first
// complete frame in headless Chromium, against a hand-written WebGL page
// that draws the same scene with no toolkit and no emulation, interleaved
// over many rounds in one browser with its cache off; and the size of what
// each page loads, raw and gzipped. It measures and prints; it never fails on
// a figure.
//
// The first complete frame, every line of the scene checked, is timed as
// the browser showed it, from its screencast, which sends each frame it
// shows with its time: on a fast machine and link, with the processor slowed
// four times, and on a "Fast 3G" link, as DevTools emulates them. Unslowed,
// it is also timed as the first screenshot that shows it, which can only be
// taken once the page's load event is seen, and so also counts how long that
// takes.
//
//   web_bench [ROUNDS [CONDITION]]     (default 20 rounds, every condition)
//
// CONDITION is one condition's name, such as "CPU slowed 4x", to time that
// one alone.
//
// WEB_BENCH_TRACE=PREFIX also saves each traced load as PREFIX-PAGE.json.
#include "browser.h"
#include "summary.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace harness;

namespace {

struct Page {
    const char *name;
    std::string folder;
    std::vector<std::string> files; // the page first
    std::unique_ptr<StaticServer> server;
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

// One load of `page` under a DevTools performance trace, summed up: on the
// page's main thread, from the navigation's start to the first complete
// frame, each kind of task with its count, its time and when it first began,
// and when each file was asked for and had arrived.
void PrintTrace(Browser &browser, Page &page, const char *condition)
{
    Call(browser, "Tracing.start",
         {{"transferMode", "ReportEvents"},
          {"traceConfig",
           {{"includedCategories",
             {"devtools.timeline", "disabled-by-default-devtools.timeline", "blink.user_timing",
              "loading", "v8", "v8.execute", "disabled-by-default-v8.compile", "v8.wasm",
              "gpu"}}}}});
    const double firstFrameMs = TimeToFirstScreenshot(browser, page);
    Call(browser, "Tracing.end");
    WaitForEvent(browser, "Tracing.tracingComplete", 30);
    std::vector<json> events;
    for (const json &batch : EventsOf(browser, "Tracing.dataCollected"))
        for (const json &event : batch["params"]["value"])
            events.push_back(event);

    // The whole trace too, to open in a trace viewer, where asked for.
    if (const char *dump = std::getenv("WEB_BENCH_TRACE")) {
        std::ofstream out(std::string(dump) + "-" + page.name + "-" + condition + ".json");
        out << json(events).dump();
    }
    // The page's main thread is the one where its navigation started.
    const std::string url = page.server->origin + "/" + page.files.front();
    double start = -1;
    json pid, tid;
    for (const json &event : events)
        if (event.value("name", "") == "navigationStart" &&
            event["args"]["data"].value("documentLoaderURL", "") == url) {
            start = event["ts"].get<double>();
            pid = event["pid"];
            tid = event["tid"];
        }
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
}

// Bytes of the files, raw and compressed with gzip at its best.
std::pair<size_t, size_t> Sizes(const Page &page)
{
    size_t raw = 0, gzipped = 0;
    for (const std::string &file : page.files) {
        std::ifstream in(std::filesystem::path(page.folder) / file, std::ios::binary);
        std::stringstream data;
        data << in.rdbuf();
        const std::string bytes = data.str();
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

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<const Condition *> conditions;
    for (const Condition &condition : kConditions)
        if (argc < 3 || condition.name == std::string(argv[2]))
            conditions.push_back(&condition);
    if (conditions.empty()) {
        std::fprintf(stderr, "no condition is named \"%s\"; they are:\n", argv[2]);
        for (const Condition &condition : kConditions)
            std::fprintf(stderr, "  %s\n", condition.name);
        return 2;
    }
    const Condition &unthrottled = kConditions[0];
    const bool timesScreenshots = conditions.front() == &unthrottled;
    Page pages[] = {
        {"Tarvelo3", WEB_BUILD, {"Tarvelo3.html"}, {}, {}, {}},
        {"WebGL by hand", REFERENCE_FOLDER, {"webgl_reference.html"}, {}, {}, {}},
    };
    for (Page &page : pages)
        if ((page.server = StartStaticServer(page.folder))->origin.empty())
            return 1;
    auto browser = StartBrowser(450, 450);
    if (browser->session.empty())
        return 1;
    Call(*browser, "Network.setCacheDisabled", {{"cacheDisabled", true}});

    // One round unrecorded to warm up, then the rounds: in each, every
    // condition, and in each condition both pages, in turn first. The first
    // screenshot is timed unthrottled only.
    for (int round = -1; round < rounds; ++round) {
        for (const Condition *each : conditions) {
            const Condition &condition = *each;
            Emulate(*browser, condition);
            for (size_t i = 0; i < 2; ++i) {
                Page &page = pages[(i + static_cast<size_t>(round + 1)) % 2];
                const double shown = TimeToFirstShownFrame(*browser, page);
                const bool fast = &condition == &unthrottled;
                const double screenshot = fast ? TimeToFirstScreenshot(*browser, page) : 0;
                if (shown < 0 || screenshot < 0) {
                    std::fprintf(stderr, "%s, %s: no complete frame in 20 s\n", page.name,
                                 condition.name);
                    return 1;
                }
                if (round >= 0) {
                    page.shownMs[condition.name].push_back(shown);
                    if (fast)
                        page.screenshotMs.push_back(screenshot);
                }
            }
        }
    }
    Emulate(*browser, unthrottled);

    std::printf("%d rounds, interleaved; median [min .. max]\n\n", rounds);
    if (timesScreenshots) {
        std::printf("| page | navigation to first frame shown, ms | to first screenshot of it, ms "
                    "| size, KiB | gzipped, KiB |\n|---|---|---|---|---|\n");
        for (Page &page : pages) {
            const auto [raw, gzipped] = Sizes(page);
            std::printf("| %s | %s | %s | %.1f | %.1f |\n", page.name,
                        Cell(page.shownMs[kConditions[0].name], "%.1f [%.1f .. %.1f]").c_str(),
                        Cell(page.screenshotMs, "%.1f [%.1f .. %.1f]").c_str(), raw / 1024.0,
                        gzipped / 1024.0);
        }
        std::printf("\nTarvelo3 / WebGL by hand: first screenshot of the frame %.2f\n\n",
                    Summarise(pages[0].screenshotMs).median /
                        Summarise(pages[1].screenshotMs).median);
    }
    // The first complete frame shown (every line of the scene checked), in
    // each condition.
    std::printf("| condition | Tarvelo3, ms | WebGL by hand, ms | Tarvelo3 / by hand |\n"
                "|---|---|---|---|\n");
    for (const Condition *each : conditions) {
        const Condition &condition = *each;
        const std::vector<double> &ours = pages[0].shownMs[condition.name];
        const std::vector<double> &hand = pages[1].shownMs[condition.name];
        std::printf("| %s | %s | %s | %.2f |\n", condition.name,
                    Cell(ours, "%.1f [%.1f .. %.1f]").c_str(),
                    Cell(hand, "%.1f [%.1f .. %.1f]").c_str(),
                    Summarise(ours).median / Summarise(hand).median);
    }
    // A load of each page traced, unthrottled and with the processor slowed.
    for (const Condition *condition : {&kConditions[0], &kConditions[1]}) {
        if (std::find(conditions.begin(), conditions.end(), condition) == conditions.end())
            continue;
        Emulate(*browser, *condition);
        for (Page &page : pages)
            PrintTrace(*browser, page, condition->name);
    }
    Emulate(*browser, unthrottled);
    return 0;
}
