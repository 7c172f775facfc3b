// SPDX-License-Identifier: MIT
// Test harness for the web page: headless Chromium, started with a pair of
// pipes and driven through its DevTools protocol over them (JSON messages,
// each ended by a NUL byte): its page, screenshots, input, screencast,
// printing and accessibility tree. See browser.h.
#include "browser.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace harness {

namespace {

// --- the DevTools pipe: JSON messages, each ended by a NUL byte ----------

bool WriteAll(int fd, const std::string &data)
{
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The next whole message from the browser, before the deadline; null if
// none came or the pipe closed.
json ReadMessage(Browser &browser, Clock::time_point deadline)
{
    for (;;) {
        const size_t end = browser.unread.find('\0');
        if (end != std::string::npos) {
            json message = json::parse(browser.unread.substr(0, end), nullptr, false);
            browser.unread.erase(0, end + 1);
            return message.is_discarded() ? json() : message;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait = {browser.messages, POLLIN, 0};
        if (browser.messages < 0 || left <= 0 || poll(&wait, 1, static_cast<int>(left)) != 1)
            return json();
        char chunk[65536];
        const ssize_t n = read(browser.messages, chunk, sizeof chunk);
        if (n <= 0)
            return json();
        browser.unread.append(chunk, static_cast<size_t>(n));
    }
}

// Sends a command to the page's session without waiting for its answer;
// its number.
int Send(Browser &browser, const std::string &method, const json &params, bool toBrowser = false)
{
    const int id = browser.nextId++;
    json command = {{"id", id}, {"method", method}, {"params", params}};
    if (!toBrowser)
        command["sessionId"] = browser.session;
    if (browser.commands < 0 || !WriteAll(browser.commands, command.dump() + '\0'))
        ADD_FAILURE() << method << ": no connection to Chromium";
    return id;
}

// Keeps a message if it is an event of the page (not an answer, nor another
// target's); true if it was an event at all. A screencast's frame is
// acknowledged as it comes, or no other would follow.
bool KeepIfEvent(Browser &browser, json &message)
{
    if (message.contains("id"))
        return false;
    if (message.value("sessionId", "") == browser.session) {
        if (message.value("method", "") == "Page.screencastFrame")
            Send(browser, "Page.screencastFrameAck",
                 {{"sessionId", message["params"]["sessionId"]}});
        // A page paused by the debugger (where a test asked it to pause on
        // exceptions) goes on at once; the event is kept.
        if (message.value("method", "") == "Debugger.paused")
            Send(browser, "Debugger.resume", json::object());
        browser.events.push_back(std::move(message));
    }
    return true;
}

// Sends a command, to the page's session unless `toBrowser`, and waits for
// its answer, keeping the page's events that come first. With no answer in
// time it fails the test, unless `mayGoUnanswered`: then it returns null.
json Command(Browser &browser, const std::string &method, const json &params, double seconds,
             bool toBrowser, bool mayGoUnanswered = false)
{
    const int id = Send(browser, method, params, toBrowser);
    const auto deadline = Deadline(seconds);
    for (json message = ReadMessage(browser, deadline); !message.is_null();
         message = ReadMessage(browser, deadline)) {
        if (KeepIfEvent(browser, message))
            continue;
        if (message["id"] != id)
            continue;
        if (message.contains("error")) {
            ADD_FAILURE() << method << ": " << message["error"].dump();
            return json();
        }
        return message["result"];
    }
    if (!mayGoUnanswered)
        ADD_FAILURE() << method << ": no answer from Chromium within " << seconds << " s";
    return json();
}

// Whether this user may make a user namespace, as Chromium's sandbox does:
// tried in a child, which does nothing else.
bool MayMakeUserNamespace()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

Browser::~Browser()
{
    for (int fd : {commands, messages})
        if (fd >= 0)
            close(fd);
    EndBrowser(program, profile);
}

std::unique_ptr<Browser> StartBrowser(int width, int height, double ratio,
                                      const std::vector<std::string> &flags)
{
    auto browser = std::make_unique<Browser>();
    if ((browser->profile = NewFolder("chromium")).empty())
        return browser;
    int toBrowser[2], fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return browser;
    }
    std::vector<std::string> args = {
        "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + browser->profile,
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        // WebGL on the CPU, as no GPU is assumed.
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync",
        // The page under test is never put in the background, nor taken for
        // hidden behind another window, whatever the machine's load: a page
        // so taken makes no frames, and a screenshot waits for one for ever.
        "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
        "--disable-background-timer-throttling"};
    // Chromium refuses to run as root with its sandbox, and has none where
    // this user may make no user namespace (a container, or a kernel that
    // allows it only to root); the pages it is given here are the tests'.
    if (geteuid() == 0 || !MayMakeUserNamespace())
        args.insert(args.begin(), "--no-sandbox");
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("about:blank");
    // It reads commands from descriptor 3 and writes to descriptor 4.
    browser->program = StartProgram("", args, "chromium", {{toBrowser[0], 3}, {fromBrowser[1], 4}});
    close(toBrowser[0]);
    close(fromBrowser[1]);
    browser->commands = toBrowser[1];
    browser->messages = fromBrowser[0];

    // Its first tab is the page, attached to as a session of its own.
    const json targets = Command(*browser, "Target.getTargets", json::object(), 30, true);
    std::string page;
    if (targets.contains("targetInfos"))
        for (const json &target : targets["targetInfos"])
            if (target["type"] == "page")
                page = target["targetId"];
    const json attached = page.empty() ? json()
                                       : Command(*browser, "Target.attachToTarget",
                                                 {{"targetId", page}, {"flatten", true}}, 20, true);
    if (!attached.contains("sessionId")) {
        ADD_FAILURE() << "Chromium did not start: " << ReadStderr(*browser->program);
        return browser;
    }
    browser->session = attached["sessionId"];
    for (const char *domain : {"Page", "Runtime", "Network", "Log"})
        Call(*browser, std::string(domain) + ".enable");
    Call(*browser, "Page.setLifecycleEventsEnabled", {{"enabled", true}});
    ResizePage(*browser, width, height, ratio);
    return browser;
}

json Call(Browser &browser, const std::string &method, const json &params, double seconds)
{
    return Command(browser, method, params, seconds, false);
}

// The page's previous document can still send its load event while the
// navigation away from it is under way, so only the load of the document
// this navigation made counts: the one of its loader.
bool Navigate(Browser &browser, const std::string &url, double seconds)
{
    browser.events.clear();
    const json navigated = Call(browser, "Page.navigate", {{"url", url}});
    if (!navigated.contains("loaderId"))
        return false;
    const auto deadline = Deadline(seconds);
    for (size_t seen = 0; WaitForMoreEventsUntil(browser, seen, deadline); ++seen) {
        const json &event = browser.events[seen];
        if (event.value("method", "") == "Page.lifecycleEvent" &&
            event["params"]["name"] == "load" &&
            event["params"]["loaderId"] == navigated["loaderId"])
            return true;
    }
    return false;
}

json Evaluate(Browser &browser, const std::string &expression)
{
    const json result =
        Call(browser, "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    if (result.contains("exceptionDetails")) {
        ADD_FAILURE() << expression << ": " << result["exceptionDetails"].dump();
        return json();
    }
    return result.is_object() && result.contains("result") ? result["result"].value("value", json())
                                                           : json();
}

void ResizePage(Browser &browser, int width, int height, double ratio)
{
    Call(browser, "Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", ratio}, {"mobile", false}});
}

// A capture waits for the page's next frame. Under load, Chromium at times
// makes none for a page it shows, and the capture never answers, however
// long one waits; brought to the front, the page draws again.
Image Screenshot(Browser &browser)
{
    const json params = {{"format", "png"}};
    json result = Command(browser, "Page.captureScreenshot", params, 10, false, true);
    if (result.is_null()) {
        Call(browser, "Page.bringToFront");
        result = Command(browser, "Page.captureScreenshot", params, 10, false, true);
    }
    if (result.is_null())
        ADD_FAILURE() << "Page.captureScreenshot: no answer from Chromium within 10 s, "
                         "nor within 10 s more once the page was brought to the front";
    return result.contains("data") ? DecodePng(Base64Decode(result["data"])) : Image{};
}

void PressKeyIn(Browser &browser, const std::string &key, const std::string &code, int keyCode)
{
    json event = {{"key", key},
                  {"code", code},
                  {"windowsVirtualKeyCode", keyCode},
                  {"nativeVirtualKeyCode", keyCode}};
    json down = event;
    down["type"] = "keyDown";
    // A key that types a character sends it with the press.
    if (key.size() == 1)
        down["text"] = key;
    Call(browser, "Input.dispatchKeyEvent", down);
    event["type"] = "keyUp";
    Call(browser, "Input.dispatchKeyEvent", event);
}

void MouseIn(Browser &browser, const std::string &type, int x, int y, const std::string &button)
{
    Call(browser, "Input.dispatchMouseEvent",
         {{"type", type}, {"x", x}, {"y", y}, {"button", button}, {"clickCount", 1}});
}

bool WaitForEvent(Browser &browser, const std::string &method, double seconds)
{
    return WaitForMoreEvents(browser, 0, seconds, method);
}

bool WaitForMoreEvents(Browser &browser, size_t count, double seconds, const std::string &method)
{
    return WaitForMoreEventsUntil(browser, count, Deadline(seconds), method);
}

bool WaitForMoreEventsUntil(Browser &browser, size_t count, Clock::time_point deadline,
                            const std::string &method)
{
    while ((method.empty() ? browser.events.size() : EventsOf(browser, method).size()) <= count) {
        json message = ReadMessage(browser, deadline);
        if (message.is_null())
            return false;
        KeepIfEvent(browser, message);
    }
    return true;
}

std::vector<json> EventsOf(const Browser &browser, const std::string &method)
{
    std::vector<json> found;
    for (const json &event : browser.events)
        if (event.value("method", "") == method)
            found.push_back(event);
    return found;
}

std::vector<std::string> ConsoleAndErrors(const Browser &browser)
{
    std::vector<std::string> lines;
    for (const json &event : EventsOf(browser, "Runtime.consoleAPICalled")) {
        std::string line = "console." + event["params"].value("type", "") + ":";
        for (const json &arg : event["params"]["args"])
            line +=
                " " + (arg.contains("value") ? arg["value"].dump() : arg.value("description", ""));
        lines.push_back(line);
    }
    for (const json &event : EventsOf(browser, "Log.entryAdded")) {
        const json &entry = event["params"]["entry"];
        lines.push_back("log." + entry.value("level", "") + ": " + entry.value("text", ""));
    }
    for (const json &event : EventsOf(browser, "Runtime.exceptionThrown"))
        lines.push_back("uncaught: " + event["params"]["exceptionDetails"].dump());
    return lines;
}

void StartScreencast(Browser &browser, int maxSize)
{
    json options = {{"format", "png"}, {"everyNthFrame", 1}};
    if (maxSize > 0)
        options.update({{"maxWidth", maxSize}, {"maxHeight", maxSize}});
    Call(browser, "Page.stopScreencast");
    Call(browser, "Page.startScreencast", options);
}

std::vector<Image> ScreencastFrames(Browser &browser, const std::function<void()> &during,
                                    int maxSize)
{
    const size_t before = browser.events.size();
    StartScreencast(browser, maxSize);
    during();
    Call(browser, "Page.stopScreencast");
    std::vector<Image> frames;
    for (size_t i = before; i < browser.events.size(); ++i)
        if (browser.events[i].value("method", "") == "Page.screencastFrame")
            frames.push_back(DecodePng(Base64Decode(browser.events[i]["params"]["data"])));
    return frames;
}

std::vector<Image> PrintedPages(Browser &browser, double widthInches, double heightInches)
{
    const json printed = Call(browser, "Page.printToPDF",
                              {{"paperWidth", widthInches},
                               {"paperHeight", heightInches},
                               {"marginTop", 0},
                               {"marginBottom", 0},
                               {"marginLeft", 0},
                               {"marginRight", 0},
                               {"printBackground", true}},
                              60);
    if (!printed.contains("data"))
        return {};
    const std::string folder = NewFolder("printed");
    if (folder.empty())
        return {};
    std::ofstream(folder + "/printed.pdf", std::ios::binary) << Base64Decode(printed["data"]);
    std::vector<Image> pages = RasterisePdf(folder + "/printed.pdf");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return pages;
}

std::vector<Accessible> AccessibilityNodes(Browser &browser)
{
    std::vector<Accessible> nodes;
    const json tree = Call(browser, "Accessibility.getFullAXTree");
    if (tree.contains("nodes"))
        for (const json &node : tree["nodes"])
            nodes.push_back({node.value("nodeId", ""),
                             node.contains("role") ? node["role"].value("value", "") : "",
                             node.contains("name") ? node["name"].value("value", "") : "",
                             node.value("parentId", ""), node.value("ignored", false)});
    return nodes;
}

std::vector<std::string> WaitForPageScene(Browser &browser, int width, int height, double seconds,
                                          Image *shown)
{
    return WaitForPicture([&] { return Screenshot(browser); }, width, height, seconds, shown);
}

std::vector<std::string> WaitForPageDrawn(Browser &browser, int width, int height, double seconds,
                                          Image *shown)
{
    return WaitUntilDrawn([&] { return Screenshot(browser); }, width, height, seconds, shown);
}

std::vector<std::string> WaitForPageImage(Browser &browser, const Image &expected, double seconds)
{
    return WaitUntilRight([&] { return Screenshot(browser); },
                          [&](const Image &image) { return ImageFaults(expected, image); },
                          seconds);
}

} // namespace harness
