// SPDX-License-Identifier: MIT
// Test harness: the scene model and PNG files; see scene.h.
#include "scene.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>

namespace harness {

// The width in %06X is only a minimum, so a window's 0x00FF00 gives #00FF00 and a decoded
// 0xFF00FF00 gives #FF00FF00.
std::string Hex(uint32_t pixel)
{
    char text[12];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(pixel));
    return text;
}

Image DecodePng(const std::string &bytes, bool alpha, std::string *error)
{
    // libpng's simplified reader needs the structure zeroed and its version set before the first
    // call.
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    const size_t channels = alpha ? 4 : 3;
    std::vector<unsigned char> samples;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        // The format is set between the two calls: it makes libpng convert whatever the file holds
        // to 8-bit samples in this byte order, and PNG_IMAGE_SIZE below depends on it.
        png.format = alpha ? PNG_FORMAT_ARGB : PNG_FORMAT_RGB;
        samples.resize(PNG_IMAGE_SIZE(png));
        if (!png_image_finish_read(&png, nullptr, samples.data(), 0, nullptr))
            samples.clear();
    }
    Image image;
    // Both failures end here: a bad header leaves the samples unsized, and a failed read clears
    // them, so half-decoded pixels are never returned.
    if (samples.empty()) {
        if (error)
            *error = png.message;
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.reserve(samples.size() / channels);
    // Rows are packed without padding (stride 0 above), so the samples are one run of pixels. The
    // first byte ends up highest: FF 00 80 10 becomes 0xFF008010.
    for (size_t i = 0; i + channels <= samples.size(); i += channels) {
        uint32_t pixel = 0;
        for (size_t c = 0; c < channels; ++c)
            pixel = pixel << 8 | samples[i + c];
        image.pixels.push_back(pixel);
    }
    return image;
}

Image ReadPng(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Returning here keeps an unreadable file from being reported a second time as one that cannot
    // be decoded.
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::string error;
    // Alpha is kept, so opaque white is 0xFFFFFFFF here and does not equal kWhite; SceneFaults
    // expects pixels without alpha.
    const Image image =
        DecodePng(std::string(std::istreambuf_iterator<char>(in), {}), true, &error);
    if (image.pixels.empty())
        ADD_FAILURE() << "cannot decode " << path << ": " << error;
    return image;
}

std::string IconPng(int size, const std::string &rendered)
{
    // The macro expands to the list of sizes inside the braces. Only the path is built; whether
    // the file exists is left to whoever reads it.
    const std::vector<int> drawn = {DRAWN_ICON_SIZES};
    const bool isDrawn = std::find(drawn.begin(), drawn.end(), size) != drawn.end();
    const std::string folder = isDrawn ? std::string(DRAWN_ICONS) : rendered;
    return folder + "/" + std::to_string(size) + ".png";
}

// --- the scene -------------------------------------------------------------

std::vector<std::string> SceneFaults(const Image &image)
{
    // Two passes work together. The first rejects colours that may not stand where they are, but a
    // missing line leaves white or green, which it allows; the second therefore requires the lines
    // to be there.
    std::vector<std::string> faults;
    const int w = image.width, h = image.height;
    if (w <= 0 || h <= 0)
        return {"no image"};
    // At 451 x 450 a unit is 9 pixels and the grid ends at 450, so column 450 lies past it.
    const double unit = std::min(w, h) / 50.0;
    // Where the grid lines end: 50 units, the shorter side, a whole number
    // of pixels, so no pixel past it may be part of a line.
    const int grid = std::min(w, h);
    // Pixel (col, row) counted from the lower-left corner, as the scene is.
    auto at = [&](int col, int row) { return image.At(col, h - 1 - row); };
    // Both passes share this limit of eight, so many wrong pixels can crowd out faults about
    // lines; the list is still not empty.
    auto fault = [&](const std::string &text) {
        if (faults.size() < 8)
            faults.push_back(text);
    };
    // Whether a pixel centre lies within one pixel of a grid line's position.
    auto nearLine = [&](double centre) {
        // The line at 5 stands at 45 when a unit is 9 pixels: centres 44.5 and 45.5 are near it,
        // 43.5 and 46.5 are not. This leaves the two pixels that a line on a boundary may light.
        for (int k = 0; k < 10; ++k)
            if (std::fabs(centre - 5 * k * unit) < 1.0)
                return true;
        return false;
    };
    // 1 inside the square's span on one axis, 0 outside, -1 on its edge.
    auto inSquare = [&](double centre) {
        // With a unit of 9 the span is 45 to 135, and no centre is closer than 0.5 to its ends, so
        // every pixel is in or out. With a unit of 9.02 it starts at 45.1, and centre 45.5 counts
        // as edge, where either colour will do.
        if (std::fabs(centre - 5 * unit) < 0.5 || std::fabs(centre - 15 * unit) < 0.5)
            return -1;
        return centre > 5 * unit && centre < 15 * unit ? 1 : 0;
    };

    // Every pixel has one of the colours the scene allows at its place; the
    // wrong ones are counted, and the region they lie in kept.
    size_t wrong = 0;
    // The bounds start inside out, so the first wrong pixel sets all four; they are read only if
    // there was one.
    int left = w, right = -1, bottom = h, top = -1;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const double cx = col + 0.5, cy = row + 0.5;
            const int sx = inSquare(cx), sy = inSquare(cy);
            // White is ruled out only where both axes are surely inside, green only where one is
            // surely outside. At least one of them is thus allowed at each pixel, and the message
            // below always has a colour to name.
            const bool maybeWhite = sx != 1 || sy != 1;
            const bool maybeGreen = sx != 0 && sy != 0;
            const bool maybeBlack = (nearLine(cx) && cy < grid) || (nearLine(cy) && cx < grid);
            const uint32_t pixel = at(col, row);
            if ((pixel == kWhite && maybeWhite) || (pixel == kGreen && maybeGreen) ||
                (pixel == kBlack && maybeBlack))
                continue;
            ++wrong;
            left = std::min(left, col);
            right = std::max(right, col);
            bottom = std::min(bottom, row);
            top = std::max(top, row);
            // Past the limit, pixels are still counted and widen the region, but the costly text
            // is no longer built.
            if (faults.size() >= 8)
                continue;
            std::string allowed;
            for (const auto &[may, colour, name] :
                 {std::tuple{maybeWhite, kWhite, "white"}, std::tuple{maybeGreen, kGreen, "green"},
                  std::tuple{maybeBlack, kBlack, "black"}})
                if (may)
                    allowed += std::string(allowed.empty() ? "" : " or ") + Hex(colour) + " (" +
                               name + ")";
            char world[96];
            std::snprintf(world, sizeof world, "x %.2f to %.2f, y %.2f to %.2f in world units",
                          col / unit, (col + 1) / unit, row / unit, (row + 1) / unit);
            fault("pixel (" + std::to_string(col) + ", " + std::to_string(row) +
                  ") from the lower left, " + world + ", is " + Hex(pixel) +
                  " where the scene has " + allowed);
        }
    }
    if (wrong > 0) {
        char region[192];
        // The upper bounds take one more pixel because a pixel reaches to its far edge: with a
        // unit of 9, columns 100 to 109 span x 11.11 to 12.22.
        std::snprintf(region, sizeof region,
                      "%zu pixels in all are of a colour the scene has not there, in columns %d "
                      "to %d and rows %d to %d from the lower left (x %.2f to %.2f, y %.2f to "
                      "%.2f in world units)",
                      wrong, left, right, bottom, top, left / unit, (right + 1) / unit,
                      bottom / unit, (top + 1) / unit);
        // Inserted directly, past the limit, so the total comes first and the list can hold nine
        // entries.
        faults.insert(faults.begin(), region);
    }

    // Each line from 5 to 45 is there, one pixel wide, along its whole
    // length (its ends and its crossings aside). The lines at 0 may fall just
    // outside the window, so they are not required. Each line may light
    // either pixel beside a boundary, but all of them follow one rule, so
    // every line stands at its distance from the line at 5 to within a
    // pixel: a scale that is a little off, within a pixel at each line on its
    // own, drifts past that across the picture.
    auto checkLines = [&](bool vertical) {
        const int across = vertical ? w : h, along = vertical ? h : w;
        int first = -1; // where the line at 5 was lit
        for (int k = 1; k < 10; ++k) {
            const double position = 5 * k * unit;
            int where = -1;
            for (int t = 0; t < along; ++t) {
                const double centre = t + 0.5;
                // At a crossing the other line's black would be counted as this line's width. In a
                // very small window, such as 1 x 1, this skips every place, and no line is
                // required.
                if (centre <= 1 || centre >= grid - 1 || nearLine(centre))
                    continue;
                int lit = 0;
                // For a position of 45 this tries pixels 43 to 46, and the distance test keeps 44
                // and 45. The clamping matters because At does not check its bounds.
                for (int s = std::max(0, static_cast<int>(position) - 2);
                     s < std::min(across, static_cast<int>(position) + 2); ++s)
                    if (std::fabs(s + 0.5 - position) < 1.0 &&
                        (vertical ? at(s, t) : at(t, s)) == kBlack) {
                        ++lit;
                        where = s;
                    }
                // None lit means a gap, two a line too thick. The first such place ends the line's
                // check, so a line gives one fault, and resetting the position keeps it out of the
                // spacing check below.
                if (lit != 1) {
                    char place[96];
                    std::snprintf(place, sizeof place, " black pixels at %s %d (%s = %.1f)",
                                  vertical ? "row" : "column", t, vertical ? "y" : "x",
                                  centre / unit);
                    fault(std::string(vertical ? "vertical" : "horizontal") + " line at " +
                          std::to_string(5 * k) + " has " + std::to_string(lit) + place);
                    where = -1;
                    break;
                }
            }
            // With a unit of 9 the line at 45 belongs 360 pixels from the line at 5. Lit at 404
            // and 44 they agree; lit at 405 and 44 they are 361 apart, a whole pixel off, and that
            // is a fault. If the line at 5 itself failed, no spacing is checked.
            if (k == 1)
                first = where;
            else if (first >= 0 && where >= 0 &&
                     std::fabs((where - first) - (position - 5 * unit)) >= 1.0) {
                char text[128];
                std::snprintf(text, sizeof text,
                              "%s line at %d stands %d pixels from the line at 5, not %.1f",
                              vertical ? "vertical" : "horizontal", 5 * k, where - first,
                              position - 5 * unit);
                fault(text);
            }
        }
    };
    checkLines(true);
    checkLines(false);
    return faults;
}

std::vector<std::string> SizeFaults(const Image &image, int width, int height)
{
    if (image.width == width && image.height == height)
        return {};
    return {"the picture measures " + std::to_string(image.width) + " x " +
            std::to_string(image.height) + ", not " + std::to_string(width) + " x " +
            std::to_string(height)};
}

std::vector<std::string> SceneFaults(const Image &image, int width, int height)
{
    // The size has to be checked apart, since the scene model scales itself to any picture and
    // would accept a correct scene of the wrong size.
    std::vector<std::string> faults = SizeFaults(image, width, height);
    return faults.empty() ? SceneFaults(image) : faults;
}

std::vector<std::string> ImageFaults(const Image &expected, const Image &seen)
{
    // Equal sizes are a precondition of the loop, which reads both pictures at the same
    // coordinates without bounds checks.
    std::vector<std::string> faults = SizeFaults(seen, expected.width, expected.height);
    if (!faults.empty())
        return faults;
    size_t differing = 0;
    // Rows count from the top here, unlike in SceneFaults: in a picture 450 high, rows 20 to 24
    // from the bottom are rows 425 to 429.
    int left = seen.width, right = -1, top = seen.height, bottom = -1;
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            if (seen.At(x, y) == expected.At(x, y))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            // The count goes on after the eighth pixel, as the summary put in front needs the full
            // number.
            if (++differing <= 8)
                faults.push_back("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                 ") from the top left is " + Hex(seen.At(x, y)) + ", not " +
                                 Hex(expected.At(x, y)));
        }
    if (differing > 0)
        faults.insert(faults.begin(), std::to_string(differing) +
                                          " pixels differ in all, in columns " +
                                          std::to_string(left) + " to " + std::to_string(right) +
                                          " and rows " + std::to_string(top) + " to " +
                                          std::to_string(bottom) + " from the top left");
    return faults;
}

std::string Describe(const std::vector<std::string> &faults)
{
    // Each fault starts a new indented line, so the text follows straight after a heading, and no
    // faults give an empty string.
    std::string text;
    for (const std::string &fault : faults)
        text += "\n  " + fault;
    return text;
}

::testing::AssertionResult NoFaults(const std::vector<std::string> &faults)
{
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "faults:" << Describe(faults) << "\n";
}

::testing::AssertionResult IsImage(const Image &seen, const Image &expected)
{
    // ImageFaults takes the expected picture first, the reverse of this function; both have the
    // same type, so a swap would compile and only turn the messages round.
    const std::vector<std::string> faults = ImageFaults(expected, seen);
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the picture differs:" << Describe(faults)
                                         << "\n  seen: " << SaveFailedPicture(seen) << "\n";
}

// Writes a picture that failed a check to a PNG file in the working folder,
// named after the test, and returns its whole path.
std::string SaveFailedPicture(const Image &image)
{
    // Outside a running test, as in a benchmark, there is no test info, and a plain name is used.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    // Names of parameterised tests contain slashes, which would otherwise point into folders. The
    // cast is needed because isalnum is undefined for negative values.
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    // The number keeps several pictures from one test apart.
    static int count = 0;
    name = "failed-" + name + "-" + std::to_string(++count) + ".png";
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb;
    // Only the low three bytes are written, so any alpha is dropped: 0xFF123456 is saved as 12 34
    // 56.
    for (uint32_t pixel : image.pixels)
        for (int shift : {16, 8, 0})
            rgb.push_back(static_cast<unsigned char>(pixel >> shift));
    // A failed save only changes the text returned, so the message about the failed check still
    // gets out.
    if (image.pixels.empty() ||
        !png_image_write_to_file(&png, name.c_str(), 0, rgb.data(), 0, nullptr))
        return "(not saved)";
    // This overload reports an error rather than throwing; the relative name is then returned, as
    // the file has been written.
    std::error_code error;
    const std::filesystem::path whole = std::filesystem::absolute(name, error);
    return error ? name : whole.string();
}

} // namespace harness
