// SPDX-License-Identifier: MIT
// The web build, Tarvelo3.html, in a real headless Chromium with WebGL on
// the CPU, served from 127.0.0.1: its title, its picture as the page changes
// size, its keys and mouse, the end on Escape, and what the page loads.
#include "browser.h"

#include <filesystem>

using namespace harness;

namespace {

// Is the page's program still running (it has not said that it ended)?
bool Running(Browser &browser)
{
    return Evaluate(browser, "document.body.dataset.exitStatus === undefined") == "true";
}

// The page loaded in a fresh browser, showing its first frame at 450 x 450.
class Page : public ::testing::Test {
protected:
    std::unique_ptr<StaticServer> server;
    std::unique_ptr<Browser> browser;
    Image firstFrame;

    void SetUp() override
    {
        server = StartStaticServer(WEB_BUILD);
        ASSERT_FALSE(server->origin.empty());
        browser = StartBrowser(450, 450);
        ASSERT_GE(browser->socket, 0);
        Call(*browser, "Page.navigate", "{\"url\":\"" + server->origin + "/Tarvelo3.html\"}");
        ASSERT_TRUE(WaitForEvent(*browser, "Page.loadEventFired")) << "the page never loaded";
        const std::vector<std::string> faults =
            WaitForPageScene(*browser, 450, 450, 30, &firstFrame);
        ASSERT_TRUE(faults.empty()) << "first frame:" << Describe(faults);
    }
    void TearDown() override
    {
        if (!browser)
            return;
        for (const std::string &event : EventsOf(*browser, "Runtime.exceptionThrown"))
            ADD_FAILURE() << "exception in the page: " << event;
    }
};

TEST_F(Page, IsTitledAndLoadsOnlyFromItsOwnServer)
{
    EXPECT_EQ(Evaluate(*browser, "document.title"), "\"Tarvelo3\"");
    const std::vector<std::string> requests = EventsOf(*browser, "Network.requestWillBeSent");
    EXPECT_GE(requests.size(), 3u) << "the page, its script and its module";
    for (const std::string &request : requests) {
        const std::string url = JsonField(request.substr(request.find("\"request\":")), "url");
        EXPECT_TRUE(url.rfind(server->origin + "/", 0) == 0 || url.rfind("data:", 0) == 0)
            << "a request elsewhere: " << url;
    }
    std::uintmax_t size = 0;
    for (const char *file : {"Tarvelo3.html", "Tarvelo3.js", "Tarvelo3.wasm"})
        size += std::filesystem::file_size(std::filesystem::path(WEB_BUILD) / file);
    EXPECT_LT(size, 250u * 1000) << "bytes of page, script and module";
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
        EXPECT_EQ(Evaluate(*browser, "document.getElementById('canvas').width"),
                  std::to_string(size[0]));
    }
    EXPECT_TRUE(Screenshot(*browser) == firstFrame) << "back at 450 x 450";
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
    EXPECT_TRUE(Running(*browser));
    EXPECT_TRUE(Screenshot(*browser) == firstFrame);
}

TEST_F(Page, EscapeEndsWithStatusZeroAndSaysSo)
{
    PressKeyIn(*browser, "Escape", "Escape", 27);
    EXPECT_EQ(Evaluate(*browser, "document.body.dataset.exitStatus"), "\"0\"");
    EXPECT_EQ(Evaluate(*browser, "document.getElementById('ended').innerText"),
              "\"Tarvelo3 has ended\n\nReload the page to start it again.\"");
    // Nothing of the program runs any more: neither a key nor a new size.
    PressKeyIn(*browser, "Escape", "Escape", 27);
    PressKeyIn(*browser, "a", "KeyA", 65);
    ResizePage(*browser, 600, 400);
    EXPECT_EQ(Evaluate(*browser, "document.body.dataset.exitStatus"), "\"0\"");
}

} // namespace
