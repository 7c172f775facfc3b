// SPDX-License-Identifier: MIT
// Benchmark of the web page: the time from navigating to it to its first
// complete frame in headless Chromium, against a hand-written WebGL page
// that draws the same scene with no toolkit and no emulation, interleaved
// over many rounds in one browser with its cache off; and the size of what
// each page loads, raw and gzipped. It measures and prints; it never fails on
// a figure.
//
//   web_bench [ROUNDS]     (default 20)
#include "browser.h"
#include "summary.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace harness;

namespace {

struct Page {
    const char *name;
    std::string folder;
    std::vector<std::string> files; // the page first
    std::unique_ptr<StaticServer> server;
    std::vector<double> frameMs;
};

bool IsScene(const Image &image)
{
    return image.width == 450 && image.height == 450 && SceneFaults(image).empty();
}

// Navigates from a blank page to `page` and polls its screenshots until the
// scene is there; the milliseconds that took, or a negative number.
double TimeToFirstFrame(Browser &browser, Page &page)
{
    Navigate(browser, "about:blank", 10);
    const auto start = Clock::now();
    Navigate(browser, page.server->origin + "/" + page.files.front(), 20);
    while (Clock::now() - start < std::chrono::seconds(20))
        if (IsScene(Screenshot(browser)))
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return -1;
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
    Page pages[] = {
        {"Tarvelo3", WEB_BUILD, {"Tarvelo3.html", "Tarvelo3.js"}, {}, {}},
        {"WebGL by hand", REFERENCE_FOLDER, {"webgl_reference.html"}, {}, {}},
    };
    for (Page &page : pages)
        if ((page.server = StartStaticServer(page.folder))->origin.empty())
            return 1;
    auto browser = StartBrowser(450, 450);
    if (browser->session.empty())
        return 1;
    Call(*browser, "Network.setCacheDisabled", {{"cacheDisabled", true}});

    // One round unrecorded to warm up, then the rounds, in turn first.
    for (int round = -1; round < rounds; ++round) {
        for (size_t i = 0; i < 2; ++i) {
            Page &page = pages[(i + static_cast<size_t>(round + 1)) % 2];
            const double ms = TimeToFirstFrame(*browser, page);
            if (ms < 0) {
                std::fprintf(stderr, "%s: no complete frame in 20 s\n", page.name);
                return 1;
            }
            if (round >= 0)
                page.frameMs.push_back(ms);
        }
    }

    std::printf("%d rounds, interleaved; median [min .. max]\n\n", rounds);
    std::printf("| page | navigation to first frame, ms | size, KiB | gzipped, KiB |\n"
                "|---|---|---|---|\n");
    for (const Page &page : pages) {
        const auto [raw, gzipped] = Sizes(page);
        std::printf("| %s | %s | %.1f | %.1f |\n", page.name,
                    Cell(page.frameMs, "%.1f [%.1f .. %.1f]").c_str(), raw / 1024.0,
                    gzipped / 1024.0);
    }
    std::printf("\nTarvelo3 / WebGL by hand, first frame: %.2f\n",
                Summarise(pages[0].frameMs).median / Summarise(pages[1].frameMs).median);
    return 0;
}
