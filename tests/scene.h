// SPDX-License-Identifier: MIT
// Test harness: the scene model, and pictures in and out of PNG files. It
// needs no X server: the pictures come from wherever a test reads them (a
// window, a browser's screenshot) or from a test itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// Pixels row by row from the top-left corner: 0xRRGGBB as read from a
// window, 0xAARRGGBB where a function says so.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image &other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};
constexpr uint32_t kWhite = 0xFFFFFF, kGreen = 0x00FF00, kBlack = 0x000000;
// A pixel as #RRGGBB, or #AARRGGBB for one with alpha, for messages.
std::string Hex(uint32_t pixel);

// A PNG's pixels from its bytes, as 0xRRGGBB, or with `alpha` as 0xAARRGGBB
// (opaque where it has none); an image of no pixels, and libpng's reason in
// `error`, if the bytes are not a PNG it can decode.
Image DecodePng(const std::string &bytes, bool alpha = false, std::string *error = nullptr);
// A PNG file's pixels as 0xAARRGGBB; an image of no pixels, with a failure
// recorded, if it cannot be read.
Image ReadPng(const std::string &path);
// The PNG of the project's icon at `size`: drawn by hand in data/icons/ at
// the drawn sizes (cmake/Icons.cmake lists them), and otherwise rendered by a
// build into `rendered`.
std::string IconPng(int size, const std::string &rendered);

// Compares an image with the scene as it must look in a window of the image's
// size: white, the green square over the cells between 5 and 15, black grid
// lines every 5 world units from 0 to 45, one unit being (shorter side) / 50
// pixels from the lower-left corner. A line that falls on the boundary between
// two pixels may light either of them, by one rule for all the lines, so each
// line stands at its distance from the first to within a pixel; no line
// reaches past 50 units. Returns the faults found, at most a few; empty when
// the image is the scene.
std::vector<std::string> SceneFaults(const Image &image);
// The fault of a picture that does not measure width x height, or none.
std::vector<std::string> SizeFaults(const Image &image, int width, int height);
// SceneFaults for a picture that must measure width x height: only that
// fault, where it does not.
std::vector<std::string> SceneFaults(const Image &image, int width, int height);
// Whether a picture is the scene at the first frame's size, 450 x 450: what
// the benchmarks wait for.
inline bool IsScene(const Image &image)
{
    return SceneFaults(image, 450, 450).empty();
}
// Compares an image with the one expected, pixel for pixel: the faults
// name the first pixels that differ, with the colour expected and the one
// seen, and how many differ in all; empty when the two are the same.
std::vector<std::string> ImageFaults(const Image &expected, const Image &seen);
std::string Describe(const std::vector<std::string> &faults);
// Whether a check found no faults; where it found some, the failure lists
// them. Used as EXPECT_TRUE(NoFaults(SceneFaults(image))).
::testing::AssertionResult NoFaults(const std::vector<std::string> &faults);
// Whether `seen` is `expected`, pixel for pixel: where it is not, the failure
// names the first pixels that differ (ImageFaults) and the PNG file where the
// picture seen is saved. Used as EXPECT_TRUE(IsImage(seen, expected)).
::testing::AssertionResult IsImage(const Image &seen, const Image &expected);
// Writes a picture that failed a check to a PNG file in the working folder,
// named after the running test, and returns its whole path.
std::string SaveFailedPicture(const Image &image);

} // namespace harness
