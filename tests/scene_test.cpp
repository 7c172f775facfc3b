// SPDX-License-Identifier: MIT
// The scene model that every picture test relies on, held against pictures
// made here, pixel by pixel: it takes the scene as OpenGL may draw it, and it
// finds each kind of fault it is there to find.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace harness;

namespace {

// The pixel a one-pixel line at `position` lights: the one it crosses, or,
// on a boundary between two, the one before it, as Mesa does.
int LitPixel(double position)
{
    const double whole = std::floor(position);
    return static_cast<int>(whole == position ? whole - 1 : whole);
}

// The scene drawn for a window of width x height, rows from the top.
Image Draw(int width, int height)
{
    Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, kWhite)};
    const double unit = std::min(width, height) / 50.0;
    const int end = std::min(width, height);
    auto set = [&](int col, int row, uint32_t colour) {
        if (col >= 0 && col < width && row >= 0 && row < height)
            image.pixels[static_cast<size_t>(height - 1 - row) * width + col] = colour;
    };
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            if (col + 0.5 > 5 * unit && col + 0.5 < 15 * unit && row + 0.5 > 5 * unit &&
                row + 0.5 < 15 * unit)
                set(col, row, kGreen);
    for (int k = 0; k < 10; ++k)
        for (int t = 0; t < end; ++t) {
            set(LitPixel(5 * k * unit), t, kBlack);
            set(t, LitPixel(5 * k * unit), kBlack);
        }
    return image;
}

void Paint(Image &image, int col, int rowFromBottom, uint32_t colour)
{
    image.pixels[static_cast<size_t>(image.height - 1 - rowFromBottom) * image.width + col] =
        colour;
}

TEST(SceneModel, TakesTheSceneAtEverySizeAndShape)
{
    const int sizes[][2] = {{450, 450}, {900, 450}, {450, 900}, {600, 400},
                            {451, 449}, {451, 450}, {450, 451}, {1, 1}};
    for (const auto &size : sizes)
        EXPECT_TRUE(NoFaults(SceneFaults(Draw(size[0], size[1]))))
            << size[0] << " x " << size[1] << ":" << Describe(SceneFaults(Draw(size[0], size[1])));
}

TEST(SceneModel, FindsEachKindOfFault)
{
    // A window one pixel wider than tall, so that one column lies past the
    // 50 units; one unit is 9 pixels.
    const struct {
        const char *fault;
        void (*make)(Image &);
    } cases[] = {
        // Horizontal lines running on past 50 units, as when the longer side
        // is taken to span 50 units.
        {"a line past 50 units",
         [](Image &image) {
             for (int k = 1; k < 10; ++k)
                 Paint(image, 450, LitPixel(45.0 * k), kBlack);
         }},
        // The line at 45 lit beyond its boundary while the others are lit
        // before theirs: each within a pixel of its place, but not by the
        // rule the others follow.
        {"one line on the other side of its boundary",
         [](Image &image) {
             for (int t = 0; t < 450; ++t) {
                 Paint(image, 404, t, t % 45 == 44 ? kBlack : kWhite);
                 Paint(image, 405, t, kBlack);
             }
         }},
        {"a line two pixels wide",
         [](Image &image) {
             for (int t = 0; t < 450; ++t)
                 Paint(image, 225, t, kBlack);
         }},
        {"a missing line",
         [](Image &image) {
             for (int t = 0; t < 450; ++t)
                 if (t % 45 != 44)
                     Paint(image, 179, t, kWhite);
         }},
        {"a green pixel outside the square", [](Image &image) { Paint(image, 300, 300, kGreen); }},
        {"a white pixel inside the square", [](Image &image) { Paint(image, 60, 60, kWhite); }},
        {"a pixel of another colour", [](Image &image) { Paint(image, 200, 200, 0x808080); }},
    };
    for (const auto &c : cases) {
        Image image = Draw(451, 450);
        ASSERT_TRUE(NoFaults(SceneFaults(image)));
        c.make(image);
        EXPECT_FALSE(SceneFaults(image).empty()) << c.fault << " went unnoticed";
    }
}

// A wrong region larger than the pixels listed is told whole: how many
// pixels are wrong in all, and the bounds of where they lie, in pixels and
// world units; so is a difference from an expected picture.
TEST(SceneModel, TellsHowManyPixelsAreWrongAndWhere)
{
    Image image = Draw(450, 450);
    for (int col = 100; col < 110; ++col)
        for (int row = 20; row < 25; ++row)
            Paint(image, col, row, 0x808080);
    const std::vector<std::string> faults = SceneFaults(image);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults.front(), "50 pixels in all are of a colour the scene has not there, in "
                              "columns 100 to 109 and rows 20 to 24 from the lower left (x 11.11 "
                              "to 12.22, y 2.22 to 2.78 in world units)");
    EXPECT_LE(faults.size(), 9u) << "the count, and at most eight pixels";
    const std::vector<std::string> differences = ImageFaults(Draw(450, 450), image);
    ASSERT_FALSE(differences.empty());
    EXPECT_EQ(
        differences.front(),
        "50 pixels differ in all, in columns 100 to 109 and rows 425 to 429 from the top left");
}

// A wrong pixel is told with the colour seen and the colours the scene may
// have there, each by its value and its name.
TEST(SceneModel, NamesTheColoursItExpectedBesideTheOneSeen)
{
    const struct {
        int col, row;
        const char *told;
    } cases[] = {
        {60, 60,
         "pixel (60, 60) from the lower left, x 6.67 to 6.78, y 6.67 to 6.78 in world units, is "
         "#008000 where the scene has #00FF00 (green)"},
        {90, 60,
         "pixel (90, 60) from the lower left, x 10.00 to 10.11, y 6.67 to 6.78 in world units, "
         "is #008000 where the scene has #00FF00 (green) or #000000 (black)"},
    };
    for (const auto &c : cases) {
        Image image = Draw(450, 450);
        Paint(image, c.col, c.row, 0x008000);
        const std::vector<std::string> faults = SceneFaults(image);
        ASSERT_GE(faults.size(), 2u) << "the count, then the pixel";
        EXPECT_EQ(faults[1], c.told);
    }
}

} // namespace
