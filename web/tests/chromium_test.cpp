// SPDX-License-Identifier: MIT
// The web build, Tarvelo3.html, in a real headless Chromium with WebGL on
// the CPU, driven through DevTools: served from 127.0.0.1 under a strict
// Content-Security-Policy, and opened from its file. Its title and icon, its
// picture at every size and density, in every frame of a resize and in
// print, its keys, mouse and touches, the end on Escape, a lost WebGL
// context, what a screen reader is told, what it loads, and what it says
// where it cannot run. (Firefox's tests are firefox_test.cpp.)
#include "browser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>

using namespace harness;
using namespace std::string_literals;

namespace {

// Whether `text`, a string, begins with `start`, saying both where not.
::testing::AssertionResult BeginsWith(const json &text, const std::string &start)
{
    if (!text.is_string())
        return ::testing::AssertionFailure() << "not a text but " << text.dump();
    const std::string &whole = text.get_ref<const std::string &>();
    if (whole.compare(0, start.size(), start) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << whole << "\" does not begin with \"" << start << "\" (not found there)";
}

json ExitStatus(Browser &browser)
{
    return Evaluate(browser, "document.body.dataset.exitStatus ?? null");
}

// The page's exit status once it has one, waited for up to `seconds`; null
// if it never came.
json WaitForExitStatus(Browser &browser, double seconds)
{
    const auto deadline = Deadline(seconds);
    while (ExitStatus(browser).is_null() && Clock::now() < deadline)
        Pause(50);
    return ExitStatus(browser);
}

// Fails the test for anything the page said on the console or left
// uncaught, and anything the browser logged about it.
void ExpectQuietConsole(const Browser &browser)
{
    for (const std::string &line : ConsoleAndErrors(browser))
        ADD_FAILURE() << "the page said: " << line;
}

// What the picture is to a screen reader.
const std::string kLabel = "A green square under a black grid of ten by ten squares, on white";

bool HasNode(const std::vector<Accessible> &nodes, const std::string &role, const std::string &name)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const Accessible &node) {
        return !node.ignored && node.role == role && node.name == name;
    });
}

// True if a screen reader reads `text` inside a status region, which it
// announces when it changes.
bool IsInStatusRegion(const std::vector<Accessible> &nodes, const std::string &text)
{
    for (const Accessible &node : nodes) {
        if (node.ignored || node.role != "StaticText" || node.name != text)
            continue;
        for (std::string parent = node.parent; !parent.empty();) {
            const auto found = std::find_if(nodes.begin(), nodes.end(),
                                            [&](const Accessible &n) { return n.id == parent; });
            if (found == nodes.end())
                break;
            if (found->role == "status")
                return true;
            parent = found->parent;
        }
    }
    return false;
}

// Records, from here on, each key pressed in the page and whether it was
// kept from the browser (its default action prevented): read with KeysKept.
void WatchKeys(Browser &browser)
{
    Evaluate(browser, "window.keysKept = [];"
                      "addEventListener('keydown', e => keysKept.push(e.defaultPrevented)); true");
}
json KeysKept(Browser &browser)
{
    return Evaluate(browser, "keysKept");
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
            WaitForPageDrawn(*browser, 450, 450, 30, &firstFrame);
        ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
    }
    void TearDown() override
    {
        if (browser)
            ExpectQuietConsole(*browser);
    }
};

TEST_F(Page, FirstFrameIsTheScene)
{
    EXPECT_TRUE(NoFaults(SceneFaults(firstFrame, 450, 450)))
        << "the first frame, saved as " << SaveFailedPicture(firstFrame);
}

// The page throws nothing, caught or not, before its first frame is shown:
// the first exception a document throws costs it milliseconds on a slow
// processor. Every exception pauses the debugger, which the harness resumes,
// and each pause is an event.
TEST(PageStarting, ThrowsNothingBeforeItsFirstFrame)
{
    auto server = ServeThePage();
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(450, 450);
    ASSERT_FALSE(browser->session.empty());
    Call(*browser, "Debugger.enable");
    Call(*browser, "Debugger.setPauseOnExceptions", {{"state", "all"}});
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    const std::vector<std::string> faults = WaitForPageDrawn(*browser, 450, 450);
    ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
    for (const json &paused : EventsOf(*browser, "Debugger.paused"))
        ADD_FAILURE() << "thrown: " << paused["params"].value("data", json()).dump() << " at "
                      << paused["params"]["callFrames"][0].value("functionName", "") << " line "
                      << paused["params"]["callFrames"][0]["location"].value("lineNumber", -1);
}

TEST_F(Page, IsTitledAndLoadsOnlyItsOwnFilesFromItsOwnServer)
{
    EXPECT_EQ(Evaluate(*browser, "document.title"), "Tarvelo3"s);
    EXPECT_EQ(Evaluate(*browser, "document.documentElement.lang"), "en"s);
    // What search engines show of it, and the colours it is made for, which
    // a browser in a dark theme keeps.
    EXPECT_GT(Evaluate(*browser, "document.querySelector('meta[name=description]')?.content.length")
                  .get<int>(),
              50);
    EXPECT_EQ(Evaluate(*browser, "document.querySelector('meta[name=color-scheme]')?.content"),
              "light"s);
    std::vector<std::string> fetched;
    for (const json &request : EventsOf(*browser, "Network.requestWillBeSent")) {
        const std::string url = request["params"]["request"]["url"];
        if (url.rfind("data:", 0) != 0)
            fetched.push_back(url);
    }
    // One request brings all of it.
    EXPECT_EQ(fetched, (std::vector<std::string>{server->origin + "/" + kPage}));
    EXPECT_LT(std::filesystem::file_size(std::filesystem::path(WEB_BUILD) / kPage), 250u * 1000)
        << "bytes of the page";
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
        EXPECT_TRUE(IsImage(shown, drawn)) << size << " px";
    }
    EXPECT_EQ(Evaluate(*browser, "document.querySelector('link[rel=icon][sizes=any]').type"),
              "image/svg+xml"s);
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
    EXPECT_TRUE(IsImage(Screenshot(*browser), firstFrame)) << "back at 450 x 450";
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
    EXPECT_TRUE(IsImage(Screenshot(*browser), firstFrame)) << "back at 450 x 450, one to one";
}

// What is wrong, at a coarse look, in a picture of the scene that the
// browser has stretched from a smaller drawing buffer, its lines blurred:
// the middle of each cell of the grid is green (the square's four) or
// white, as is the world right of x = 50, and each line of the grid has a
// dark pixel within two of where it belongs.
std::vector<std::string> CoarseSceneFaults(const Image &image)
{
    std::vector<std::string> faults;
    const double unit = std::min(image.width, image.height) / 50.0;
    auto pixel = [&](double x, double worldY) {
        const int row = image.height - 1 - static_cast<int>(worldY * unit);
        return image.At(static_cast<int>(x * unit), std::clamp(row, 0, image.height - 1));
    };
    auto dark = [](uint32_t colour) {
        return (colour >> 16 & 0xff) < 0x80 && (colour >> 8 & 0xff) < 0x80 &&
               (colour & 0xff) < 0x80;
    };
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const bool square = (i == 1 || i == 2) && (j == 1 || j == 2);
            const uint32_t seen = pixel(5 * i + 2.5, 5 * j + 2.5);
            if (seen != (square ? 0x00ff00u : 0xffffffu))
                faults.push_back("the cell at (" + std::to_string(5 * i) + ", " +
                                 std::to_string(5 * j) + ") is " + Hex(seen) + " in its middle");
        }
    if (image.width > 50 * unit + 4 && pixel(50 + (image.width / unit - 50) / 2, 25) != 0xffffffu)
        faults.push_back("the world right of x = 50 is not white");
    for (int k = 1; k < 10; ++k) {
        const int column = static_cast<int>(5 * k * unit), row = image.height / 2;
        bool found = false;
        for (int x = std::max(0, column - 2); x <= std::min(image.width - 1, column + 2); ++x)
            found = found || dark(image.At(x, row));
        if (!found)
            faults.push_back("no line at x = " + std::to_string(5 * k) + " (pixel column " +
                             std::to_string(column) + ")");
    }
    return faults;
}

// Past the browser's limit on a canvas's pixels (Chromium's: 3000 x 2000
// CSS pixels at a density of 3 asks for 9000 x 6000, and gets a smaller
// drawing buffer), the program hears the buffer's size and draws to all of
// it, at the page's proportions: the world is neither magnified nor cut.
TEST_F(Page, KeepsTheSceneWhereTheBrowserGivesASmallerDrawingBuffer)
{
    ResizePage(*browser, 3000, 2000, 3);
    // Once the page has taken the new size: the box laid out at it, and the
    // canvas made anew for it, larger than a side of 4000 pixels.
    const json sizes = json({9000, 6000, true});
    const auto deadline = Deadline(20);
    while (Evaluate(*browser,
                    "[canvas.clientWidth * 3, canvas.clientHeight * 3, canvas.width > 4000]") !=
               sizes &&
           Clock::now() < deadline)
        Pause(50);
    const json seen = Evaluate(
        *browser, "var gl = canvas.getContext('webgl'); [gl.drawingBufferWidth,"
                  " gl.drawingBufferHeight].concat(Array.from(gl.getParameter(gl.VIEWPORT)))");
    ASSERT_TRUE(seen.is_array() && seen.size() == 6) << seen.dump();
    const int width = seen[0], height = seen[1];
    EXPECT_LT(width * height, 9000 * 6000) << "the browser gave all that was asked for: " << seen;
    EXPECT_EQ(seen, json({width, height, 0, 0, width, height}))
        << "the viewport against the buffer";
    EXPECT_NEAR(static_cast<double>(width) / height, 1.5, 1.5 / height)
        << "the buffer's proportions";
    const Image shown = Screenshot(*browser);
    ASSERT_EQ(shown.width, 9000);
    const std::vector<std::string> faults = CoarseSceneFaults(shown);
    EXPECT_TRUE(faults.empty()) << Describe(faults) << "\n(saved as " << SaveFailedPicture(shown)
                                << ")";
}

// The program answers Escape alone: every other key keeps its meaning in
// the browser, not one is kept from it.
TEST_F(Page, OtherKeysAndTheMouseChangeNothingAndAreLeftToTheBrowser)
{
    WatchKeys(*browser);
    const struct {
        const char *key, *code;
        int keyCode;
    } keys[] = {{"a", "KeyA", 65},
                {"Z", "KeyZ", 90},
                {"5", "Digit5", 53},
                {" ", "Space", 32},
                {"Enter", "Enter", 13},
                {"Tab", "Tab", 9},
                {"/", "Slash", 191},
                {"'", "Quote", 222},
                {"Backspace", "Backspace", 8},
                {"Delete", "Delete", 46},
                {"ArrowLeft", "ArrowLeft", 37},
                {"F1", "F1", 112},
                {"Home", "Home", 36},
                {"PageDown", "PageDown", 34}};
    for (const auto &key : keys)
        PressKeyIn(*browser, key.key, key.code, key.keyCode);
    EXPECT_EQ(KeysKept(*browser), json(std::vector<bool>(std::size(keys), false)));
    for (const char *button : {"left", "middle", "right"}) {
        MouseIn(*browser, "mousePressed", 200, 200, button);
        MouseIn(*browser, "mouseReleased", 200, 200, button);
    }
    for (int x = 0; x < 450; x += 30)
        MouseIn(*browser, "mouseMoved", x, x);
    EXPECT_EQ(ExitStatus(*browser), nullptr) << "it ended";
    EXPECT_TRUE(IsImage(Screenshot(*browser), firstFrame));
}

// After Escape the visitor sees the end, is told of it, and can start the
// program again from the link.
TEST_F(Page, EscapeEndsWithStatusZeroAndShowsTheEnd)
{
    WatchKeys(*browser);
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(ExitStatus(*browser), "0"s);
    ExpectANoteAndNoScene(Screenshot(*browser));
    EXPECT_EQ(Evaluate(*browser, "document.getElementById('note').innerText"),
              "Tarvelo3 has ended\n\nReload the page to start it again."s);
    const std::vector<Accessible> nodes = AccessibilityNodes(*browser);
    EXPECT_FALSE(HasNode(nodes, "image", kLabel)) << "the picture is still read out";
    EXPECT_TRUE(IsInStatusRegion(nodes, "Tarvelo3 has ended"));
    EXPECT_TRUE(HasNode(nodes, "link", "Reload the page"));

    // Nothing of the program runs any more: neither a key nor a new size,
    // and the browser has its keys back.
    const json ended = Evaluate(*browser, "[canvas.width, canvas.height]");
    PressKeyIn(*browser, "Escape", "Escape", 27);
    PressKeyIn(*browser, "a", "KeyA", 65);
    ResizePage(*browser, 600, 400, 2);
    EXPECT_EQ(ExitStatus(*browser), "0"s);
    EXPECT_EQ(Evaluate(*browser, "[canvas.width, canvas.height]"), ended);
    EXPECT_EQ(KeysKept(*browser), json({true, false, false}));

    // The link, clicked where it is shown, starts it again.
    const json link =
        Evaluate(*browser, "(b => [b.x + b.width / 2, b.y + b.height / 2])"
                           "(document.querySelector('#note a').getBoundingClientRect())");
    ASSERT_EQ(link.size(), 2u);
    browser->events.clear();
    MouseIn(*browser, "mousePressed", link[0].get<int>(), link[1].get<int>(), "left");
    MouseIn(*browser, "mouseReleased", link[0].get<int>(), link[1].get<int>(), "left");
    ASSERT_TRUE(WaitForEvent(*browser, "Page.loadEventFired", 30)) << "the link did nothing";
    const std::vector<std::string> faults = WaitForPageDrawn(*browser, 1200, 800);
    EXPECT_TRUE(faults.empty()) << "after the reload:" << Describe(faults);
    EXPECT_EQ(ExitStatus(*browser), nullptr);
}

// Every frame the browser shows while the page changes its size and its
// density is a drawn picture: a canvas given a new size is cleared, and the
// scene must be drawn again before the frame is shown. Each step waits a
// little for a frame to be shown. Chromium's screencast, while other tests
// run beside it, at times stops sending frames altogether, the page still
// drawing: it is started again when a step shows none, and the steps go on
// until 40 frames have been shown, or 30 seconds have passed.
TEST_F(Page, ShowsNoClearedFrameWhileItIsResized)
{
    const int frameSize = 200;
    const std::vector<Image> frames = ScreencastFrames(
        *browser,
        [&] {
            const auto deadline = Deadline(30);
            size_t shown = 0;
            for (int step = 0; step < 40 || (shown < 40 && Clock::now() < deadline); ++step) {
                shown = EventsOf(*browser, "Page.screencastFrame").size();
                ResizePage(*browser, 450 + step * 7 % 150, 450 - step * 5 % 120,
                           step % 10 < 5 ? 1 : 2);
                if (!WaitForMoreEvents(*browser, shown, 0.25, "Page.screencastFrame"))
                    StartScreencast(*browser, frameSize);
            }
        },
        frameSize);
    EXPECT_GE(frames.size(), 20u) << "too few frames to tell";
    int cleared = 0;
    for (const Image &frame : frames)
        if (BlackShare(frame) > 0.5 && ++cleared == 1)
            ADD_FAILURE() << "a cleared frame, " << frame.width << " x " << frame.height << ": "
                          << SaveFailedPicture(frame);
    EXPECT_EQ(cleared, 0) << "of " << frames.size() << " frames";
}

// Printed, or saved as PDF, the page shows the scene laid out for the
// paper, as a window of that size would: here 480 x 288 and 288 x 480 CSS
// pixels. The screen's picture is back once the print is made.
TEST_F(Page, PrintsTheSceneAtThePrintsSize)
{
    const double papers[][2] = {{5, 3}, {3, 5}};
    for (const auto &paper : papers) {
        const std::vector<Image> pages = PrintedPages(*browser, paper[0], paper[1]);
        ASSERT_EQ(pages.size(), 1u) << paper[0] << " x " << paper[1] << " in";
        EXPECT_EQ(pages[0].width, static_cast<int>(paper[0] * 96));
        EXPECT_EQ(pages[0].height, static_cast<int>(paper[1] * 96));
        const std::vector<std::string> faults = SceneFaults(InSceneColours(pages[0]));
        EXPECT_TRUE(faults.empty())
            << paper[0] << " x " << paper[1] << " in:" << Describe(faults) << "\n"
            << SaveFailedPicture(pages[0]);
    }
    EXPECT_TRUE(NoFaults(WaitForPageScene(*browser, 450, 450)));
    EXPECT_TRUE(IsImage(Screenshot(*browser), firstFrame)) << "on screen after printing";
}

// Takes the page's WebGL context away as the browser does after a GPU reset,
// through the extension made to test that; the extension is kept in the page
// as `loser`.
void LoseContext(Browser &browser)
{
    Evaluate(browser,
             "window.loser = canvas.getContext('webgl').getExtension('WEBGL_lose_context');"
             "loser.loseContext(); true");
    const auto deadline = Deadline(10);
    while (Evaluate(browser, "canvas.getContext('webgl').isContextLost()") != true &&
           Clock::now() < deadline)
        Pause(20);
}

// Given back, the context shows the same picture as a fresh load, and the
// program on it follows the page and its keys as before. A resize while it
// is lost leaves nothing broken.
TEST_F(Page, ComesBackWhenItsContextIsRestored)
{
    LoseContext(*browser);
    // A new size while it is lost reaches a program that cannot draw.
    ResizePage(*browser, 500, 420);
    const auto deadline = Deadline(5);
    while (Evaluate(*browser, "canvas.width") != 500 && Clock::now() < deadline)
        Pause(20);
    ResizePage(*browser, 450, 450);
    Evaluate(*browser, "loser.restoreContext(); true");
    EXPECT_TRUE(NoFaults(WaitForPageImage(*browser, firstFrame, 10))) << "restored";
    EXPECT_EQ(ExitStatus(*browser), nullptr);
    ResizePage(*browser, 600, 400);
    EXPECT_TRUE(NoFaults(WaitForPageDrawn(*browser, 600, 400))) << "resized after";
    WatchKeys(*browser);
    PressKeyIn(*browser, "Tab", "Tab", 9);
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(ExitStatus(*browser), "0"s);
    EXPECT_EQ(KeysKept(*browser), json({false, true})) << "the keys, after";
}

// Never given back, it says so and ends with status 1.
TEST_F(Page, SaysSoWhenItsContextIsNeverRestored)
{
    LoseContext(*browser);
    EXPECT_EQ(WaitForExitStatus(*browser, 20), "1"s);
    EXPECT_EQ(Evaluate(*browser, "document.querySelector('#note .reason').textContent"),
              "Tarvelo3 lost its WebGL context, and the browser did not give it back."s);
    EXPECT_TRUE(IsInStatusRegion(AccessibilityNodes(*browser), "Tarvelo3 cannot run here"));
    ExpectANoteAndNoScene(Screenshot(*browser));
}

// A context lost before the first frame, at a moment a script run before
// the page's own picks, and given back 300 ms later: the page asks for it
// back and shows the scene on it, as when it is lost later.
struct EarlyLoss {
    const char *name;
    const char *script;
};

void PrintTo(const EarlyLoss &loss, std::ostream *out)
{
    *out << loss.name;
}

class PageLosingItsContextEarly : public ::testing::TestWithParam<EarlyLoss> {};

TEST_P(PageLosingItsContextEarly, AsksForItBackAndShowsTheScene)
{
    auto server = ServeThePage();
    auto browser = StartBrowser(450, 450);
    ASSERT_FALSE(browser->session.empty());
    Call(*browser, "Page.addScriptToEvaluateOnNewDocument",
         {{"source", std::string("window.loseEarly = function (context) {"
                                 "  var loser = context.getExtension('WEBGL_lose_context');"
                                 "  loser.loseContext();"
                                 "  setTimeout(function () { loser.restoreContext(); }, 300);"
                                 "};") +
                         GetParam().script}});
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage)) << "the page never loaded";
    Image shown;
    EXPECT_TRUE(NoFaults(WaitForPageScene(*browser, 450, 450, 20, &shown)))
        << "after the context came back, saved as " << SaveFailedPicture(shown);
    EXPECT_EQ(ExitStatus(*browser), nullptr);
    EXPECT_EQ(Evaluate(*browser, "canvas.getContext('webgl').isContextLost()"), false);
}

INSTANTIATE_TEST_SUITE_P(
    , PageLosingItsContextEarly,
    ::testing::Values(
        EarlyLoss{"AsSoonAsItIsMade",
                  "var made = HTMLCanvasElement.prototype.getContext;"
                  "HTMLCanvasElement.prototype.getContext = function (kind, options) {"
                  "  var context = made.call(this, kind, options);"
                  "  if (kind == 'webgl' && !window.lostOnce) {"
                  "    window.lostOnce = true;"
                  "    loseEarly(context);"
                  "  }"
                  "  return context;"
                  "};"},
        EarlyLoss{"InItsFirstResize",
                  "var Observer = window.ResizeObserver;"
                  "window.ResizeObserver = function (callback) {"
                  "  return new Observer(function (entries, observer) {"
                  "    if (!window.lostOnce) {"
                  "      window.lostOnce = true;"
                  "      loseEarly(document.getElementById('canvas').getContext('webgl'));"
                  "    }"
                  "    callback(entries, observer);"
                  "  });"
                  "};"}),
    [](const ::testing::TestParamInfo<EarlyLoss> &info) { return std::string(info.param.name); });

// Left for another page and come back to, from the browser's back and
// forward cache, or frozen as a background tab and woken, it shows the same
// picture and still follows the page.
TEST_F(Page, ComesBackFromTheBackForwardCacheAndAFrozenTab)
{
    Call(*browser, "Page.setWebLifecycleState", {{"state", "frozen"}});
    // Frozen for a moment, as a tab in the background is: how long is no
    // matter, so it is not scaled.
    Pause(200);
    Call(*browser, "Page.setWebLifecycleState", {{"state", "active"}});
    EXPECT_TRUE(NoFaults(WaitForPageImage(*browser, firstFrame))) << "woken";
    Navigate(*browser, "about:blank");
    const json history = Call(*browser, "Page.getNavigationHistory");
    ASSERT_TRUE(history.contains("entries"));
    browser->events.clear();
    Call(*browser, "Page.navigateToHistoryEntry",
         {{"entryId", history["entries"][history["currentIndex"].get<int>() - 1]["id"]}});
    WaitForEvent(*browser, "Page.frameNavigated", 30);
    const std::vector<json> navigated = EventsOf(*browser, "Page.frameNavigated");
    ASSERT_FALSE(navigated.empty());
    EXPECT_EQ(navigated[0]["params"].value("type", ""), "BackForwardCacheRestore"s)
        << "not from the cache";
    EXPECT_TRUE(NoFaults(WaitForPageImage(*browser, firstFrame))) << "back";
    ResizePage(*browser, 600, 400);
    EXPECT_TRUE(NoFaults(WaitForPageDrawn(*browser, 600, 400))) << "resized after";
}

// A screen reader finds the picture, as an image with a name that says what
// it shows.
TEST_F(Page, IsAnImageToScreenReaders)
{
    EXPECT_TRUE(HasNode(AccessibilityNodes(*browser), "image", kLabel));
}

// A part of a picture.
Image Crop(const Image &image, int x, int y, int width, int height)
{
    Image part{width, height, {}};
    if (image.width < x + width || image.height < y + height)
        return {};
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            part.pixels.push_back(image.At(column, row));
    return part;
}

// Framed in a page of another site, it keeps no key from it: once the
// visitor has clicked on the picture, Tab moves on to the framing page's
// next field, and Escape still ends the program.
TEST(PageInAFrame, LetsTabMoveOnOutOfIt)
{
    auto server = ServeThePage();
    ASSERT_FALSE(server->origin.empty());
    // The framing page, served from a folder of its own on another port: a
    // site of another origin.
    const std::string folder = NewFolder("frame");
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/frame.html")
        << "<!doctype html><title>Framed</title><link rel=\"icon\" href=\"data:,\">"
        << "<body style=\"margin: 0\">"
        << "<iframe src=\"" << server->origin << "/" << kPage
        << "\" style=\"border: 0; width: 450px; height: 450px\"></iframe><input id=\"after\">";
    auto framing = StartStaticServer(folder);
    ASSERT_FALSE(framing->origin.empty());
    auto browser = StartBrowser(800, 450);
    ASSERT_FALSE(browser->session.empty());
    ASSERT_TRUE(Navigate(*browser, framing->origin + "/frame.html"));
    std::filesystem::remove_all(folder);
    Image shown;
    const std::vector<std::string> faults = WaitUntilDrawn(
        [&] { return Crop(Screenshot(*browser), 0, 0, 450, 450); }, 450, 450, 30, &shown);
    ASSERT_TRUE(faults.empty()) << "the framed page:" << Describe(faults);
    MouseIn(*browser, "mousePressed", 200, 200, "left");
    MouseIn(*browser, "mouseReleased", 200, 200, "left");
    ASSERT_EQ(Evaluate(*browser, "document.activeElement.tagName"), "IFRAME"s);
    PressKeyIn(*browser, "Tab", "Tab", 9);
    EXPECT_EQ(Evaluate(*browser, "document.activeElement.id"), "after"s) << "Tab was kept";
    MouseIn(*browser, "mousePressed", 200, 200, "left");
    MouseIn(*browser, "mouseReleased", 200, 200, "left");
    PressKeyIn(*browser, "Escape", "Escape", 27);
    const auto deadline = Deadline(10);
    while (Crop(Screenshot(*browser), 0, 0, 450, 450) == shown && Clock::now() < deadline)
        Pause(50);
    ExpectANoteAndNoScene(Crop(Screenshot(*browser), 0, 0, 450, 450));
    ExpectQuietConsole(*browser);
}

// On a phone's touch screen, touches and pinches are the browser's: none is
// kept from it, a pinch zooms the page as on any other, and the console
// stays quiet.
TEST(PageOnATouchScreen, LeavesTouchesAndPinchesToTheBrowser)
{
    auto server = ServeThePage();
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(400, 700);
    ASSERT_FALSE(browser->session.empty());
    Call(*browser, "Emulation.setTouchEmulationEnabled",
         {{"enabled", true}, {"maxTouchPoints", 5}});
    Call(*browser, "Emulation.setDeviceMetricsOverride",
         {{"width", 400}, {"height", 700}, {"deviceScaleFactor", 1}, {"mobile", true}});
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    const std::vector<std::string> faults = WaitForPageDrawn(*browser, 400, 700, 30);
    ASSERT_TRUE(faults.empty()) << Describe(faults);
    EXPECT_EQ(Evaluate(*browser, "'ontouchstart' in document.documentElement"), true);
    Evaluate(*browser, "window.touchesKept = [];"
                       "for (const type of ['touchstart', 'touchmove', 'touchend'])"
                       "  addEventListener(type, e => touchesKept.push(e.defaultPrevented));"
                       "true");
    // A tap, then a drag of two fingers apart.
    auto touch = [&](const char *type, const json &points) {
        Call(*browser, "Input.dispatchTouchEvent", {{"type", type}, {"touchPoints", points}});
    };
    touch("touchStart", {{{"x", 200}, {"y", 350}}});
    touch("touchEnd", json::array());
    touch("touchStart", {{{"x", 190}, {"y", 350}, {"id", 0}}, {{"x", 210}, {"y", 350}, {"id", 1}}});
    for (int step = 1; step <= 10; ++step)
        touch("touchMove", {{{"x", 190 - step * 8}, {"y", 350}, {"id", 0}},
                            {{"x", 210 + step * 8}, {"y", 350}, {"id", 1}}});
    touch("touchEnd", json::array());
    const json kept = Evaluate(*browser, "touchesKept");
    EXPECT_GE(kept.size(), 4u) << "the page saw too few touches";
    EXPECT_EQ(std::count(kept.begin(), kept.end(), true), 0) << kept;
    // The browser's own pinch gesture zooms the page.
    Call(*browser, "Input.synthesizePinchGesture",
         {{"x", 200}, {"y", 350}, {"scaleFactor", 2}, {"gestureSourceType", "touch"}}, 30);
    EXPECT_GT(Evaluate(*browser, "visualViewport.scale").get<double>(), 1.5) << "no zoom";
    EXPECT_EQ(ExitStatus(*browser), nullptr);
    ExpectQuietConsole(*browser);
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
    ExpectQuietConsole(*browser);
}

// The rows of a picture from its first dark pixel to the first white row
// after it: the first line of a note's text.
Image FirstLineOfText(const Image &shown)
{
    auto rowIsWhite = [&](int y) {
        return std::all_of(shown.pixels.begin() + y * shown.width,
                           shown.pixels.begin() + (y + 1) * shown.width,
                           [](uint32_t pixel) { return pixel == kWhite; });
    };
    int top = 0;
    while (top < shown.height && rowIsWhite(top))
        ++top;
    int bottom = top;
    while (bottom < shown.height && !rowIsWhite(bottom))
        ++bottom;
    Image line{shown.width, bottom - top, {}};
    line.pixels.assign(shown.pixels.begin() + top * shown.width,
                       shown.pixels.begin() + bottom * shown.width);
    return line;
}

// Where its script does not run, because the browser runs none or its server
// allows none inline, the page says so, in the look of its other notes.
struct WithoutScript {
    const char *name;
    bool scriptingOff;
    std::string (*policy)(); // the server's
    bool styled;             // whether the policy lets the page's stylesheet apply
};

void PrintTo(const WithoutScript &situation, std::ostream *out)
{
    *out << situation.name;
}

class PageWithoutItsScript : public ::testing::TestWithParam<WithoutScript> {};

TEST_P(PageWithoutItsScript, SaysThatItNeedsIt)
{
    auto server = ServeThePage(GetParam().policy());
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(450, 450);
    ASSERT_FALSE(browser->session.empty());
    if (GetParam().scriptingOff)
        Call(*browser, "Emulation.setScriptExecutionDisabled", {{"value", true}});
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    const Image shown = Screenshot(*browser);
    ASSERT_EQ(shown.width, 450);
    ExpectANoteAndNoScene(shown);
    const std::vector<Accessible> nodes = AccessibilityNodes(*browser);
    EXPECT_TRUE(HasNode(nodes, "StaticText", "Tarvelo3 cannot run here"));
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Accessible &node) {
        return !node.ignored && node.name.rfind("Tarvelo3 needs JavaScript", 0) == 0;
    })) << "the reason is not read out";
    EXPECT_FALSE(HasNode(nodes, "image", kLabel));

    // Its first line, "Tarvelo3 cannot run here", is drawn as the page
    // draws it where WebGL is missing, when the page has its stylesheet.
    if (!GetParam().styled)
        return;
    auto other = StartBrowser(450, 450, 1, {"--disable-3d-apis"});
    ASSERT_FALSE(other->session.empty());
    ASSERT_TRUE(Navigate(*other, FileUrl(std::string(WEB_BUILD) + "/" + kPage)));
    WaitForExitStatus(*other, 20);
    const Image line = FirstLineOfText(shown);
    EXPECT_GT(line.height, 10) << "its first line";
    EXPECT_TRUE(IsImage(line, FirstLineOfText(Screenshot(*other))))
        << "its first line, against the other notes' (whole picture: " << SaveFailedPicture(shown)
        << ")";
}

INSTANTIATE_TEST_SUITE_P(
    , PageWithoutItsScript,
    ::testing::Values(WithoutScript{"WithJavaScriptOff", true, PagesPolicy, true},
                      WithoutScript{"WhereItsServerForbidsInlineScript", false,
                                    [] { return std::string("script-src 'self'"); }, true},
                      WithoutScript{"WhereItsServerForbidsAllInline", false,
                                    [] { return std::string("default-src 'self'"); }, false}),
    [](const ::testing::TestParamInfo<WithoutScript> &info) {
        return std::string(info.param.name);
    });

// On a short screen at 400 % zoom, 320 x 160 CSS pixels, a note taller
// than the window can be scrolled to its end, and needs no scrolling
// sideways: why it cannot run without WebGL, and the end after Escape, on a
// screen shorter still, 320 x 120, where the end's note is the taller.
struct ShortScreen {
    const char *name;
    int height; // CSS pixels, 320 wide
    std::vector<std::string> browserFlags;
    bool escape; // pressed once the scene shows
    std::string status;
};

void PrintTo(const ShortScreen &screen, std::ostream *out)
{
    *out << screen.name;
}

class PageOnAShortScreenZoomed : public ::testing::TestWithParam<ShortScreen> {};

TEST_P(PageOnAShortScreenZoomed, ScrollsToTheEndOfItsNote)
{
    const ShortScreen &screen = GetParam();
    auto server = ServeThePage();
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(320, screen.height, 4, screen.browserFlags);
    ASSERT_FALSE(browser->session.empty());
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    if (screen.escape) {
        const std::vector<std::string> faults =
            WaitForPageDrawn(*browser, 1280, screen.height * 4, 30);
        ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
        PressKeyIn(*browser, "Escape", "Escape", 27);
    }
    ASSERT_EQ(WaitForExitStatus(*browser, 20), screen.status);
    const std::string lastLine = "document.querySelector('#note p:last-child')"
                                 ".getBoundingClientRect().bottom <= innerHeight";
    ASSERT_EQ(Evaluate(*browser, lastLine), false)
        << "the note fits in the window, so this shows nothing";
    EXPECT_EQ(
        Evaluate(*browser, "(e => e.scrollWidth <= e.clientWidth)(document.scrollingElement)"),
        true)
        << "the note must be scrolled sideways";
    // Scrolled as its reader would, with the mouse's wheel, a long way down.
    const auto deadline = Deadline(5);
    while (Evaluate(*browser, lastLine) != true && Clock::now() < deadline) {
        Call(*browser, "Input.dispatchMouseEvent",
             {{"type", "mouseWheel"}, {"x", 100}, {"y", 80}, {"deltaX", 0}, {"deltaY", 400}});
        Pause(100);
    }
    EXPECT_EQ(Evaluate(*browser, lastLine), true)
        << "the note's last line cannot be scrolled to; scrolled by "
        << Evaluate(*browser, "scrollY") << " px";
    ExpectQuietConsole(*browser);
}

INSTANTIATE_TEST_SUITE_P(
    , PageOnAShortScreenZoomed,
    ::testing::Values(ShortScreen{"TheEndAfterEscape", 120, {}, true, "0"},
                      ShortScreen{
                          "WhyItCannotRunWithoutWebGL", 160, {"--disable-3d-apis"}, false, "1"}),
    [](const ::testing::TestParamInfo<ShortScreen> &info) { return std::string(info.param.name); });

// A copy of the page as a browser saves it ("Webpage, Complete" in
// Chromium): its document as it stood when saved, here after the program
// had ended, served. It starts afresh, still shows the end after Escape, and
// says why it cannot run without WebGL, with nothing uncaught.
std::unique_ptr<StaticServer> ServeASavedCopy()
{
    auto server = ServeThePage();
    auto browser = StartBrowser(450, 450);
    if (server->origin.empty() || browser->session.empty() ||
        !Navigate(*browser, server->origin + "/" + kPage))
        return std::make_unique<StaticServer>();
    WaitForPageScene(*browser, 450, 450, 30);
    PressKeyIn(*browser, "Escape", "Escape", 27);
    WaitForExitStatus(*browser, 20);
    const json saved = Evaluate(*browser, "'<!doctype html>' + document.documentElement.outerHTML");
    const std::string folder = NewFolder("saved-copy");
    std::ofstream(folder + "/" + kPage) << saved.get<std::string>();
    return ServeThePage(PagesPolicy(), folder);
}

TEST(PageSavedByTheBrowser, ShowsTheEndAfterEscapeAndWhyItCannotRun)
{
    auto server = ServeASavedCopy();
    ASSERT_FALSE(server->origin.empty());
    for (const bool webgl : {true, false}) {
        SCOPED_TRACE(webgl ? "with WebGL" : "without WebGL");
        auto browser = StartBrowser(450, 450, 1,
                                    webgl ? std::vector<std::string>{}
                                          : std::vector<std::string>{"--disable-3d-apis"});
        ASSERT_FALSE(browser->session.empty());
        ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
        if (webgl) {
            const std::vector<std::string> faults = WaitForPageDrawn(*browser, 450, 450, 30);
            ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
            // Running, it has no exit status yet, and tells no screen
            // reader of the end it was saved after.
            EXPECT_EQ(ExitStatus(*browser), nullptr);
            EXPECT_FALSE(IsInStatusRegion(AccessibilityNodes(*browser), "Tarvelo3 has ended"));
            PressKeyIn(*browser, "Escape", "Escape", 27);
        }
        EXPECT_EQ(WaitForExitStatus(*browser, 20), webgl ? "0"s : "1"s);
        const json note = Evaluate(*browser, "document.getElementById('note').innerText");
        EXPECT_TRUE(BeginsWith(note, webgl ? "Tarvelo3 has ended\n\nReload the page"
                                           : "Tarvelo3 cannot run here\n\nTarvelo3 needs WebGL"));
        ExpectANoteAndNoScene(Screenshot(*browser));
        ExpectQuietConsole(*browser);
    }
}

// A server's policy that allows the page's script and stylesheet, but no
// WebAssembly.
std::string PolicyWithoutWebAssembly()
{
    std::string policy = PagesPolicy();
    const std::string webAssembly = " 'wasm-unsafe-eval'";
    const size_t found = policy.find(webAssembly);
    EXPECT_NE(found, std::string::npos) << policy;
    return found == std::string::npos ? policy : policy.erase(found, webAssembly.size());
}

// Where it cannot run, the page says why, in its own words (followed by the
// browser's, where the browser refused), ends with status 1 as the desktop
// program does, and leaves nothing uncaught and nothing running.
struct CannotRun {
    const char *name;
    std::vector<std::string> browserFlags;
    std::string (*policy)(); // what the server sends, if any
    std::string reason;      // how the page's reason begins
};

void PrintTo(const CannotRun &situation, std::ostream *out)
{
    *out << situation.name;
}

class PageThatCannotRun : public ::testing::TestWithParam<CannotRun> {};

TEST_P(PageThatCannotRun, SaysWhyAndEndsWithStatusOne)
{
    const CannotRun &situation = GetParam();
    auto server = ServeThePage(situation.policy ? situation.policy() : "");
    ASSERT_FALSE(server->origin.empty());
    auto browser = StartBrowser(450, 450, 1, situation.browserFlags);
    ASSERT_FALSE(browser->session.empty());
    ASSERT_TRUE(Navigate(*browser, server->origin + "/" + kPage));
    EXPECT_EQ(WaitForExitStatus(*browser, 20), "1"s);
    const json note = Evaluate(*browser, "document.getElementById('note').innerText");
    EXPECT_TRUE(BeginsWith(note, "Tarvelo3 cannot run here\n\n" + situation.reason));
    EXPECT_EQ(Evaluate(*browser, "canvas.hidden"), true);
    const std::vector<Accessible> nodes = AccessibilityNodes(*browser);
    EXPECT_TRUE(IsInStatusRegion(nodes, "Tarvelo3 cannot run here"));
    EXPECT_FALSE(HasNode(nodes, "image", kLabel));
    ExpectANoteAndNoScene(Screenshot(*browser));
    for (const json &event : EventsOf(*browser, "Runtime.exceptionThrown"))
        ADD_FAILURE() << "uncaught: " << event["params"]["exceptionDetails"].dump();
    // Escape after it changes nothing.
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(ExitStatus(*browser), "1"s);
}

// A fault of the program after its first frame, here a GL call that
// throws as the page is resized, ends it: the note says that it stopped,
// not that it cannot run, with the fault's words and the way to start it
// again, the status is 1, and nothing is left uncaught.
TEST_F(Page, SaysSoWhenTheProgramFaultsAfterItsFirstFrame)
{
    Evaluate(*browser, "WebGLRenderingContext.prototype.clear = function () {"
                       "  throw new Error('a planted fault'); }; true");
    ResizePage(*browser, 500, 420);
    EXPECT_EQ(WaitForExitStatus(*browser, 10), "1"s);
    const json note = Evaluate(*browser, "document.getElementById('note').innerText");
    EXPECT_EQ(note, "Tarvelo3 has stopped\n\nIt stopped on a fault: a planted fault\n\nReload the "
                    "page to start it again."s);
    EXPECT_TRUE(IsInStatusRegion(AccessibilityNodes(*browser), "Tarvelo3 has stopped"));
    EXPECT_EQ(Evaluate(*browser, "canvas.hidden"), true);
    for (const json &event : EventsOf(*browser, "Runtime.exceptionThrown"))
        ADD_FAILURE() << "uncaught: " << event["params"]["exceptionDetails"].dump();
    ExpectANoteAndNoScene(Screenshot(*browser));
}

INSTANTIATE_TEST_SUITE_P(
    , PageThatCannotRun,
    ::testing::Values(
        CannotRun{"WithoutWebGL",
                  {"--disable-3d-apis"},
                  nullptr,
                  "Tarvelo3 needs WebGL, and this browser has it turned off or lacks it."},
        // A browser whose JavaScript runs without its compiler, as in
        // locked-down modes, has no WebAssembly.
        CannotRun{"WithoutWebAssembly",
                  {"--js-flags=--jitless"},
                  nullptr,
                  "Tarvelo3 needs WebAssembly, and this browser has it turned off or lacks it."},
        // The browser's own reason follows, in its own words.
        CannotRun{"WhereItsServerForbidsWebAssembly",
                  {},
                  PolicyWithoutWebAssembly,
                  "Tarvelo3 could not start: "}),
    [](const ::testing::TestParamInfo<CannotRun> &info) { return std::string(info.param.name); });

} // namespace
