// SPDX-License-Identifier: MIT
#include "browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace harness {

namespace {

// --- sockets -------------------------------------------------------------

int Connect(int port)
{
    // Connects to this machine only, over the loopback address. The caller owns the descriptor it
    // gets and closes it; -1 means that nothing accepted the connection.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Keeps sending until all is gone, since send may take only part of the data. MSG_NOSIGNAL makes a
// connection closed by the other end a plain false here, where SIGPIPE would end the whole test
// program.
bool SendAll(int fd, const std::string &data)
{
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `count` bytes before the deadline.
bool ReadExactly(int fd, void *into, size_t count, Clock::time_point deadline)
{
    auto *bytes = static_cast<unsigned char *>(into);
    for (size_t got = 0; got < count;) {
        // The time left is worked out anew for each piece, so data that trickles in cannot stretch
        // the wait past the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait = {fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) != 1)
            return false;
        // May give fewer bytes than asked for, hence the loop; 0 means the other end has closed,
        // which counts as failure because `count` bytes can no longer come.
        const ssize_t n = recv(fd, bytes + got, count - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Reads an HTTP response's head, up to the blank line.
std::string ReadHead(int fd, Clock::time_point deadline)
{
    std::string head;
    char c = 0;
    // Reads one byte at a time so as to take nothing past the blank line: what follows, a body or
    // the first WebSocket frame, stays in the socket for the next reader. If time runs out, the
    // part read so far is returned.
    while (head.find("\r\n\r\n") == std::string::npos && ReadExactly(fd, &c, 1, deadline))
        head += c;
    return head;
}

// A whole HTTP request with no body ("GET", "PUT"): the response's body, as
// long as its length says.
std::string HttpRequest(int port, const std::string &method, const std::string &path)
{
    const int fd = Connect(port);
    if (fd < 0)
        return "";
    SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n\r\n");
    const auto deadline = Deadline(10);
    // One deadline covers both head and body, so the request takes about ten seconds at most once
    // it is sent.
    const std::string head = ReadHead(fd, deadline);
    const std::string field = "Content-Length:";
    const size_t length = head.find(field);
    std::string body;
    // Without this field the body stays empty, and a body cut short is dropped too, so a caller
    // sees either all of it or "".
    if (length != std::string::npos) {
        body.resize(std::stoul(head.substr(length + field.size())));
        if (!ReadExactly(fd, body.data(), body.size(), deadline))
            body.clear();
    }
    close(fd);
    return body;
}

// --- the WebSocket protocol, as a client ------------------------------------

bool WebSocketOpen(int fd, const std::string &path)
{
    SendAll(fd, "GET " + path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGFydmVsbzMgdGVzdHMhIQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
    // Status 101 means that the server has switched protocols; from here on the same socket
    // carries frames and no more HTTP.
    return ReadHead(fd, Deadline(10)).rfind("HTTP/1.1 101", 0) == 0;
}

// Sends one text frame; a client masks what it sends.
bool WebSocketSend(int fd, const std::string &text)
{
    // The first byte holds the final-fragment bit, 0x80, and opcode 1 for text, so the message is
    // always a single frame.
    std::string frame(1, '\x81');
    const uint64_t size = text.size();
    // The length takes one of three forms: up to 125 in the second byte itself, 126 there with two
    // more bytes, or 127 with eight, highest byte first. The 0x80 says that the frame is masked. A
    // text of 300 bytes gives FE 01 2C.
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xFF);
    }
    const unsigned char mask[4] = {0x5A, 0x17, 0xC3, 0x2E};
    frame.append(reinterpret_cast<const char *>(mask), 4);
    // The four mask bytes go out just before the text, so the server gets the text back by the
    // same exclusive-or.
    for (size_t i = 0; i < text.size(); ++i)
        frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return SendAll(fd, frame);
}

// Receives one whole message (its fragments joined), answering pings.
bool WebSocketReceive(int fd, std::string &message, Clock::time_point deadline)
{
    message.clear();
    for (;;) {
        unsigned char head[2];
        if (!ReadExactly(fd, head, 2, deadline))
            return false;
        // The low seven bits are the length or say which longer form follows. A server does not
        // mask its frames, so no mask is looked for before the payload.
        uint64_t size = head[1] & 0x7F;
        if (size >= 126) {
            unsigned char extended[8];
            const size_t bytes = size == 126 ? 2 : 8;
            if (!ReadExactly(fd, extended, bytes, deadline))
                return false;
            size = 0;
            for (size_t i = 0; i < bytes; ++i)
                size = size << 8 | extended[i];
        }
        std::string payload(size, '\0');
        if (size && !ReadExactly(fd, payload.data(), size, deadline))
            return false;
        const int opcode = head[0] & 0x0F;
        // A close frame ends the conversation, so it is reported like a lost connection.
        if (opcode == 8)
            return false;
        // A ping may come between two fragments of a message; `continue` leaves the fragments
        // already joined in place. The reply is masked, as all of a client's frames must be: four
        // zero bytes are its mask.
        if (opcode == 9) {
            std::string pong(1, '\x8A');
            pong += static_cast<char>(0x80);
            pong.append(4, '\0');
            SendAll(fd, pong);
            continue;
        }
        // Opcode 1 starts a text message and 0 continues it; the payloads of other kinds are left
        // out.
        if (opcode == 0 || opcode == 1)
            message += payload;
        if (head[0] & 0x80)
            return true;
    }
}

// --- data ------------------------------------------------------------------

std::string Base64Decode(const std::string &text)
{
    // `value` collects six bits per character, and `bits` counts those not yet written. For "TW",
    // 19 and 22 give 1238 in twelve bits; shifted right by four that is 77, "M", and four bits
    // wait for the next character. Older bits that shift out at the top have been written already.
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        // Skips the "=" padding and anything else outside the alphabet. The few bits left over at
        // the end never reach eight, so they add no byte.
        if (digit < 0)
            continue;
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Reads four bytes, highest first; the caller makes sure that they exist. The cast to unsigned
// char matters where char is signed: a byte of 0x80 or more would otherwise fill the upper bits
// with ones.
uint32_t BigEndian(const std::string &data, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// Decodes an 8-bit RGB or RGBA PNG, as Chromium's screenshots are.
Image DecodePng(const std::string &png)
{
    Image image;
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return image;
    std::string compressed;
    int channels = 0;
    // A chunk is a four-byte length, a four-byte name, the data and a four-byte checksum, so
    // twelve bytes is the least one can take, and the step to the next is 12 + size.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t size = BigEndian(png, at);
        const std::string kind = png.substr(at + 4, 4);
        if (kind == "IHDR") {
            image.width = static_cast<int>(BigEndian(png, at + 8));
            image.height = static_cast<int>(BigEndian(png, at + 12));
            const int depth = png[at + 16], colour = png[at + 17], interlace = png[at + 20];
            // Zero channels marks a form that is not handled (another depth, a palette, grey or
            // interlacing) and leads to an empty image below. Colour type 2 is RGB, 6 is RGBA.
            channels = depth == 8 && interlace == 0 ? (colour == 2 ? 3 : colour == 6 ? 4 : 0) : 0;
        } else if (kind == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they must be joined in order
            // before they can be uncompressed.
            compressed += png.substr(at + 8, size);
        }
        at += 12 + size;
    }
    const size_t stride = static_cast<size_t>(image.width) * channels;
    // Each row has one byte in front that names its filter. An RGBA picture 450 pixels wide has a
    // stride of 1800 and takes 1801 bytes per row.
    std::string raw((stride + 1) * image.height, '\0');
    uLongf rawSize = raw.size();
    // `rawSize` goes in as the room there is and comes out as the bytes written; any other total
    // than the header promises means damaged data, and gives an empty image.
    if (!channels ||
        uncompress(reinterpret_cast<Bytef *>(raw.data()), &rawSize,
                   reinterpret_cast<const Bytef *>(compressed.data()), compressed.size()) != Z_OK ||
        rawSize != raw.size())
        return Image{};

    // Undo each row's filter, against the row above it.
    std::vector<unsigned char> previous(stride, 0), row(stride);
    // Rows must be undone from the top down, as each may depend on the finished row above. For the
    // first one `previous` is all zeros, as the format asks.
    for (int y = 0; y < image.height; ++y) {
        const unsigned char *line =
            reinterpret_cast<const unsigned char *>(raw.data()) + y * (stride + 1);
        const int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours are the same channel of the pixel to the left (a), above (b) and
            // above left (c), hence the step back by `channels`; left of the edge they count as 0.
            const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<size_t>(channels) ? previous[i - channels] : 0;
            int predicted = 0;
            if (filter == 1)
                predicted = a;
            else if (filter == 2)
                predicted = b;
            else if (filter == 3)
                predicted = (a + b) / 2;
            else if (filter == 4) {
                // The Paeth filter takes the neighbour nearest to a + b - c, and on a tie prefers
                // a, then b. With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2
                // and 6, so it predicts 20.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The sum wraps at 256, which the filter relies on: 250 + 10 gives 4.
            row[i] = static_cast<unsigned char>(line[1 + i] + predicted);
        }
        for (int x = 0; x < image.width; ++x) {
            const unsigned char *p = &row[static_cast<size_t>(x) * channels];
            // Packs the pixel as 0xRRGGBB; alpha, if there is one, is dropped.
            image.pixels.push_back(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
        previous = row;
    }
    return image;
}

} // namespace

// Looks for text and does not parse: it finds the first field of that name at any depth, so an
// outer field is hidden by an inner one that comes earlier. The colon must follow the name
// directly. A missing field gives "", just as an empty string does.
std::string JsonField(const std::string &json, const std::string &name)
{
    const std::string key = "\"" + name + "\":";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    while (at < json.size() && json[at] == ' ')
        ++at;
    if (at >= json.size())
        return "";
    // A number, true, false or null is returned as written, up to the next comma or bracket. An
    // object or array would be cut at its first inner comma or closing bracket, so this suits
    // plain values only.
    if (json[at] != '"') {
        const size_t end = json.find_first_of(",}]", at);
        return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string value;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\') {
            value += json[at];
            continue;
        }
        // Steps over the backslash, so an escaped quote is taken as a character and does not end
        // the value.
        const char escaped = json[++at];
        if (escaped == 'n')
            value += '\n';
        else if (escaped == 't')
            value += '\t';
        else if (escaped == 'u') {
            const int code = std::stoi(json.substr(at + 1, 4), nullptr, 16);
            value += code < 128 ? static_cast<char>(code) : '?';
            at += 4;
        } else
            value += escaped;
    }
    return value;
}

// Serves `folder` to the browser on the loopback address. The folder reaches the shell as $0, so
// it needs no quoting; `exec` puts Python in the shell's place, under the same process id; -u
// makes its messages appear at once. On failure the test is marked failed, but the result is still
// not null.
std::unique_ptr<StaticServer> StartStaticServer(const std::string &folder)
{
    auto server = std::make_unique<StaticServer>();
    // It picks a free port itself and says which on its output, which goes
    // with its request log to the captured standard error.
    server->program = StartProgram(
        "",
        {"-c", "exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory \"$0\" 1>&2", folder},
        "sh");
    const auto deadline = Deadline(15);
    while (Clock::now() < deadline) {
        const std::string said = ReadStderr(*server->program);
        const size_t at = said.find(" port ");
        if (at != std::string::npos) {
            // The text found, " port ", is six characters long, so the number starts at at + 6;
            // atoi stops at the first character that is not a digit.
            server->origin = "http://127.0.0.1:" + std::to_string(std::atoi(said.c_str() + at + 6));
            return server;
        }
        Pause(20);
    }
    ADD_FAILURE() << "the static file server did not start: " << ReadStderr(*server->program);
    return server;
}

Browser::~Browser()
{
    if (socket >= 0)
        close(socket);
    // Chromium's helper processes share its process group; all of them go,
    // so that none is still writing into the profile while it is removed.
    if (program && program->pid > 0)
        kill(-program->pid, SIGKILL);
    program.reset();
    // With an error code remove_all reports a failed removal there and does not throw for it,
    // which a destructor must not let out.
    std::error_code ignored;
    if (!profile.empty())
        std::filesystem::remove_all(profile, ignored);
}

// Starts Chromium with a profile of its own, opens a tab and connects to that tab's DevTools
// socket. When a step fails, the test is marked failed and the Browser is returned as far as it
// got, never null, so that its destructor can clean up.
std::unique_ptr<Browser> StartBrowser(int width, int height)
{
    auto browser = std::make_unique<Browser>();
    // mkdtemp writes the chosen name over the Xs, so this has to be an array that can be changed.
    char folder[] = "/tmp/tarvelo3-chromium-XXXXXX";
    if (!mkdtemp(folder)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return browser;
    }
    browser->profile = folder;
    std::vector<std::string> args = {
        "--headless=new", "--remote-debugging-port=0", "--user-data-dir=" + browser->profile,
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        // WebGL on the CPU, as no GPU is assumed.
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking", "about:blank"};
    // Chromium refuses to run as root with its sandbox.
    if (geteuid() == 0)
        args.insert(args.begin(), "--no-sandbox");
    browser->program = StartProgram("", args, "chromium");

    // It writes the port it listens on into its profile once it is ready;
    // then a new tab of the test's own, which its DevTools server makes and
    // names the socket of, is the page.
    int port = 0;
    std::string target;
    const auto deadline = Deadline(30);
    while (target.empty() && Clock::now() < deadline) {
        Pause(50);
        std::ifstream active(browser->profile + "/DevToolsActivePort");
        // Until the file exists and holds a number, the read fails and the loop tries again after
        // the pause.
        if (!(active >> port))
            continue;
        const std::string tab = HttpRequest(port, "PUT", "/json/new?about:blank");
        const std::string url = JsonField(tab, "webSocketDebuggerUrl");
        if (url.rfind("ws://", 0) == 0)
            target = url.substr(url.find('/', 5));
    }
    if (target.empty()) {
        ADD_FAILURE() << "Chromium did not start: " << ReadStderr(*browser->program);
        return browser;
    }
    browser->socket = Connect(port);
    if (browser->socket < 0 || !WebSocketOpen(browser->socket, target)) {
        ADD_FAILURE() << "cannot open Chromium's DevTools socket at " << target;
        return browser;
    }
    // Chromium sends the events of a domain only once it is enabled; without these calls
    // WaitForEvent would wait in vain for page, console or network events.
    Call(*browser, "Page.enable");
    Call(*browser, "Runtime.enable");
    Call(*browser, "Network.enable");
    ResizePage(*browser, width, height);
    return browser;
}

// Sends one DevTools command and returns the whole answer as JSON text, or marks the test failed
// and returns "". `params` is put in as it is, so it must already be a JSON object.
std::string Call(Browser &browser, const std::string &method, const std::string &params,
                 double seconds)
{
    const int id = browser.nextId++;
    // An answer is known by starting with its command's id. The comma belongs to the match:
    // without it, id 1 would also fit an answer to id 12.
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    if (browser.socket < 0 || !WebSocketSend(browser.socket, prefix + "\"method\":\"" + method +
                                                                 "\",\"params\":" + params + "}")) {
        ADD_FAILURE() << method << ": no connection to Chromium";
        return "";
    }
    const auto deadline = Deadline(seconds);
    std::string message;
    while (WebSocketReceive(browser.socket, message, deadline)) {
        // Events arrive on the same socket between commands and answers; they are kept in order
        // for EventsOf and WaitForEvent, which would otherwise miss them.
        if (message.rfind(prefix, 0) != 0) {
            browser.events.push_back(message);
            continue;
        }
        // The error must stand right behind the id, so the word "error" deeper inside a good
        // result is not taken for a failure.
        if (message.find("\"error\":", prefix.size()) == prefix.size()) {
            ADD_FAILURE() << method << ": " << message;
            return "";
        }
        return message;
    }
    ADD_FAILURE() << method << ": no answer from Chromium within " << seconds << " s";
    return "";
}

// Runs JavaScript in the page and returns its value as text. Use expressions that give a string,
// number or boolean, since JsonField cuts an object or array short.
std::string Evaluate(Browser &browser, const std::string &expression)
{
    std::string quoted;
    for (char c : expression) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        // A JSON string cannot hold a bare line break, so it becomes a space. The script is then a
        // single line, and a // comment in it would swallow all that follows.
        quoted += c == '\n' ? ' ' : c;
    }
    const std::string result = Call(browser, "Runtime.evaluate",
                                    "{\"expression\":\"" + quoted + "\",\"returnByValue\":true}");
    const size_t value = result.find("\"value\":");
    if (value == std::string::npos)
        return "undefined";
    const std::string rest = result.substr(value);
    // The text "value": takes eight characters, so rest[8] is where the value begins. Strings get
    // their quotes back, to tell the string "1" from the number 1.
    return rest[8] == '"' ? "\"" + JsonField(rest, "value") + "\"" : JsonField(rest, "value");
}

// Sets the size of the page itself, without any window frame. The scale of 1 makes one page pixel
// one screenshot pixel, which comparing pictures by size needs.
void ResizePage(Browser &browser, int width, int height)
{
    Call(browser, "Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":1,\"mobile\":false}");
}

// A failed call passes through as empty text and ends as an image without pixels, so callers need
// only look at the image.
Image Screenshot(Browser &browser)
{
    const std::string result = Call(browser, "Page.captureScreenshot", "{\"format\":\"png\"}");
    return DecodePng(Base64Decode(JsonField(result, "data")));
}

// Each Call waits for its answer, so the release is sent only after the press has been answered.
// The key names go into the JSON unescaped and so must hold no quote or backslash.
void PressKeyIn(Browser &browser, const std::string &key, const std::string &code, int keyCode)
{
    const std::string fields = "\"key\":\"" + key + "\",\"code\":\"" + code +
                               "\",\"windowsVirtualKeyCode\":" + std::to_string(keyCode) +
                               ",\"nativeVirtualKeyCode\":" + std::to_string(keyCode);
    // A key that types a character sends it with the press.
    const std::string text = key.size() == 1 ? ",\"text\":\"" + key + "\"" : "";
    Call(browser, "Input.dispatchKeyEvent", "{\"type\":\"keyDown\"," + fields + text + "}");
    Call(browser, "Input.dispatchKeyEvent", "{\"type\":\"keyUp\"," + fields + "}");
}

// `type` is a DevTools name such as mousePressed or mouseMoved; x and y count from the page's
// top-left corner.
void MouseIn(Browser &browser, const std::string &type, int x, int y, const std::string &button)
{
    Call(browser, "Input.dispatchMouseEvent",
         "{\"type\":\"" + type + "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
             ",\"button\":\"" + button + "\",\"clickCount\":1}");
}

// Events kept from earlier calls count too, so this returns true at once if one has already come.
// It removes none: to wait for a fresh one, the caller has to clear browser.events first.
bool WaitForEvent(Browser &browser, const std::string &method, double seconds)
{
    const auto deadline = Deadline(seconds);
    std::string message;
    while (EventsOf(browser, method).empty()) {
        if (browser.socket < 0 || !WebSocketReceive(browser.socket, message, deadline))
            return false;
        browser.events.push_back(message);
    }
    return true;
}

// Returns copies in the order of arrival, and leaves the kept events as they are.
std::vector<std::string> EventsOf(const Browser &browser, const std::string &method)
{
    std::vector<std::string> found;
    for (const std::string &event : browser.events)
        if (JsonField(event, "method") == method)
            found.push_back(event);
    return found;
}

// Hands WaitForPicture a function that takes a new screenshot at each call, so a page still
// drawing is not judged by an old picture.
std::vector<std::string> WaitForPageScene(Browser &browser, int width, int height, double seconds,
                                          Image *shown)
{
    return WaitForPicture([&] { return Screenshot(browser); }, width, height, seconds, shown);
}

} // namespace harness
