#include "bitmap/bitmap_reader.h"

#include "bmp_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace bitmap {
namespace {

TEST(RowLayout, DecidedFromTheHeaderFields)
{
    struct Case {
        const char* what;
        Header header;
        Layout layout;
    };
    const Case cases[] = {
        {"rows of 528 bytes", {69750, 54, {176, 132}}, {0, true}},
        {"one byte short of rows of 528", {69749, 54, {176, 132}}, {0, false}},
        {"one byte more than rows of 528", {69751, 54, {176, 132}}, {0, false}},
        {"one pad byte per row", {38854, 54, {129, 100}}, {1, true}},
        {"one pad byte per row, one byte short", {38853, 54, {129, 100}}, {1, false}},
        {"one pad byte per row, one byte more", {38855, 54, {129, 100}}, {1, false}},
        {"two pad bytes per row", {39254, 54, {130, 100}}, {2, true}},
        {"two pad bytes per row, one byte short", {39253, 54, {130, 100}}, {2, false}},
        {"two pad bytes per row, one byte more", {39255, 54, {130, 100}}, {2, false}},
        {"three pad bytes per row", {39654, 54, {131, 100}}, {3, true}},
        {"three pad bytes per row, one byte short", {39653, 54, {131, 100}}, {3, false}},
        {"three pad bytes per row, one byte more", {39655, 54, {131, 100}}, {3, false}},
        {"offset 138 is taken into the test", {39738, 138, {131, 100}}, {3, true}},
        {"size field counts 2 bytes after the rows", {54 + 48 + 2, 54, {4, 4}}, {0, false}},
        {"profile after rows of width 4k+1", {38854 + 600, 54, {129, 100}}, {1, false}},
        {"profile after rows of width 4k+2", {39254 + 600, 54, {130, 100}}, {2, false}},
        {"size field 0", {0, 54, {131, 100}}, {3, false}},
        {"height 0 with d = 0 matches every test", {54, 54, {7, 0}}, {3, true}},
        {"height 0 with d = 5", {59, 54, {7, 0}}, {3, false}},
        {"width 0 with d = 2 per row", {54 + 20, 54, {0, 10}}, {2, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout layout = decide_layout(c.header);
        EXPECT_EQ(layout.modus, c.layout.modus);
        EXPECT_EQ(layout.matched, c.layout.matched);
    }
}

TEST(HeaderFields, TakenByTheirByteRules)
{
    stores::HeaderBytes BMPdaten{};
    const auto set = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            BMPdaten[at + static_cast<std::size_t>(k)] = static_cast<int>(value >> (8 * k) & 0xFF);
        }
    };
    set(2, 69750, 4);          // above 65535: all four bytes count
    set(10, 0x0102, 4);        // offset 258: above 255
    set(18, 65536 + 100, 4);   // two bytes only
    set(22, 65536 + 132, 4);   // a positive height: two bytes only
    Header header = header_fields(BMPdaten);
    EXPECT_EQ(header.dateiGroesse, 69750);
    EXPECT_EQ(header.datenOffset, 258);
    EXPECT_EQ(header.picture.xPixel, 100);
    EXPECT_EQ(header.picture.yPixel, 132);
    EXPECT_EQ(header.picture.order, stores::RowOrder::BottomUp);

    set(2, 0xFFFFFFFF, 4);
    set(10, 0xFFFFFFFF, 4);
    set(22, static_cast<std::uint32_t>(-3), 4);
    header = header_fields(BMPdaten);
    EXPECT_EQ(header.dateiGroesse, 0xFFFFFFFF);
    EXPECT_EQ(header.datenOffset, 0xFFFFFFFF);
    EXPECT_EQ(header.picture.yPixel, 3);
    EXPECT_EQ(header.picture.order, stores::RowOrder::TopDown);

    set(22, 0x80000000, 4);
    EXPECT_EQ(header_fields(BMPdaten).picture.yPixel, 2147483648);
}

TEST(HeaderKind, OnlyUncompressed24BitBitmapsAreTaken)
{
    // Bytes 0-1 signature, 14-17 information header size, 28-29 bits a pixel, 30-33 compression.
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
        bool taken;
    };
    const Case cases[] = {
        {"the 40-byte header of a 24-bit picture", 0, "BM", true},
        {"a 108-byte header", 14, std::string("\x6C\0\0\0", 4), true},
        {"a 124-byte header", 14, std::string("\x7C\0\0\0", 4), true},
        {"signature BA", 0, "BA", false},
        {"a PNG signature", 0, "\x89PNG\r\n\x1A\n", false},
        {"a 12-byte header", 14, std::string("\x0C\0\0\0", 4), false},
        {"a 39-byte header", 14, std::string("\x27\0\0\0", 4), false},
        {"32 bits a pixel", 28, std::string("\x20\0", 2), false},
        {"16 bits a pixel", 28, std::string("\x10\0", 2), false},
        {"8 bits a pixel", 28, std::string("\x08\0", 2), false},
        {"1 bit a pixel", 28, std::string("\x01\0", 2), false},
        {"24 in the high byte of the bit count", 28, std::string("\x18\x01", 2), false},
        {"run-length compression", 30, std::string("\x01\0\0\0", 4), false},
        {"bit fields", 30, std::string("\x03\0\0\0", 4), false},
        {"PNG inside", 30, std::string("\x05\0\0\0", 4), false},
        {"compression in its top byte", 30, std::string("\0\0\0\x01", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = testing_support::encode_bmp(testing_support::test_pattern(2, 2));
        file.replace(c.at, c.bytes.size(), c.bytes);
        stores::HeaderBytes BMPdaten{};
        for (std::size_t k = 0; k < BMPdaten.size(); ++k) {
            BMPdaten[k] = static_cast<unsigned char>(file[k]);
        }
        EXPECT_EQ(is_uncompressed_24_bit(BMPdaten), c.taken);
    }
}

// A file of the picture whose rows, bottom row first, each have `pad` pad bytes, as its size
// field says: the usual padding or another one the reader takes from the header. Bytes the size
// field does not count follow the last row.
std::string file_with_pad(const testing_support::Picture& picture, int pad)
{
    std::string file = testing_support::encode_bmp(picture).substr(0, stores::kHeaderSize);
    const std::vector<int> entries = testing_support::file_order(picture);
    const auto rowBytes = static_cast<std::size_t>(3 * picture.width);
    for (std::size_t at = 0; at < entries.size(); at += rowBytes) {
        for (std::size_t k = at; k < at + rowBytes; ++k) {
            file += static_cast<char>(entries[k]);
        }
        file.append(static_cast<std::size_t>(pad), '\xEE');
    }
    const std::size_t size = file.size();
    for (std::size_t k = 0; k < 4; ++k) {
        file[2 + k] = static_cast<char>(size >> (8 * k) & 0xFFU);
    }
    return file + std::string(100, '\x5A');
}

// Rows of every width up to 24 pixels and of each padding the header may state, in files of more
// than one block of 64 KB: rows taken pixel by pixel, sixteen bytes at a time, all at once and
// one by one, across the end of a block and as the last row. Nothing is written past the picture,
// and nothing read after it is taken as a pixel.
TEST(BitmapReader, RowsOfEveryWidthAndPaddingLandInFileOrder)
{
    const auto p = std::make_unique<stores::PixelStore>();
    for (int width = 1; width <= 24; ++width) {
        for (int pad = 0; pad <= 3; ++pad) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << pad << " pad bytes");
            const int height = 70000 / (3 * width + pad);
            const auto picture = testing_support::test_pattern(width, height);
            std::istringstream fin(file_with_pad(picture, pad));
            stores::HeaderBytes BMPdaten{};
            p->fill(-2);
            const BitmapRead read = read_bitmap(fin, BMPdaten, *p);
            ASSERT_EQ(read.reading, Reading::Complete);
            EXPECT_EQ(read.layout.modus, pad);
            const std::vector<int> expected = testing_support::file_order(picture);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p->begin()));
            EXPECT_EQ((*p)[expected.size()], -2) << "wrote past the picture";
        }
    }
}

}  // namespace
}  // namespace bitmap
