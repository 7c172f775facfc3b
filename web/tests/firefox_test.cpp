// SPDX-License-Identifier: MIT
// The web build, Tarvelo3.html, in Firefox, in a window of its own on an X
// server, where it has WebGL on Mesa: from its file and served under the
// page's strict policy, the scene and the end after Escape, no cleared frame
// while it is resized, "/" left to the browser's quick find, and a print to
// PDF. Its pictures are read back through the X harness.
#include "browser.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

using namespace harness;

namespace {

// Firefox, in a window of its own on an X server, where it has WebGL on
// Mesa, showing the page, served under the strict policy or from its file.
struct FirefoxShowingThePage {
    std::unique_ptr<StaticServer> server;
    std::unique_ptr<XServer> x;
    std::unique_ptr<Firefox> firefox;
    Window window = 0;
    Image scene; // its first picture that the program drew
};

// Starts Firefox, with more preferences `prefs` if given, on the page, and
// waits for its window to show the scene.
void ShowInFirefox(FirefoxShowingThePage &shown, bool served,
                   const std::vector<std::string> &prefs = {})
{
    shown.server = ServeThePage();
    ASSERT_FALSE(shown.server->origin.empty());
    shown.x = StartServer();
    ASSERT_TRUE(shown.x->conn);
    const std::string url =
        served ? shown.server->origin + "/" + kPage : FileUrl(std::string(WEB_BUILD) + "/" + kPage);
    shown.firefox = StartFirefox(*shown.x, url, prefs);
    shown.window = FirefoxWindow(*shown.x, "Tarvelo3 ", 60);
    ASSERT_NE(shown.window, 0u) << "no Firefox window titled Tarvelo3: "
                                << ReadStderr(*shown.firefox->program);
    const Geometry geometry = WindowGeometry(shown.x->conn, shown.window);
    const std::vector<std::string> faults = WaitUntilDrawn(
        shown.x->conn, shown.window, geometry.width, geometry.height, 30, &shown.scene);
    ASSERT_TRUE(faults.empty()) << geometry.width << " x " << geometry.height << ":"
                                << Describe(faults);
}

// The window's picture once it is no longer `before`, waited for up to
// `seconds`; the picture then, changed or not.
Image WaitForAnotherPicture(Display *conn, Window window, const Image &before, double seconds)
{
    const auto deadline = Deadline(seconds);
    while (ReadWindow(conn, window) == before && Clock::now() < deadline)
        Pause(50);
    return ReadWindow(conn, window);
}

// The page from its file and served, and the end it shows after Escape.
class PageInFirefox : public ::testing::TestWithParam<bool> {};

TEST_P(PageInFirefox, ShowsTheSceneAndTheEndAfterEscape)
{
    FirefoxShowingThePage shown;
    ASSERT_NO_FATAL_FAILURE(ShowInFirefox(shown, GetParam()));
    EXPECT_TRUE(NoFaults(SceneFaults(shown.scene)))
        << "the first frame, saved as " << SaveFailedPicture(shown.scene);
    TypeKey(shown.x->conn, XK_Escape);
    WaitForAnotherPicture(shown.x->conn, shown.window, shown.scene, 10);
    // The note, once nothing of the scene's green is left.
    Image note = ReadWindow(shown.x->conn, shown.window);
    const auto deadline = Deadline(5);
    while (std::count(note.pixels.begin(), note.pixels.end(), kGreen) > 0 &&
           Clock::now() < deadline) {
        Pause(50);
        note = ReadWindow(shown.x->conn, shown.window);
    }
    ExpectANoteAndNoScene(note);
}

// In Firefox too, no picture read from its window while it is resized is
// a cleared canvas.
TEST(PageInFirefoxResized, ShowsNoClearedFrame)
{
    FirefoxShowingThePage shown;
    ASSERT_NO_FATAL_FAILURE(ShowInFirefox(shown, true));
    Display *conn = shown.x->conn;
    int pictures = 0, cleared = 0;
    for (int step = 0; step < 40; ++step) {
        Resize(conn, shown.window, 400 + step * 13 % 300, 300 + step * 7 % 200);
        for (int read = 0; read < 3; ++read, ++pictures) {
            const Image picture = ReadWindow(conn, shown.window);
            if (BlackShare(picture) > 0.5 && ++cleared == 1)
                ADD_FAILURE() << "a cleared picture, " << picture.width << " x " << picture.height
                              << ": " << SaveFailedPicture(picture);
            Pause(5);
        }
    }
    EXPECT_EQ(cleared, 0) << "of " << pictures << " pictures";
}

// The bounding box of the pixels that `is` picks: left, bottom (from the
// lower left), width and height; all 0 if there are none.
std::array<int, 4> BoundsOf(const Image &image, const std::function<bool(uint32_t)> &is)
{
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (is(image.At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {0, 0, 0, 0};
    return {left, image.height - 1 - bottom, right - left + 1, bottom - top + 1};
}

// In Firefox, "/" is the browser's: it opens the quick find bar under the
// page, which gives the page a new size, and the program goes on.
TEST(PageInFirefoxKeys, LeavesSlashToQuickFind)
{
    FirefoxShowingThePage shown;
    ASSERT_NO_FATAL_FAILURE(ShowInFirefox(shown, true));
    TypeKey(shown.x->conn, XK_slash);
    const Image picture = WaitForAnotherPicture(shown.x->conn, shown.window, shown.scene, 5);
    EXPECT_FALSE(picture == shown.scene) << "no quick find bar";
    EXPECT_GT(std::count(picture.pixels.begin(), picture.pixels.end(), kGreen), 1000)
        << "the scene is gone: " << SaveFailedPicture(picture);
}

// Printed from Firefox to a PDF file, as its "Save to PDF" printer does,
// the page shows the picture it last drew, undistorted, with the lower-left
// corner of the scene at the lower left of the paper's printable area.
// Firefox prints a copy of the page in which nothing runs, so the picture
// is not drawn again for the paper.
TEST(PageInFirefoxPrinted, ShowsThePictureUndistorted)
{
    const std::string folder = NewFolder("firefox-print");
    ASSERT_FALSE(folder.empty());
    const std::string pdf = folder + "/printed.pdf";
    const std::string printer = "\"print.printer_Mozilla_Save_to_PDF.";
    FirefoxShowingThePage shown;
    ASSERT_NO_FATAL_FAILURE(ShowInFirefox(
        shown, true,
        {"\"print.always_print_silent\", true", "\"print.show_print_progress\", false",
         "\"print_printer\", \"Mozilla Save to PDF\"", printer + "print_to_file\", true",
         printer + "print_to_filename\", \"" + pdf + "\"", printer + "print_headerleft\", \"\"",
         printer + "print_headercenter\", \"\"", printer + "print_headerright\", \"\"",
         printer + "print_footerleft\", \"\"", printer + "print_footercenter\", \"\"",
         printer + "print_footerright\", \"\""}));
    Display *conn = shown.x->conn;
    PressKey(conn, XK_Control_L);
    TypeKey(conn, XK_p);
    ReleaseKey(conn, XK_Control_L);
    const auto deadline = Deadline(30);
    while (!std::filesystem::exists(pdf) && Clock::now() < deadline)
        Pause(100);
    // Written whole once its size has stayed the same for half a second.
    std::error_code unread;
    for (auto size = std::filesystem::file_size(pdf, unread), last = size + 1;
         size != last && Clock::now() < deadline; size = std::filesystem::file_size(pdf, unread)) {
        last = size;
        Pause(500);
    }
    const std::vector<Image> pages = RasterisePdf(pdf);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(pages.size(), 1u);
    const Image page = InSceneColours(pages[0]);
    // The square is square, and it stands where the scene puts it: its
    // side of 10 world units above and right of the corner by 5.
    // The grid's lines, scaled, are grey as often as black.
    const auto square = BoundsOf(page, [](uint32_t pixel) { return pixel == kGreen; });
    const auto grid = BoundsOf(page, [](uint32_t pixel) {
        return (pixel >> 16 & 0xFF) < 0xC0 && (pixel >> 8 & 0xFF) < 0xC0 && (pixel & 0xFF) < 0xC0;
    });
    EXPECT_GT(square[2], 50) << SaveFailedPicture(pages[0]);
    EXPECT_NEAR(square[2], square[3], 2) << "not square";
    EXPECT_NEAR(square[0] - grid[0], square[2] / 2.0, 2) << "from the left";
    EXPECT_NEAR(square[1] - grid[1], square[3] / 2.0, 2) << "from the bottom";
    EXPECT_LT(BlackShare(page), 0.2) << SaveFailedPicture(pages[0]);
}

INSTANTIATE_TEST_SUITE_P(, PageInFirefox, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Served" : "FromItsFile");
                         });

} // namespace
