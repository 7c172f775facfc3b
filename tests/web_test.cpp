// SPDX-License-Identifier: MIT
// The web build, Tarvelo3.html, in a real headless Chromium with WebGL on
// the CPU: served from 127.0.0.1 under a strict Content-Security-Policy, and
// opened from its file. Its title and icon, its picture at every size and
// density, its keys and mouse, the end on Escape, what it loads, and what it
// says where it cannot run.
#include "browser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>

using namespace harness;

namespace {

const std::string kPage = "Tarvelo3.html";

json ExitStatus(Browser &browser)
{
    return Evaluate(browser, "document.body.dataset.exitStatus ?? null");
}

// What the GL emulation says on the console at every start, whatever the
// build's settings.
const std::vector<std::string> kEmulationNotices = {
    "console.warning: \"WARNING: using emscripten GL emulation. This is a collection of limited "
    "workarounds, do not expect it to work.\"",
    "console.warning: \"WARNING: using emscripten GL immediate mode emulation. This is very "
    "limited in what it supports\""};

// Fails the test for any error the page reported or left uncaught.
void ExpectNoError(const Browser &browser)
{
    for (const std::string &line : ConsoleAndErrors(browser))
        if (line.rfind("console.warning: ", 0) != 0)
            ADD_FAILURE() << "the page said: " << line;
}

// The web build served with `policy` as its Content-Security-Policy, or with
// none if it is empty.
std::unique_ptr<StaticServer> ServeThePage(const std::string &policy = kStrictPolicy)
{
    return StartStaticServer(
        WEB_BUILD, policy.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>{"Content-Security-Policy: " + policy});
}

// The page's size in device pixels, as the browser rounds a box at the
// page's corner.
int DevicePixels(int cssPixels, double ratio)
{
    return static_cast<int>(std::lround(cssPixels * ratio));
}

// The page served under the strict policy in a fresh browser, showing its
// first frame at 450 x 450.
class Page : public ::testing::Test {
protected:
    std::unique_ptr<StaticServer> server;
    std::unique_ptr<Browser> browser;
    Image firstFrame;

    void SetUp() override
    {
        server = ServeThePage();
        ASSERT_FALSE(server->origin.empty());
        browser = StartBrowser(450, 450);
        ASSERT_FALSE(browser->session.empty());
        ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage)) << "the page never loaded";
        const std::vector<std::string> faults =
            WaitForPageScene(*browser, 450, 450, 30, &firstFrame);
        ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
    }
    void TearDown() override
    {
        if (browser)
            ExpectNoError(*browser);
    }
};

TEST_F(Page, IsTitledAndLoadsOnlyItsScriptFromItsOwnServer)
{
    EXPECT_EQ(Evaluate(*browser, "document.title"), "Tarvelo3");
    // Nothing on the console, and no word from the browser, but the notices
    // that the emulation prints unasked.
    EXPECT_EQ(ConsoleAndErrors(*browser), kEmulationNotices);
    std::vector<std::string> fetched;
    for (const json &request : EventsOf(*browser, "Network.requestWillBeSent")) {
        const std::string url = request["params"]["request"]["url"];
        if (url.rfind("data:", 0) != 0)
            fetched.push_back(url);
    }
    EXPECT_EQ(fetched, (std::vector<std::string>{server->origin + "/" + kPage,
                                                 server->origin + "/Tarvelo3.js"}));
    std::uintmax_t size = 0;
    for (const char *file : {"Tarvelo3.html", "Tarvelo3.js"})
        size += std::filesystem::file_size(std::filesystem::path(WEB_BUILD) / file);
    EXPECT_LT(size, 250u * 1000) << "bytes of page and script";
}

TEST_F(Page, ItsIconsAreTheProjectsIcon)
{
    const json icons =
        Evaluate(*browser, "[...document.querySelectorAll('link[rel=icon][type=\"image/png\"]')]"
                           ".map(link => [link.sizes.value, link.href])");
    ASSERT_EQ(icons.size(), 2u);
    for (const json &icon : icons) {
        const int size = std::atoi(icon[0].get<std::string>().c_str());
        const std::string href = icon[1];
        const Image shown = DecodePng(Base64Decode(href.substr(href.find(',') + 1)));
        Image drawn = ReadPng(IconPng(size, ""));
        for (uint32_t &pixel : drawn.pixels)
            pixel &= 0xFFFFFF;
        EXPECT_TRUE(shown == drawn) << size << " px";
    }
    EXPECT_EQ(Evaluate(*browser, "document.querySelector('link[rel=icon][sizes=any]').type"),
              "image/svg+xml");
}

TEST_F(Page, PictureKeepsItsProportionsAsThePageIsResized)
{
    const int sizes[][2] = {{900, 450}, {450, 900}, {600, 400}, {451, 449},
                            {451, 450}, {450, 451}, {450, 450}};
    for (const auto &size : sizes) {
        ResizePage(*browser, size[0], size[1]);
        const std::vector<std::string> faults = WaitForPageScene(*browser, size[0], size[1]);
        EXPECT_TRUE(faults.empty()) << size[0] << " x " << size[1] << ":" << Describe(faults);
        // The canvas is the page's whole size, and the program was told so.
        EXPECT_EQ(Evaluate(*browser, "document.getElementById('canvas').width"), size[0]);
    }
    EXPECT_TRUE(Screenshot(*browser) == firstFrame) << "back at 450 x 450";
}

// Each line one device pixel of black at every density, as on a desktop
// window of that many pixels; each step changes the density, the size or
// both of the same page. A browser window measures whole device pixels, so
// each size here does too at its ratio.
TEST_F(Page, IsSharpAtEveryDensity)
{
    const struct {
        int width, height;
        double ratio;
    } pages[] = {{450, 450, 2},    {448, 448, 1.25}, {450, 450, 1.5},  {450, 450, 3},
                 {640, 360, 1.5},  {360, 640, 2},    {452, 444, 1.25}, {300, 500, 3},
                 {700, 300, 1.25}, {451, 449, 2},    {450, 450, 1}};
    for (const auto &page : pages) {
        ResizePage(*browser, page.width, page.height, page.ratio);
        const int width = DevicePixels(page.width, page.ratio);
        const int height = DevicePixels(page.height, page.ratio);
        const std::vector<std::string> faults = WaitForPageScene(*browser, width, height);
        EXPECT_TRUE(faults.empty()) << page.width << " x " << page.height << " at " << page.ratio
                                    << ":" << Describe(faults);
        EXPECT_EQ(Evaluate(*browser, "[canvas.width, canvas.height]"), json({width, height}));
    }
    EXPECT_TRUE(Screenshot(*browser) == firstFrame) << "back at 450 x 450, one to one";
}

TEST_F(Page, OtherKeysAndTheMouseChangeNothing)
{
    const struct {
        const char *key, *code;
        int keyCode;
    } keys[] = {{"a", "KeyA", 65},
                {"Z", "KeyZ", 90},
                {"5", "Digit5", 53},
                {" ", "Space", 32},
                {"Enter", "Enter", 13},
                {"Tab", "Tab", 9},
                {"Backspace", "Backspace", 8},
                {"Delete", "Delete", 46},
                {"ArrowLeft", "ArrowLeft", 37},
                {"F1", "F1", 112},
                {"Home", "Home", 36},
                {"PageDown", "PageDown", 34}};
    for (const auto &key : keys)
        PressKeyIn(*browser, key.key, key.code, key.keyCode);
    for (const char *button : {"left", "middle", "right"}) {
        MouseIn(*browser, "mousePressed", 200, 200, button);
        MouseIn(*browser, "mouseReleased", 200, 200, button);
    }
    for (int x = 0; x < 450; x += 30)
        MouseIn(*browser, "mouseMoved", x, x);
    EXPECT_EQ(ExitStatus(*browser), nullptr) << "it ended";
    EXPECT_TRUE(Screenshot(*browser) == firstFrame);
}

TEST_F(Page, EscapeEndsWithStatusZeroAndSaysSo)
{
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(ExitStatus(*browser), "0");
    EXPECT_EQ(Evaluate(*browser, "document.getElementById('ended').innerText"),
              "Tarvelo3 has ended\n\nReload the page to start it again.");
    // Nothing of the program runs any more: neither a key nor a new size.
    PressKeyIn(*browser, "Escape", "Escape", 27);
    PressKeyIn(*browser, "a", "KeyA", 65);
    ResizePage(*browser, 600, 400, 2);
    EXPECT_EQ(ExitStatus(*browser), "0");
    EXPECT_EQ(Evaluate(*browser, "canvas.width"), 450);
}

// The page opened straight from its file, as a double click opens it, on a
// screen of 1.5 device pixels per CSS pixel.
TEST(PageFromItsFile, ShowsTheSceneAtTheScreensDensity)
{
    auto browser = StartBrowser(600, 400, 0, {"--force-device-scale-factor=1.5"});
    ASSERT_FALSE(browser->session.empty());
    ASSERT_TRUE(Navigate(*browser, FileUrl(std::string(WEB_BUILD) + "/" + kPage)));
    const std::vector<std::string> faults = WaitForPageScene(*browser, 900, 600, 30);
    EXPECT_TRUE(faults.empty()) << Describe(faults);
    EXPECT_EQ(ConsoleAndErrors(*browser), kEmulationNotices);
}

// With JavaScript off, the page says that it needs it, and shows nothing
// of the program.
TEST(PageWithoutJavaScript, SaysThatItNeedsIt)
{
    auto browser = StartBrowser(450, 450);
    ASSERT_FALSE(browser->session.empty());
    Call(*browser, "Emulation.setScriptExecutionDisabled", {{"value", true}});
    ASSERT_TRUE(Navigate(*browser, FileUrl(std::string(WEB_BUILD) + "/" + kPage)));
    // Without scripting, what <noscript> holds is the page's own elements.
    const json root = Call(*browser, "DOM.getDocument")["root"];
    const json found = Call(*browser, "DOM.querySelectorAll",
                            {{"nodeId", root["nodeId"]}, {"selector", "noscript p"}});
    ASSERT_EQ(found["nodeIds"].size(), 2u);
    const std::string said =
        Call(*browser, "DOM.getOuterHTML", {{"nodeId", found["nodeIds"][1]}})["outerHTML"];
    EXPECT_EQ(said, "<p>Tarvelo3 needs JavaScript, and this browser has it turned off.</p>");
    const Image shown = Screenshot(*browser);
    ASSERT_EQ(shown.width, 450);
    int dark = 0;
    for (uint32_t pixel : shown.pixels) {
        EXPECT_NE(pixel, kGreen) << "the scene is shown";
        dark += pixel == kBlack;
        if (pixel == kGreen)
            break;
    }
    EXPECT_GT(dark, 100) << "no text is shown";
}

// Firefox, in a window of its own on an X server, where it has WebGL on
// Mesa: the page from its file and served under the strict policy.
class PageInFirefox : public ::testing::TestWithParam<bool> {};

TEST_P(PageInFirefox, ShowsTheScene)
{
    const bool served = GetParam();
    auto server = ServeThePage();
    ASSERT_FALSE(server->origin.empty());
    auto x = StartServer();
    ASSERT_TRUE(x->conn);
    const std::string url =
        served ? server->origin + "/" + kPage : FileUrl(std::string(WEB_BUILD) + "/" + kPage);
    auto firefox = StartFirefox(*x, url);
    const Window window = FirefoxWindow(*x, "Tarvelo3 ", 60);
    ASSERT_NE(window, 0u) << "no Firefox window titled Tarvelo3: " << ReadStderr(*firefox->program);
    const Geometry geometry = WindowGeometry(x->conn, window);
    const std::vector<std::string> faults =
        WaitForScene(x->conn, window, geometry.width, geometry.height, 30);
    EXPECT_TRUE(faults.empty()) << geometry.width << " x " << geometry.height << ":"
                                << Describe(faults);
}

INSTANTIATE_TEST_SUITE_P(, PageInFirefox, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Served" : "FromItsFile");
                         });

// Where it cannot run, the page says why, in its own words or the browser's,
// ends with status 1 as the desktop program does, and leaves nothing
// uncaught and nothing running.
struct CannotRun {
    const char *name;
    std::vector<std::string> browserFlags;
    std::string policy; // sent by the server, if any
    std::string reason; // how the page's reason begins
};

void PrintTo(const CannotRun &situation, std::ostream *out)
{
    *out << situation.name;
}

class PageThatCannotRun : public ::testing::TestWithParam<CannotRun> {};

TEST_P(PageThatCannotRun, SaysWhyAndEndsWithStatusOne)
{
    const CannotRun &situation = GetParam();
    auto server = ServeThePage(situation.policy);
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(450, 450, 1, situation.browserFlags);
    ASSERT_FALSE(browser->session.empty());
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    const auto deadline = Deadline(20);
    while (ExitStatus(*browser).is_null() && Clock::now() < deadline)
        Pause(50);
    EXPECT_EQ(ExitStatus(*browser), "1");
    EXPECT_EQ(Evaluate(*browser, "document.getElementById('failed').hidden"), false);
    EXPECT_EQ(Evaluate(*browser, "document.getElementById('ended').hidden"), true);
    EXPECT_EQ(Evaluate(*browser, "canvas.hidden"), true);
    const json reason = Evaluate(*browser, "document.getElementById('reason').textContent");
    EXPECT_EQ(reason.get<std::string>().rfind(situation.reason, 0), 0u) << reason;
    for (const json &event : EventsOf(*browser, "Runtime.exceptionThrown"))
        ADD_FAILURE() << "uncaught: " << event["params"]["exceptionDetails"].dump();
    // Escape after it changes nothing.
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(ExitStatus(*browser), "1");
}

INSTANTIATE_TEST_SUITE_P(
    , PageThatCannotRun,
    ::testing::Values(
        CannotRun{"WithoutWebGL",
                  {"--disable-3d-apis"},
                  "",
                  "Tarvelo3 needs WebGL, and this browser has it turned off or lacks it."},
        // A browser whose JavaScript runs without its compiler, as in
        // locked-down modes, has no WebAssembly.
        CannotRun{"WithoutWebAssembly",
                  {"--js-flags=--jitless"},
                  "",
                  "Tarvelo3 needs WebAssembly, and this browser has it turned off or lacks it."},
        CannotRun{"WhereItsServerForbidsWebAssembly",
                  {},
                  "default-src 'none'; script-src 'self'",
                  "Tarvelo3 could not start: WebAssembly.Module(): "}),
    [](const ::testing::TestParamInfo<CannotRun> &info) { return std::string(info.param.name); });

} // namespace
