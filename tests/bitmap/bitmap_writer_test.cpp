#include "bitmap/bitmap_writer.h"

#include "bitmap/bitmap_reader.h"
#include "bmp_builder.h"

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
        write_bitmap(out, width, 3, file_order(picture));
        EXPECT_TRUE(testing_support::same_bytes(out.str(), testing_support::encode_bmp(picture, {.padByte = 0})));
    }
}

TEST(BitmapWriter, TheReaderTakesTheFileBackWithoutADecodingError)
{
    const auto picture = testing_support::test_pattern(7, 4);
    const std::vector<int> p = file_order(picture);
    std::ostringstream out;
    write_bitmap(out, 7, 4, p);

    std::istringstream in(out.str());
    std::ostringstream console;
    HeaderBytes BMPdaten{};
    Header header;
    const auto back = std::make_unique<PixelStore>();
    EXPECT_EQ(read_bitmap(in, console, BMPdaten, header, *back), ReadResult::Read);
    EXPECT_EQ(console.str(), "X-Pixel: 7 Y-Pixel: 4\nModi: 3\n");
    EXPECT_EQ(std::vector(back->begin(), back->begin() + static_cast<std::ptrdiff_t>(p.size())), p);
}

}  // namespace
}  // namespace bitmap
