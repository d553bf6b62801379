// The README's road from a photo to the display, run as the README writes it: each of its
// ImageMagick lines on a JPEG made for it, then bmp2s65 on the bitmap the line makes.
#include "bmp_builder.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using namespace testing_support;

// The ImageMagick line of the README's section on photos that holds every one of parts.
std::string readme_line(std::initializer_list<std::string_view> parts)
{
    std::ifstream readme(std::string(BMP2S65_SOURCE_DIR) + "/README.md");
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inSection = line == "## From a photo to the display";
        }
        const auto start = line.find_first_not_of(' ');
        if (!inSection || start == std::string::npos || line.compare(start, 8, "convert ") != 0) {
            continue;
        }
        bool holdsAll = true;
        for (const std::string_view part : parts) {
            holdsAll = holdsAll && line.find(part) != std::string::npos;
        }
        if (holdsAll) {
            return line.substr(start);
        }
    }
    return {};
}

const std::initializer_list<std::string_view> kCropLine = {"'176x132^'", "TrueColor BMP3:bild.bmp"};
const std::initializer_list<std::string_view> kLetterboxLine = {"-background black", "BMP3:bild.bmp"};
const std::initializer_list<std::string_view> kDitherLine = {"-ordered-dither o8x8,32,64,32", "BMP3:bild.bmp"};

bool imagemagick_installed(const ToolFolder& folder)
{
    const ToolRun version = folder.run("", {.command = {"convert"}, .arguments = {"-version"}});
    return version.status == 0 && version.console.starts_with("Version: ImageMagick");
}

// Runs ImageMagick's convert with the arguments in the folder.
::testing::AssertionResult convert(const ToolFolder& folder, std::vector<std::string> arguments)
{
    const ToolRun run = folder.run("", {.command = {"convert"}, .arguments = std::move(arguments)});
    if (run.status != 0) {
        return ::testing::AssertionFailure() << run.errors;
    }
    return ::testing::AssertionSuccess();
}

// Runs the README's line in the folder, then bmp2s65 on the bild.bmp it made, and returns the
// picture, after checking that the table is that picture's.
std::optional<Picture> run_line_and_tool(const ToolFolder& folder, const std::string& line)
{
    const ToolRun made = folder.run("", {.command = {"sh"}, .arguments = {"-c", line}});
    EXPECT_EQ(made.status, 0) << line << "\n" << made.errors;
    const ToolRun run = folder.run("bild.bmp\n");
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
    EXPECT_EQ(run.status, 0);
    auto picture = decode_bmp(folder.read("bild.bmp"));
    EXPECT_TRUE(picture) << "not a plain 24-bit bitmap";
    if (picture) {
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(*picture)));
    }
    return picture;
}

const Bgr& pixel_at(const Picture& picture, int x, int y)
{
    return picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
}

class Readme : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!imagemagick_installed(folder)) {
            GTEST_SKIP() << "ImageMagick is not installed: scripts/check installs it";
        }
    }

    ToolFolder folder;
};

TEST_F(Readme, CropLineMakesABitmapThatConvertsToA176x132Table)
{
    const std::string line = readme_line(kCropLine);
    ASSERT_NE(line, "") << "no cropping ImageMagick line in the README's section on photos";
    ASSERT_TRUE(convert(folder, {"logo:", "foto.jpg"}));
    run_line_and_tool(folder, line);
}

// A wide and a tall picture with a border of its own colour on each side: the letterbox keeps
// all four, centred between black bars.
TEST_F(Readme, LetterboxLineKeepsTheWholePictureBetweenBlackBars)
{
    const std::string line = readme_line(kLetterboxLine);
    ASSERT_NE(line, "") << "no letterbox ImageMagick line in the README's section on photos";
    struct Case {
        const char* shape;
        int width;
        int height;
        bool barsAboveAndBelow;
    };
    for (const Case& c : {Case{"wide", 480, 180, true}, Case{"tall", 180, 480, false}}) {
        SCOPED_TRACE(c.shape);
        const int right = c.width - 1;
        const int bottom = c.height - 1;
        const int border = 24;
        const auto rectangle = [](int x0, int y0, int x1, int y1) {
            return "rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," +
                   std::to_string(y1);
        };
        ASSERT_TRUE(convert(folder, {"-size", std::to_string(c.width) + "x" + std::to_string(c.height), "xc:white",
                                     "-fill", "red", "-draw", rectangle(0, 0, right, border),
                                     "-fill", "lime", "-draw", rectangle(0, bottom - border, right, bottom),
                                     "-fill", "blue", "-draw", rectangle(0, border + 1, border, bottom - border - 1),
                                     "-fill", "yellow", "-draw",
                                     rectangle(right - border, border + 1, right, bottom - border - 1),
                                     "-quality", "95", "foto.jpg"}));
        const auto picture = run_line_and_tool(folder, line);
        ASSERT_TRUE(picture);

        // The nearest of the six colours, with a margin for the JPEG's and the scaling's blur.
        const auto colour = [&](int x, int y) -> std::string {
            const Bgr& p = pixel_at(*picture, x, y);
            const auto near = [](int value, int target) { return std::abs(value - target) < 64; };
            const std::array<std::pair<const char*, std::array<int, 3>>, 6> colours = {{
                {"black", {0, 0, 0}}, {"white", {255, 255, 255}}, {"red", {0, 0, 255}},
                {"green", {0, 255, 0}}, {"blue", {255, 0, 0}}, {"yellow", {0, 255, 255}},
            }};
            for (const auto& [name, bgr] : colours) {
                if (near(p.blue, bgr[0]) && near(p.green, bgr[1]) && near(p.red, bgr[2])) {
                    return name;
                }
            }
            return "other";
        };
        // Walks from the display's edge inwards along a line through its centre: the colours met.
        const auto walk = [&](int x, int y, int dx, int dy) {
            std::vector<std::string> met;
            for (; x >= 0 && x < 176 && y >= 0 && y < 132; x += dx, y += dy) {
                const std::string here = colour(x, y);
                if (here != "other" && (met.empty() || met.back() != here)) {
                    met.push_back(here);
                }
            }
            return met;
        };
        using Colours = std::vector<std::string>;
        const Colours down = walk(88, 0, 0, 1);
        const Colours across = walk(0, 66, 1, 0);
        if (c.barsAboveAndBelow) {
            EXPECT_EQ(down, (Colours{"black", "red", "white", "green", "black"}));
            EXPECT_EQ(across, (Colours{"blue", "white", "yellow"}));
        } else {
            EXPECT_EQ(down, (Colours{"red", "white", "green"}));
            EXPECT_EQ(across, (Colours{"black", "blue", "white", "yellow", "black"}));
        }
    }
}

// A grey and a coloured gradient, dithered: every channel holds display levels only, each pixel
// within one level of the undithered picture, and 8 x 8 blocks keep the picture's mean where
// plain truncation would leave bands half a level off.
TEST_F(Readme, DitherLineStaysOnTheDisplayLevelsWithinOneStepWithoutBands)
{
    const std::string line = readme_line(kDitherLine);
    ASSERT_NE(line, "") << "no dithering ImageMagick line in the README's section on photos";
    const std::string cropLine = readme_line(kCropLine);
    ASSERT_NE(cropLine, "");
    for (const char* gradient : {"gradient:black-white", "gradient:#200080-#ffd040"}) {
        SCOPED_TRACE(gradient);
        ASSERT_TRUE(convert(folder, {"-size", "640x480", gradient, "-rotate", "90", "foto.jpg"}));
        const auto source = run_line_and_tool(folder, cropLine);
        const auto dithered = run_line_and_tool(folder, line);
        ASSERT_TRUE(source && dithered);
        const Picture displayed = as_displayed(*dithered);

        struct Channel {
            const char* name;
            std::uint8_t Bgr::*value;
            int levels;
        };
        for (const Channel& channel : {Channel{"red", &Bgr::red, 32}, Channel{"green", &Bgr::green, 64},
                                       Channel{"blue", &Bgr::blue, 32}}) {
            SCOPED_TRACE(channel.name);
            const double step = 255.0 / (channel.levels - 1);
            const int dropped = channel.levels == 64 ? 2 : 3;
            const auto value = [&](const Picture& picture, int x, int y) {
                return static_cast<double>(pixel_at(picture, x, y).*channel.value);
            };
            for (int y = 0; y < 132; ++y) {
                for (int x = 0; x < 176; ++x) {
                    const int v = pixel_at(*dithered, x, y).*channel.value;
                    ASSERT_EQ(v, std::lround((v >> dropped) * step)) << "off the levels at " << x << ", " << y;
                    ASSERT_LE(std::abs(v - value(*source, x, y)), step) << "at " << x << ", " << y;
                }
            }
            for (int top = 0; top + 8 <= 132; top += 8) {
                for (int left = 0; left + 8 <= 176; left += 8) {
                    double difference = 0;
                    for (int y = top; y < top + 8; ++y) {
                        for (int x = left; x < left + 8; ++x) {
                            difference += value(displayed, x, y) - value(*source, x, y);
                        }
                    }
                    ASSERT_LT(std::abs(difference / 64), step / 4) << "a band at " << left << ", " << top;
                }
            }
        }
    }
}

}  // namespace
