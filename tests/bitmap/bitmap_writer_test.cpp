#include "bitmap/bitmap_writer.h"

#include "bitmap/bitmap_reader.h"
#include "bmp_builder.h"
#include "full_disk.h"
#include "same_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace bitmap {
namespace {

using testing_support::file_order;

TEST(BitmapWriter, WritesThePlainFileOfEveryPadding)
{
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const auto picture = testing_support::test_pattern(width, 3);
        std::ostringstream out;
        write_bitmap(out, {width, 3}, file_order(picture));
        EXPECT_TRUE(testing_support::same_bytes(out.str(), testing_support::encode_bmp(picture, {.padByte = 0})));
    }
}

// Rows longer than a block of 64 KB, the stores' full width and height, and pictures of every
// padding whose blocks end in the first, second and third byte of a pixel and in a pad byte.
TEST(BitmapWriter, RowsAcrossBlocksGiveThePlainFile)
{
    struct Shape {
        int width;
        int height;
    };
    constexpr Shape shapes[] = {
        {38720, 1}, {21845, 1}, {21846, 1}, {1, 38720}, {2, 19360}, {3, 12906}, {4, 9680},
        {3, 10919}, {7, 2729},  {9, 2339},  {22, 963},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        const auto picture = testing_support::test_pattern(shape.width, shape.height);
        std::ostringstream out;
        write_bitmap(out, {shape.width, shape.height}, file_order(picture));
        EXPECT_TRUE(testing_support::same_bytes(out.str(), testing_support::encode_bmp(picture, {.padByte = 0})));
    }
}

// A top-down picture is written as the same bottom-up file, one without rows too.
TEST(BitmapWriter, TopDownPicturesGiveTheSameFile)
{
    for (const int height : {3, 0}) {
        for (int width = 1; width <= 5; ++width) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const auto picture = testing_support::test_pattern(width, height);
            std::ostringstream out;
            write_bitmap(out, {width, height, stores::RowOrder::TopDown}, file_order(picture, true));
            EXPECT_TRUE(testing_support::same_bytes(out.str(), testing_support::encode_bmp(picture, {.padByte = 0})));
        }
    }
}

TEST(BitmapWriter, TheReaderTakesTheFileBackWithoutADecodingError)
{
    const auto picture = testing_support::test_pattern(7, 4);
    const std::vector<int> p = file_order(picture);
    std::ostringstream out;
    write_bitmap(out, {7, 4}, p);

    std::istringstream in(out.str());
    stores::HeaderBytes BMPdaten{};
    const auto back = std::make_unique<stores::PixelStore>();
    const BitmapRead read = read_bitmap(in, BMPdaten, *back);
    EXPECT_EQ(read.reading, Reading::Complete);
    EXPECT_EQ(read.header.picture.xPixel, 7);
    EXPECT_EQ(read.header.picture.yPixel, 4);
    EXPECT_TRUE(read.layout.matched);
    EXPECT_EQ(read.layout.modus, 3);
    EXPECT_EQ(std::vector(back->begin(), back->begin() + static_cast<std::ptrdiff_t>(p.size())), p);
}

TEST(BitmapWriter, FailedWriteSetsBadbit)
{
    // A picture of two blocks and a bit: refused at once, after the header, and after the first
    // block of 64 KB, which went whole.
    const auto picture = testing_support::test_pattern(100, 250);
    const std::vector<int> p = file_order(picture);
    for (const std::size_t room : {std::size_t{0}, std::size_t{54}, std::size_t{65536}}) {
        SCOPED_TRACE(room);
        testing_support::FullDisk disk(room);
        std::ostream out(&disk);
        write_bitmap(out, {100, 250}, p);
        EXPECT_TRUE(out.bad());
        EXPECT_EQ(disk.taken(), room);
    }
}

}  // namespace
}  // namespace bitmap
