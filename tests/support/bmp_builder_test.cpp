#include "bmp_builder.h"

#include <gtest/gtest.h>

namespace testing_support {

// The helpers are the yardstick of the other tests, so they are checked against known figures.
TEST(BmpBuilder, DisplaySizedPictureHasTheKnownFileAndTableSizes)
{
    const Picture picture = test_pattern(176, 132);
    EXPECT_EQ(encode_bmp(picture).size(), 69750U);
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

}  // namespace testing_support
