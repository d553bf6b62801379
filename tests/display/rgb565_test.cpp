/*
 * Checks pack, which turns blue, green, red triples into pairs of display bytes, and widen, which
 * turns the pairs back into triples. Hand-worked values fix the bit layout, then a reference made
 * of plain divisions covers each channel from -1 to 255. The last test joins the two functions:
 * packing a widened word must return that word, for all 65536 of them.
 */
#include "display/rgb565.h"

#include <gtest/gtest.h>

#include <array>

namespace display {
namespace {

TEST(Rgb565Pack, WorkedValues)
{
    struct Case {
        std::array<int, 3> bgr;
        std::int16_t high;
        std::int16_t low;
    };
    // For {0x12, 0x34, 0x56} red is 86 / 8 = 10 and green 52 / 4 = 13. The high byte is 10 << 3 |
    // 13 >> 3 = 0x51; the low byte joins green's lower three bits, 0xa0, with blue 18 / 8 = 2.
    constexpr Case cases[] = {
        {{0, 0, 0}, 0x00, 0x00},          // black
        {{255, 255, 255}, 0xff, 0xff},    // white
        {{0, 0, 255}, 0xf8, 0x00},        // red
        {{0, 255, 0}, 0x07, 0xe0},        // green
        {{255, 0, 0}, 0x00, 0x1f},        // blue
        {{0x12, 0x34, 0x56}, 0x51, 0xa2},
        {{7, 3, 7}, 0x00, 0x00},          // just below a step: dropped, not rounded
        {{8, 4, 8}, 0x08, 0x21},
        {{-1, -1, -1}, 0x00, 0x00},       // past the end of the file
        {{-1, 0x34, 0x56}, 0x51, 0xa0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bgr[0] << "," << c.bgr[1] << "," << c.bgr[2]);
        std::array<std::int16_t, 2> p16bit{};
        pack(c.bgr, p16bit);
        EXPECT_EQ(p16bit[0], c.high);
        EXPECT_EQ(p16bit[1], c.low);
    }
}

TEST(Rgb565Pack, EveryChannelValueGivesWhatTheSignedDivisionsGive)
{
    // The reference: the divisions truncate toward zero, so a byte past the end (-1) gives 0.
    const auto reference = [](int blue, int green, int red) {
        return std::array<std::int16_t, 2>{static_cast<std::int16_t>((red / 8) << 3 | (green / 4) >> 3),
                                           static_cast<std::int16_t>(blue / 8 | (((green / 4) << 5) & 0xFF))};
    };
    // The other two channels include both extremes, so a bit leaking from one channel into
    // another's field shows.
    for (const int other : {-1, 0, 0x5A, 255}) {
        for (int value = -1; value <= 255; ++value) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                std::array<int, 3> bgr = {other, other, other};
                bgr[channel] = value;
                std::array<std::int16_t, 2> p16bit{};
                pack(bgr, p16bit);
                ASSERT_EQ(p16bit, reference(bgr[0], bgr[1], bgr[2]))
                    << "channel " << channel << " = " << value << ", others " << other;
            }
        }
    }
}

TEST(Rgb565Pack, PixelsKeepTheirOrderAndNoPixelsTouchNothing)
{
    const std::array p = {0, 0, 255, 255, 0, 0};  // red, then blue
    // Two pixels fill four entries; the 7s after them must survive.
    std::array<std::int16_t, 6> p16bit = {7, 7, 7, 7, 7, 7};
    pack(p, p16bit);
    EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{0xf8, 0x00, 0x00, 0x1f, 7, 7}));

    pack(std::span<const int>(), p16bit);
    EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{0xf8, 0x00, 0x00, 0x1f, 7, 7}));
}

TEST(Rgb565Widen, WorkedValues)
{
    struct Case {
        std::int16_t high;
        std::int16_t low;
        std::array<int, 3> bgr;
    };
    // Full scale has to become 255, not 248, so a channel's top bits fill its missing low ones:
    // red in 0x51 0xa2 is 10, giving 10 << 3 | 10 >> 2 = 0x52.
    constexpr Case cases[] = {
        {0x00, 0x00, {0, 0, 0}},
        {0xff, 0xff, {255, 255, 255}},
        {0xf8, 0x00, {0, 0, 255}},    // red
        {0x07, 0xe0, {0, 255, 0}},    // green
        {0x00, 0x1f, {255, 0, 0}},    // blue
        {0x08, 0x21, {8, 4, 8}},      // the lowest step of each: the top bits repeat below
        {0x51, 0xa2, {0x10, 0x34, 0x52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.high << " " << c.low);
        const std::array<std::int16_t, 2> p16bit = {c.high, c.low};
        std::array<int, 3> p{};
        widen(p16bit, p);
        EXPECT_EQ(p, c.bgr);
    }
}

TEST(Rgb565Widen, PackingTheWidenedPixelGivesEveryWordBack)
{
    // A 16-bit counter would wrap from 0xFFFF to 0 and never leave this loop.
    for (unsigned word = 0; word <= 0xFFFF; ++word) {
        const std::array p16bit = {static_cast<std::int16_t>(word >> 8), static_cast<std::int16_t>(word & 0xFF)};
        std::array<int, 3> p{};
        widen(p16bit, p);
        std::array<std::int16_t, 2> again{};
        pack(p, again);
        ASSERT_EQ(again, p16bit) << std::hex << word;
    }
}

}  // namespace
}  // namespace display
