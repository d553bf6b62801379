/*
 * Checks the BMP helpers against sizes, bytes and colours written out by hand, and the encoder and
 * decoder against each other in a round trip.
 */
#include "bmp_builder.h"

#include <gtest/gtest.h>

namespace testing_support {

// The helpers are the yardstick of the other tests, so they are checked against known figures.
TEST(BmpBuilder, DisplaySizedPictureHasTheKnownFileAndTableSizes)
{
    const Picture picture = test_pattern(176, 132);
    EXPECT_EQ(encode_bmp(picture).size(), 69750U);
    // 28 bytes up to the first entry, 132 rows of 10 + 175 * 12, 131 row ends of 8 and a last one
    // of 2.
    EXPECT_EQ(expected_table(picture).size(), 279598U);
}

TEST(BmpBuilder, RowsArePaddedToFourBytesAndStoredBottomUp)
{
    Picture picture{1, 2, {{1, 2, 3}, {4, 5, 6}}};
    const std::string file = encode_bmp(picture);
    ASSERT_EQ(file.size(), 54U + 2 * 4);
    EXPECT_EQ(file.substr(54), std::string("\x04\x05\x06\xEE\x01\x02\x03\xEE", 8));
    EXPECT_EQ(encode_bmp(picture, {.topDown = true}).substr(54),
              std::string("\x01\x02\x03\xEE\x04\x05\x06\xEE", 8));
}

TEST(BmpBuilder, DecodingGivesTheEncodedPictureBack)
{
    const Picture picture = test_pattern(3, 2);
    for (const BmpOptions& options : {BmpOptions{}, BmpOptions{.dataOffset = 138, .topDown = true}}) {
        const auto decoded = decode_bmp(encode_bmp(picture, options));
        ASSERT_TRUE(decoded);
        // Bgr has no comparison, so the tables stand in for the pictures; they show the size and
        // only the upper 5 or 6 bits of each channel.
        EXPECT_EQ(expected_table(*decoded), expected_table(picture));
    }
    // 60 bytes hold the full header but not the two 12-byte rows, which end at 78.
    EXPECT_FALSE(decode_bmp(encode_bmp(picture).substr(0, 60))) << "cut short";
}

TEST(BmpBuilder, DisplayedColoursRepeatTheKeptBits)
{
    // The second pixel's values lie just below the lowest kept bit, so each falls to 0.
    const Picture shown = as_displayed(Picture{3, 1, {{255, 255, 255}, {7, 3, 7}, {0x12, 0x34, 0x56}}});
    const std::uint8_t expected[][3] = {{255, 255, 255}, {0, 0, 0}, {0x10, 0x34, 0x52}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shown.pixels[k].blue, expected[k][0]);
        EXPECT_EQ(shown.pixels[k].green, expected[k][1]);
        EXPECT_EQ(shown.pixels[k].red, expected[k][2]);
    }
}

}  // namespace testing_support
