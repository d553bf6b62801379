/*
 * Compares the text of write_table, byte for byte, with a literal example and with expected_table
 * for many picture sizes. A test picture goes through packed(), which lays out its rows in the
 * order a file stores them, and then table(), which writes them to a string. The text must list
 * the top row first whatever the stored order, so both helpers have to be given the same order.
 */
#include "display/table_writer.h"

#include "bmp_builder.h"
#include "full_disk.h"
#include "same_bytes.h"
#include "display/rgb565.h"
#include "table_shapes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace display {
namespace {

using stores::RowOrder;

std::string table(const std::vector<std::int16_t>& p16bit, std::int64_t width,
                  std::int64_t height, RowOrder order = RowOrder::BottomUp)
{
    std::ostringstream fout;
    write_table(fout, {width, height, order}, p16bit);
    return fout.str();
}

// The display bytes of a test picture, stored in the file's row order.
std::vector<std::int16_t> packed(const testing_support::Picture& picture, RowOrder order)
{
    const std::vector<int> p = testing_support::file_order(picture, order == RowOrder::TopDown);
    std::vector<std::int16_t> p16bit(p.size() / 3 * 2);
    pack(p, p16bit);
    return p16bit;
}

TEST(TableWriter, TwoByTwoExampleByteForByte)
{
    // Stored bottom row first: blue, white; then the top row: red, green.
    const std::vector<std::int16_t> p16bit = {0x00, 0x1f, 0xff, 0xff, 0xf8, 0x00, 0x07, 0xe0};
    const std::string expected =
        "; Gr\xF6\xDF" "e (X*Y): 2*2\r\n"
        ".db 0xf8, 0x00, 0x07, 0xe0  \r\n"
        ".db 0x00, 0x1f, 0xff, 0xff  ";
    ASSERT_EQ(expected.size(), 78U);
    EXPECT_EQ(table(p16bit, 2, 2), expected);
}

TEST(TableWriter, DisplaySizedPictureGivesRowsOf2116Characters)
{
    const auto picture = testing_support::test_pattern(176, 132);
    const std::string written = table(packed(picture, RowOrder::BottomUp), 176, 132);
    // The size line takes 24 bytes and each of the 132 rows 2116 plus CR LF, which the last row
    // lacks: 24 + 132 * 2118 - 2 = 279598. A row is 4 + 6 * 352 - 2 + 2 = 2116.
    EXPECT_EQ(written.size(), 279598U);
    EXPECT_TRUE(testing_support::same_bytes(written, testing_support::expected_table(picture)));
    const auto firstRow = written.find(".db ");
    EXPECT_EQ(written.find("\r\n", firstRow) - firstRow, 2116U);
}

void expect_table_of(const shapes::Shape& shape)
{
    SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
    const auto picture = testing_support::test_pattern(shape.width, shape.height);
    EXPECT_TRUE(testing_support::same_bytes(table(packed(picture, RowOrder::BottomUp), shape.width, shape.height),
                                            testing_support::expected_table(picture)));
}

TEST(TableWriter, LongRowsAndSizeLinesOfEitherParity)
{
    for (const shapes::Shape& shape : shapes::kLongRowsAndSizeLines) {
        expect_table_of(shape);
    }
}

TEST(TableWriter, BlockEndsAtEveryPlaceOfARow)
{
    for (const shapes::Shape& shape : shapes::kBlockEnds) {
        expect_table_of(shape);
    }
}

TEST(TableWriter, TopDownRowsAreWrittenInStoredOrder)
{
    // The first stored row is also the first one written; taking the rows from the end, as for
    // BottomUp, would turn the picture upside down.
    const auto picture = testing_support::test_pattern(3, 4);
    EXPECT_TRUE(testing_support::same_bytes(table(packed(picture, RowOrder::TopDown), 3, 4, RowOrder::TopDown),
                                            testing_support::expected_table(picture)));
}

TEST(TableWriter, PictureWithoutPixelsGivesTheSizeLineAndOneRowStart)
{
    const std::vector<std::int16_t> none;
    // Width and height are written as given, but neither trailing spaces nor a line end follow the
    // row start.
    EXPECT_EQ(table(none, 5, 0), "; Gr\xF6\xDF" "e (X*Y): 5*0\r\n.db ");
    EXPECT_EQ(table(none, 0, 7), "; Gr\xF6\xDF" "e (X*Y): 0*7\r\n.db ");
}

TEST(TableWriter, FailedWriteSetsBadbit)
{
    testing_support::FullDisk disk;
    std::ostream fout(&disk);
    // The text is only 36 bytes, less than a block, and the test flushes nothing itself, so the
    // failure has to reach the stream before write_table returns.
    write_table(fout, {1, 1}, std::vector<std::int16_t>(2, 0));
    EXPECT_TRUE(fout.bad());
}

}  // namespace
}  // namespace display
