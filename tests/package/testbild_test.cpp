// The test card packaging/testbild.bmp and its table packaging/testbild.h: the card is what
// make_testbild writes, its bars, ramps and corner marker are what a display driver's faults
// show against, and its table is what bmp2s65 writes for it.
#include "bmp_builder.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const fs::path kPackaging = fs::path(BMP2S65_SOURCE_DIR) / "packaging";

// A card that does not decode comes back as a default Picture, so the tests check its size before
// they index pixels.
Picture card()
{
    const auto picture = decode_bmp(file_bytes(kPackaging / "testbild.bmp"));
    return picture.value_or(Picture{});
}

// The pixel at column x of row y (0 at the top) as 0xRRGGBB.
std::uint32_t rgb_at(const Picture& picture, int x, int y)
{
    // Rows lie one after another without padding: x 3, y 2 at width 176 is index 355. Nothing
    // checks the range; x and y must lie inside the picture.
    const Bgr& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
    return std::uint32_t{pixel.red} << 16 | std::uint32_t{pixel.green} << 8 | pixel.blue;
}

constexpr int kMarker = 20;  // the triangle x + y < 20

// True when the corner at (x0, y0), counted inwards in the directions dx, dy, holds the marker:
// black up to the triangle's long side, white just beyond it.
bool marker_in_corner(const Picture& picture, int x0, int y0, int dx, int dy)
{
    for (int y = 0; y < kMarker + 1; ++y) {
        // Runs one step past the triangle: 210 pixels with x + y below 20 must be black, and the
        // 21 with x + y equal to 20 white.
        for (int x = 0; x + y <= kMarker; ++x) {
            if (rgb_at(picture, x0 + dx * x, y0 + dy * y) != (x + y < kMarker ? 0x000000U : 0xFFFFFFU)) {
                return false;
            }
        }
    }
    return true;
}

TEST(Testbild, CommittedCardIsWhatTheGeneratorWrites)
{
    ToolFolder folder;
    const ToolRun made = folder.run("", {.command = {MAKE_TESTBILD}, .arguments = {"testbild.bmp"}});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_TRUE(same_bytes(folder.read("testbild.bmp"), file_bytes(kPackaging / "testbild.bmp")));
}

TEST(Testbild, HoldsOnlyColoursTheDisplayShows)
{
    const Picture picture = card();
    ASSERT_EQ(picture.width, 176);
    ASSERT_EQ(picture.height, 132);
    // A colour that as_displayed would change fails here, so what the card holds is what can be
    // seen on the display.
    const Picture displayed = as_displayed(picture);
    for (int y = 0; y < 132; ++y) {
        for (int x = 0; x < 176; ++x) {
            ASSERT_EQ(rgb_at(displayed, x, y), rgb_at(picture, x, y)) << "at " << x << ", " << y;
        }
    }
}

TEST(Testbild, BarsArePureColoursWithTheMarkerInTheTopLeftCornerOnly)
{
    struct Bar {
        const char* colour;
        std::uint32_t rgb;
    };
    const Bar bars[] = {
        {"white", 0xFFFFFF},   {"yellow", 0xFFFF00}, {"cyan", 0x00FFFF}, {"green", 0x00FF00},
        {"magenta", 0xFF00FF}, {"red", 0xFF0000},    {"blue", 0x0000FF}, {"black", 0x000000},
    };
    const Picture picture = card();
    ASSERT_EQ(picture.width, 176);
    for (std::size_t bar = 0; bar < std::size(bars); ++bar) {
        SCOPED_TRACE(bars[bar].colour);
        // Eight bars of 22 columns fill the width of 176; magenta, at index 4, starts at column
        // 88.
        const int left = static_cast<int>(bar) * 22;
        for (int y = 0; y < 60; ++y) {
            for (int x = left; x < left + 22; ++x) {
                // The marker lies within the first 20 columns, so it cuts into the white bar
                // alone. Its black pixels are left to marker_in_corner below.
                if (x + y >= kMarker) {
                    ASSERT_EQ(rgb_at(picture, x, y), bars[bar].rgb) << "at " << x << ", " << y;
                }
            }
        }
    }
    EXPECT_TRUE(marker_in_corner(picture, 0, 0, 1, 1));
    EXPECT_FALSE(marker_in_corner(picture, 175, 0, -1, 1)) << "a mirrored card would look right";
    EXPECT_FALSE(marker_in_corner(picture, 0, 131, 1, -1)) << "a card upside down would look right";
    EXPECT_FALSE(marker_in_corner(picture, 175, 131, -1, -1)) << "a card turned round would look right";
}

TEST(Testbild, RampsHoldEveryLevelOfTheirChannelOnceInOrder)
{
    struct Ramp {
        const char* channel;
        int top;
        int levels;
        int shift;  // of the channel in 0xRRGGBB
    };
    const Ramp ramps[] = {
        {"red", 60, 32, 16},
        {"green", 84, 64, 8},
        {"blue", 108, 32, 0},
    };
    const Picture picture = card();
    ASSERT_EQ(picture.height, 132);
    for (const Ramp& ramp : ramps) {
        SCOPED_TRACE(ramp.channel);
        const int bits = ramp.levels == 64 ? 6 : 5;
        for (int y = ramp.top; y < ramp.top + 24; ++y) {
            // Column 0 gives the margin's colour, and pixels of that colour are skipped wherever
            // they stand in the row. The margin therefore cannot be black, or level 0 would drop
            // out of the list.
            const std::uint32_t margin = rgb_at(picture, 0, y);
            std::vector<int> levels;  // the channel's display level in each column, runs merged
            for (int x = 0; x < 176; ++x) {
                const std::uint32_t pixel = rgb_at(picture, x, y);
                if (pixel == margin) {
                    continue;
                }
                const std::uint32_t channel = pixel >> ramp.shift & 0xFFU;
                // Shifting the channel back restores the pixel only when the other two channels
                // are zero.
                ASSERT_EQ(pixel, channel << ramp.shift) << "another channel at " << x << ", " << y;
                // Keeps the top 5 bits of red and blue and the top 6 of green: red 0x84 becomes
                // level 16, green 0xFF level 63.
                const int level = static_cast<int>(channel >> (8 - bits));
                // Neighbouring columns of one level count once. A level that returns later in the
                // row is added again, and the comparison with 0, 1, 2 and so on fails.
                if (levels.empty() || levels.back() != level) {
                    levels.push_back(level);
                }
            }
            ASSERT_EQ(rgb_at(picture, 175, y), margin) << "row " << y;
            std::vector<int> everyLevel(static_cast<std::size_t>(ramp.levels));
            for (int level = 0; level < ramp.levels; ++level) {
                everyLevel[static_cast<std::size_t>(level)] = level;
            }
            ASSERT_EQ(levels, everyLevel) << "row " << y;
        }
    }
}

TEST(Testbild, TableIsTheOneBmp2s65Writes)
{
    ToolFolder folder;
    folder.write("testbild.bmp", file_bytes(kPackaging / "testbild.bmp"));
    // The path typed at the prompt is relative to the tool's folder, which is why the card is
    // copied there first; S65.h is then read from the same place.
    const ToolRun run = folder.run("testbild.bmp\n");
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), file_bytes(kPackaging / "testbild.h")));
}

}  // namespace
