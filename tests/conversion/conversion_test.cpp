// The ways through the core in memory: what the reader takes from a file, the reports it gives
// rise to and which files get a table; pixels packed to a table; a table back to its picture.
#include "conversion/conversion.h"

#include "messages/conversion_texts.h"

#include "bmp_builder.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace conversion {
namespace {

using bitmap::Reading;
using testing_support::BmpOptions;
using testing_support::encode_bmp;
using testing_support::file_order;
using testing_support::Picture;
using testing_support::test_pattern;

// Outcome of one in-memory conversion. The stores sit behind a pointer, so returning a Converted
// moves the pointer and leaves the arrays where they are.
struct Converted {
    Reading result = Reading::Complete;
    std::string console;
    std::string table;
    std::unique_ptr<stores::Stores> stores = std::make_unique<stores::Stores>();
};

// Runs `convert` on the bytes of a file held in a string and gathers the reading, the report text
// and the table. The tests that start from BMP bytes go through here.
Converted read(const std::string& file)
{
    Converted reading;
    std::istringstream fin(file);
    std::ostringstream fout;
    // -2 is neither a byte (0 to 255) nor the -1 of a missing byte, so an entry that still holds
    // it was not written by the reader.
    reading.stores->p.fill(-2);
    const bitmap::BitmapRead found = convert(fin, fout, *reading.stores);
    reading.result = found.reading;
    // The console text is made from the returned value, after the conversion has ended; `convert`
    // itself gets only the input, the table's stream and the stores.
    reading.console = messages::report(found);
    reading.table = fout.str();
    return reading;
}

// The first `count` entries of the store. An entry is one colour byte, so a picture takes three
// for each pixel; `count` must not exceed the size of `p`.
std::vector<int> stored(const Converted& reading, std::size_t count)
{
    return {reading.stores->p.begin(), reading.stores->p.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(Conversion, PixelsOfEveryPaddingLandInFileOrder)
{
    // A row is padded to a multiple of 4 bytes. Widths 1 to 5 have 3, 6, 9, 12 and 15 pixel bytes
    // and so 1, 2, 3, 0 and 1 pad bytes, which is `width % 4`, the number expected after "Modi".
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const Picture picture = test_pattern(width, 3);
        const Converted reading = read(encode_bmp(picture));
        ASSERT_EQ(reading.result, Reading::Complete);
        const auto expected = file_order(picture);
        EXPECT_EQ(stored(reading, expected.size()), expected);
        // A pad byte stored by mistake would shift later pixels and push the last one into this
        // entry.
        EXPECT_EQ(reading.stores->p[expected.size()], -2) << "read past the picture";
        EXPECT_EQ(reading.console, "X-Pixel: " + std::to_string(width) +
                                       " Y-Pixel: 3\nModi: " + std::to_string(width % 4) + "\n");
    }
}

TEST(Conversion, PixelsStartAtTheDataOffset)
{
    const Picture picture = test_pattern(3, 2);
    // Below 54 the pixels follow the header; 55 leaves one byte between.
    // 65590 and beyond: the bytes dropped before the pixels fill a block of 64 KB of the reader.
    for (const std::uint32_t offset : {0U, 53U, 54U, 55U, 138U, 300U, 65589U, 65590U, 65591U, 200000U}) {
        SCOPED_TRACE(offset);
        // 54 + 65536 = 65590, so the offsets around it leave a gap one byte short of a block,
        // exactly one block and one byte more. 200000 makes the gap run over three full blocks.
        const Converted reading = read(encode_bmp(picture, {.dataOffset = offset}));
        const auto expected = file_order(picture);
        EXPECT_EQ(stored(reading, expected.size()), expected);
    }
}

TEST(Conversion, UnmatchedLayoutReportsAndReadsWithTheFormatsPadding)
{
    const Picture picture = test_pattern(2, 3);
    // The trailer is 7 characters long, as many as `sizeFieldExtra`. The mismatch adds the error
    // line to the report but does not stop the reading: the rows are still taken as 6 pixel bytes
    // and 2 pad bytes.
    const Converted reading = read(encode_bmp(picture, {.sizeFieldExtra = 7, .trailer = "profile"}));
    EXPECT_EQ(reading.console, "X-Pixel: 2 Y-Pixel: 3\n\nDecodierungsfehler!! \nModi: 2\n");
    const auto expected = file_order(picture);
    EXPECT_EQ(stored(reading, expected.size()), expected);
}

// Files of two and three blocks of 64 KB, with every padding of a row and with rows longer than
// a block.
TEST(Conversion, RowsAcrossTheReadersBlocksLandInFileOrder)
{
    // Widths 1 to 3 give about 154880 bytes of rows, three blocks; 4 and 5 give 116160 and 123904,
    // two blocks. The last size is a single row of 116160 bytes.
    const std::pair<int, int> sizes[] = {{1, 38720}, {2, 19360}, {3, 12906}, {4, 9680}, {5, 7744}, {38720, 1}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const Picture picture = test_pattern(width, height);
        const Converted reading = read(encode_bmp(picture));
        ASSERT_EQ(reading.result, Reading::Complete);
        const auto expected = file_order(picture);
        EXPECT_TRUE(stored(reading, expected.size()) == expected);
        // Only 3 x 12906 = 38718 pixels leaves room in the store. The other sizes fill all 38720
        // pixels, and the index would lie past the end of `p`.
        if (expected.size() < reading.stores->p.size()) {
            EXPECT_EQ(reading.stores->p[expected.size()], -2) << "read past the picture";
        }
        EXPECT_TRUE(testing_support::same_bytes(reading.table, testing_support::expected_table(picture)));
    }
}

// A file cut a few bytes before, at and after the end of each block of 64 KB that the pixel
// bytes are read in (the first from byte 54): every pixel byte from the cut on is -1.
TEST(Conversion, FileCutAtTheReadersBlocksIsMinusOneFromTheCut)
{
    for (int width = 1; width <= 4; ++width) {
        // The height keeps the picture at or just under 38720 pixels; for width 3 the division
        // rounds down to 12906.
        const Picture picture = test_pattern(width, 9680 * 4 / width);
        const std::string file = encode_bmp(picture);
        // Bytes of a row with its padding, rounded up to a multiple of 4: width 1 gives 6 / 4 * 4
        // = 4, width 2 gives 9 / 4 * 4 = 8.
        const std::size_t row = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
        for (const std::size_t blockEnd : {std::size_t{54 + 65536}, std::size_t{54 + 131072}}) {
            // The second block end lies past the file of width 4, which has 54 + 116160 bytes, so
            // the size check leaves that round without any cut.
            for (std::size_t cut = blockEnd - 4; cut <= blockEnd + 4 && cut < file.size(); ++cut) {
                SCOPED_TRACE(testing::Message() << "width " << width << ", cut at " << cut);
                std::vector<int> expected = file_order(picture);
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    const std::size_t pixel = k / 3;
                    // Where entry `k` stands in the file. For width 2, k = 7 is pixel 2, the first
                    // of row 1, and its second byte: 54 + 8 + 0 + 1 = 63. Pad bytes have no `k`,
                    // so a cut inside them changes no entry of that row.
                    const std::size_t at = 54 + pixel / static_cast<std::size_t>(width) * row +
                                           pixel % static_cast<std::size_t>(width) * 3 + k % 3;
                    if (at >= cut) {
                        expected[k] = -1;
                    }
                }
                const Converted reading = read(file.substr(0, cut));
                // Each cut falls well before the last row, so pixel bytes are missing even when
                // the cut itself hits padding.
                EXPECT_EQ(reading.result, Reading::PixelsMissing);
                EXPECT_TRUE(stored(reading, expected.size()) == expected);
            }
        }
    }
}

TEST(Conversion, BytesPastTheEndOfTheFileAreMinusOne)
{
    const Picture picture = test_pattern(4, 2);
    const std::string file = encode_bmp(picture);
    // Four pixels make 12 bytes, so the rows have no padding and the 5 bytes cut off are all pixel
    // bytes: the last pixel and two bytes of the one before.
    const Converted reading = read(file.substr(0, file.size() - 5));
    ASSERT_EQ(reading.result, Reading::PixelsMissing);
    auto expected = file_order(picture);
    std::fill(expected.end() - 5, expected.end(), -1);
    EXPECT_EQ(stored(reading, expected.size()), expected);
}

TEST(Conversion, HeaderCutShortIsRefusedWithoutReport)
{
    const std::string file = encode_bmp(test_pattern(2, 2));
    for (const std::size_t length : {0U, 1U, 53U}) {
        SCOPED_TRACE(length);
        const Converted reading = read(file.substr(0, length));
        EXPECT_EQ(reading.result, Reading::HeaderTooShort);
        EXPECT_EQ(reading.console, "");
    }
    // 54 bytes are a whole header, so the reading gets past it and fails on the pixels instead.
    EXPECT_EQ(read(file.substr(0, 54)).result, Reading::PixelsMissing);
}

TEST(Conversion, MissingPixelBytesAreReportedButMissingPadBytesAfterTheLastRowAreNot)
{
    const std::string file = encode_bmp(test_pattern(3, 2), {.dataOffset = 58});  // 9 + 3 bytes a row
    struct Case {
        std::size_t length;
        Reading result;
    };
    // The file has 58 + 2 * 12 = 82 bytes and its last pixel byte is the 79th. 79 is therefore the
    // shortest complete length and 78 the longest with a pixel byte missing.
    const Case cases[] = {
        {file.size(), Reading::Complete},
        {file.size() - 3, Reading::Complete},           // the last row's pad bytes
        {file.size() - 4, Reading::PixelsMissing},  // its last pixel byte
        {58 + 12, Reading::PixelsMissing},          // the first row and its pad bytes only
        {58 + 9, Reading::PixelsMissing},           // the first row's pad bytes missing too
        {56, Reading::PixelsMissing},               // inside the gap before the data offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(read(file.substr(0, c.length)).result, c.result);
    }
    // With a width or height of 0 no pixel byte is due, so the header alone is a complete file.
    EXPECT_EQ(read(encode_bmp(Picture{4, 0, {}}).substr(0, 54)).result, Reading::Complete) << "no pixels";
    EXPECT_EQ(read(encode_bmp(Picture{0, 4, {}}).substr(0, 54)).result, Reading::Complete) << "no pixels";
}

TEST(Conversion, PicturesUpToTheStoresCapacityAreReadAndOneMorePixelIsRefused)
{
    struct Case {
        int width;
        int height;
        Reading result;
    };
    // The limit is on the product, not on either side: 197 x 197 is 38809 pixels and is refused,
    // though both sides are far below 38720.
    const Case cases[] = {
        {176, 220, Reading::Complete},        // 38720 pixels, the stores' capacity
        {38720, 1, Reading::Complete},
        {1, 38720, Reading::Complete},
        {38721, 1, Reading::TooLarge},    // the first picture that does not fit
        {1, 38721, Reading::TooLarge},
        {197, 197, Reading::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Whole files: a check off by one would read the last pixel past the store's end.
        const Converted reading = read(encode_bmp(test_pattern(c.width, c.height)));
        EXPECT_EQ(reading.result, c.result);
        // A picture that is too large still gets its size line, but no "Modi" line, and the
        // untouched first entry shows that it was refused before a pixel was stored.
        if (c.result == Reading::TooLarge) {
            EXPECT_EQ(reading.console, "X-Pixel: " + std::to_string(c.width) + " Y-Pixel: " +
                                           std::to_string(c.height) + "\n");
            EXPECT_EQ(reading.stores->p[0], -2) << "pixels read";
        }
    }
}

TEST(Conversion, HostileHeaderEndsAtTheEndOfTheFile)
{
    std::string file = encode_bmp(test_pattern(1, 1)).substr(0, 54);
    file.replace(10, 4, std::string(4, '\xFF'));                       // offset 0xFFFFFFFF
    // The explicit length 8 is needed, since the literal would otherwise end at its first zero
    // byte. The fields are little-endian: the last four bytes read 0x80000000.
    file.replace(18, 8, std::string("\0\0\0\0\0\0\0\x80", 8));  // width 0, height -2^31
    const Converted reading = read(file + "abc");
    // Width 0 asks for no pixels, so running out of file while skipping to the offset loses
    // nothing and the reading is complete.
    EXPECT_EQ(reading.result, Reading::Complete);
    // The height is reported without its sign; 2147483648 is one more than a 32-bit int can hold.
    EXPECT_EQ(reading.console, "X-Pixel: 0 Y-Pixel: 2147483648\n\nDecodierungsfehler!! \nModi: 0\n");
}

TEST(Conversion, OtherKindsOfFileAreRefusedBeforeTheSizeReport)
{
    std::string file = encode_bmp(test_pattern(2, 2));
    file[28] = 32;  // 32 bits a pixel
    const Converted reading = read(file);
    EXPECT_EQ(reading.result, Reading::NotUncompressed24Bit);
    // Unlike a picture that is too large, this file gives no size line at all.
    EXPECT_EQ(reading.console, "");
    EXPECT_EQ(reading.table, "");
}

TEST(Conversion, PixelsOfEitherRowOrderGiveTheTableTopRowFirst)
{
    const Picture picture = test_pattern(5, 3);
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        const auto stores = std::make_unique<stores::Stores>();
        // The store is filled directly, without the reader. The order of its rows must agree with
        // the `RowOrder` given to `pack_table`; both pairings must then yield the same table.
        const std::vector<int> p = file_order(picture, topDown);
        std::copy(p.begin(), p.end(), stores->p.begin());
        std::ostringstream table;
        pack_table(table, {5, 3, topDown ? stores::RowOrder::TopDown : stores::RowOrder::BottomUp}, *stores,
                   Packing::Plain);
        EXPECT_TRUE(testing_support::same_bytes(table.str(), testing_support::expected_table(picture)));
    }
}

TEST(Conversion, TableGivesThePictureTheDisplayShowsAndItsBitmap)
{
    // The larger size is 38720 pixels, so the way back is also run with a full store.
    for (const auto& [width, height] : {std::pair{3, 2}, std::pair{220, 176}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const Picture picture = test_pattern(width, height);
        const auto stores = std::make_unique<stores::Stores>();
        std::istringstream table(testing_support::expected_table(picture));
        std::ostringstream bitmap;
        const display::TableRead read = preview(table, bitmap, *stores);
        ASSERT_FALSE(read.fault);
        EXPECT_EQ(read.picture.xPixel, width);
        EXPECT_EQ(read.picture.yPixel, height);
        // The expected colours are those after the display's rounding, not the source's, because
        // the table no longer holds the full bytes.
        const Picture shown = testing_support::as_displayed(picture);
        const auto expected = file_order(shown);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stores->p.begin())) << "the display's colours";
        // The bitmaps are compared byte by byte, padding included: rows of 3 pixels carry 3 pad
        // bytes, which have to be 0.
        EXPECT_TRUE(testing_support::same_bytes(bitmap.str(), encode_bmp(shown, {.padByte = 0})));
    }
}

TEST(Conversion, RefusedTableWritesNoBitmap)
{
    const auto stores = std::make_unique<stores::Stores>();
    // Cutting the text at 48 characters leaves the table without all its rows.
    std::istringstream table(testing_support::expected_table(test_pattern(2, 2)).substr(0, 48));
    std::ostringstream bitmap;
    const display::TableRead read = preview(table, bitmap, *stores);
    // ASSERT rather than EXPECT, since the next line dereferences `fault`.
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->expected, display::Expected::Row);
    // Nothing may reach the output before the table has proved readable, or a refused one would
    // leave a partial bitmap.
    EXPECT_EQ(bitmap.str(), "");
}

}  // namespace
}  // namespace conversion
