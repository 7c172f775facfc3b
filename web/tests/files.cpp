// SPDX-License-Identifier: MIT
// Test harness for the web page: what both browsers' tests use besides the
// browser: folders of their own, the static file server and the page served
// under its policy, file addresses, base64, PDF files rasterised with
// Poppler, the page's pictures and notes looked at, and a browser ended with
// its helpers. See browser.h.
#include "browser.h"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

namespace harness {

// Kills a browser with its helper processes, which share its process group,
// so that none is still writing into its profile, then removes the profile.
void EndBrowser(std::unique_ptr<Program> &program, const std::string &profile)
{
    // The minus sends the signal to the whole group that pid leads. The test for a positive pid
    // matters, as kill with 0 would hit the test's own group.
    if (program && program->pid > 0)
        kill(-program->pid, SIGKILL);
    program.reset();
    // Firefox's destructor comes through here, so the overload that reports errors in a code is
    // used: a filesystem exception leaving a destructor would end the test program.
    std::error_code ignored;
    if (!profile.empty())
        std::filesystem::remove_all(profile, ignored);
}

// Gives the path of a new, empty folder, which the caller has to remove. On failure it records a
// test failure and gives "", which callers check before they build paths from it.
std::string NewFolder(const std::string &name)
{
    // mkdtemp writes the name it chose over the template's last characters, so the string has to
    // be modifiable, and it holds the real path only after the call.
    std::string folder = TemporaryName(name);
    if (!mkdtemp(folder.data())) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return "";
    }
    return folder;
}

std::string Base64Encode(const std::string &bytes)
{
    // Four characters for each three bytes begun, and one more for the NUL that EVP_EncodeBlock
    // adds: 4 bytes need 4 * 2 + 1 = 9. The count returned, 8 here, leaves the NUL out, and the
    // resize below drops it.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                  reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

// Text that OpenSSL rejects gives "", as empty text does, so a caller can't tell the two apart by
// the result.
std::string Base64Decode(const std::string &text)
{
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return "";
    // It decodes the padding too, as zero bytes.
    size_t padding = 0;
    // "QQ==" decodes to n = 3 bytes, and its two padding characters leave 1, the letter A.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(n) - padding);
    return bytes;
}

// Never gives null: if no port is reported within 15 seconds, a failure is recorded and origin is
// left unset, which callers test.
std::unique_ptr<StaticServer> StartStaticServer(const std::string &folder,
                                                const std::vector<std::string> &headers)
{
    auto server = std::make_unique<StaticServer>();
    std::vector<std::string> args = {"-u", STATIC_SERVER_SCRIPT, folder};
    args.insert(args.end(), headers.begin(), headers.end());
    server->program = StartProgram("", args, "python3");
    const auto deadline = Deadline(15);
    while (Clock::now() < deadline) {
        const std::string said = ReadStderr(*server->program);
        const size_t at = said.find(" port ");
        if (at != std::string::npos) {
            // " port " is 6 characters long, so the number starts at at + 6, and atoi stops at the
            // first character after its digits.
            server->origin = "http://127.0.0.1:" + std::to_string(std::atoi(said.c_str() + at + 6));
            return server;
        }
        Pause(20);
    }
    ADD_FAILURE() << "the static file server did not start: " << ReadStderr(*server->program);
    return server;
}

std::string FileUrl(const std::string &path)
{
    return "file://" + std::filesystem::absolute(path).lexically_normal().string();
}

std::vector<Image> RasterisePdf(const std::string &path)
{
    const std::string folder = NewFolder("print");
    if (folder.empty())
        return {};
    auto rasteriser = StartProgram("", {"-r", "96", "-png", path, folder + "/page"}, "pdftoppm");
    const std::optional<int> status = WaitForExit(*rasteriser, 60);
    // An expectation, not an assertion, so that the folder is still removed below and the pages
    // that were written are returned.
    EXPECT_TRUE(ExitedWith(status, 0))
        << "pdftoppm " << StatusText(status) << ": " << ReadStderr(*rasteriser);
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    // A directory is listed in no set order. pdftoppm pads page numbers with zeros to equal width,
    // so sorting by name gives page order.
    std::sort(files.begin(), files.end());
    std::vector<Image> pages;
    for (const std::string &file : files) {
        std::ifstream in(file, std::ios::binary);
        pages.push_back(DecodePng(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return pages;
}

std::string PagesPolicy()
{
    std::ifstream in(std::string(WEB_BUILD) + "/" + kPage);
    // Kept in a named string because the match holds iterators into it, which are read after the
    // search.
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    std::smatch found;
    const std::regex declared("http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\"");
    EXPECT_TRUE(std::regex_search(page, found, declared)) << "the page declares no policy";
    return found.size() > 1 ? found[1].str() : "";
}

std::unique_ptr<StaticServer> ServeThePage(const std::string &policy, const std::string &folder)
{
    return StartStaticServer(
        folder, policy.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{"Content-Security-Policy: " + policy});
}

double BlackShare(const Image &image)
{
    const auto black = std::count(image.pixels.begin(), image.pixels.end(), kBlack);
    // A picture without pixels counts as all black, so a failed read can't pass a test that sets
    // an upper limit on black.
    return image.pixels.empty() ? 1 : static_cast<double>(black) / image.pixels.size();
}

// Snaps nearly matching pixels to the exact colours, which lets BlackShare and comparisons with
// kGreen work on a rasterised print. Other pixels stay as they are.
Image InSceneColours(Image image)
{
    for (uint32_t &pixel : image.pixels)
        for (uint32_t colour : {kWhite, kGreen, kBlack}) {
            bool near = true;
            // Each of the three channels may differ by up to 8: 0xF7 passes for 0xFF, 0xF6
            // doesn't. The casts to int keep a negative difference from wrapping round.
            for (int shift : {0, 8, 16})
                near = near && std::abs(static_cast<int>(pixel >> shift & 0xFF) -
                                        static_cast<int>(colour >> shift & 0xFF)) <= 8;
            if (near)
                pixel = colour;
        }
    return image;
}

void ExpectANoteAndNoScene(const Image &shown)
{
    const auto green = std::count(shown.pixels.begin(), shown.pixels.end(), kGreen);
    // Only the lowest byte is looked at, and a range is taken because smoothed text has few pixels
    // of one exact colour.
    const auto dark = std::count_if(shown.pixels.begin(), shown.pixels.end(),
                                    [](uint32_t pixel) { return (pixel & 0xFF) < 0x40; });
    EXPECT_EQ(green, 0) << "the scene is shown";
    EXPECT_GT(dark, 100) << "no text is shown";
    // The upper limit tells a note from a blackened canvas: at 800 x 600, dark has to lie between
    // 101 and 47999 pixels.
    EXPECT_LT(dark, static_cast<long>(shown.pixels.size() / 10)) << "more dark than text makes";
}

} // namespace harness
