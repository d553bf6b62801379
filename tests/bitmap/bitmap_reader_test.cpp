#include "bitmap/bitmap_reader.h"

#include "bmp_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace bitmap {
namespace {

using testing_support::BmpOptions;
using testing_support::encode_bmp;
using testing_support::file_order;
using testing_support::Picture;
using testing_support::test_pattern;

struct Reading {
    ReadResult result = ReadResult::Read;
    Header header;
    std::string console;
    std::unique_ptr<PixelStore> p = std::make_unique<PixelStore>();
};

Reading read(const std::string& file)
{
    Reading reading;
    std::istringstream fin(file);
    std::ostringstream console;
    HeaderBytes BMPdaten{};
    reading.p->fill(-2);
    reading.result = read_bitmap(fin, console, BMPdaten, reading.header, *reading.p);
    reading.console = console.str();
    return reading;
}

std::vector<int> stored(const Reading& reading, std::size_t count)
{
    return {reading.p->begin(), reading.p->begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(RowLayout, DecidedFromTheHeaderFields)
{
    struct Case {
        const char* what;
        Header header;
        Layout layout;
    };
    const Case cases[] = {
        {"rows of 528 bytes", {69750, 54, 176, 132}, {0, true}},
        {"one byte short of rows of 528", {69749, 54, 176, 132}, {0, false}},
        {"one byte more than rows of 528", {69751, 54, 176, 132}, {0, false}},
        {"one pad byte per row", {38854, 54, 129, 100}, {1, true}},
        {"one pad byte per row, one byte short", {38853, 54, 129, 100}, {1, false}},
        {"one pad byte per row, one byte more", {38855, 54, 129, 100}, {1, false}},
        {"two pad bytes per row", {39254, 54, 130, 100}, {2, true}},
        {"two pad bytes per row, one byte short", {39253, 54, 130, 100}, {2, false}},
        {"two pad bytes per row, one byte more", {39255, 54, 130, 100}, {2, false}},
        {"three pad bytes per row", {39654, 54, 131, 100}, {3, true}},
        {"three pad bytes per row, one byte short", {39653, 54, 131, 100}, {3, false}},
        {"three pad bytes per row, one byte more", {39655, 54, 131, 100}, {3, false}},
        {"offset 138 is taken into the test", {39738, 138, 131, 100}, {3, true}},
        {"size field counts 2 bytes after the rows", {54 + 48 + 2, 54, 4, 4}, {0, false}},
        {"profile after rows of width 4k+1", {38854 + 600, 54, 129, 100}, {1, false}},
        {"profile after rows of width 4k+2", {39254 + 600, 54, 130, 100}, {2, false}},
        {"size field 0", {0, 54, 131, 100}, {3, false}},
        {"height 0 with d = 0 matches every test", {54, 54, 7, 0}, {3, true}},
        {"height 0 with d = 5", {59, 54, 7, 0}, {3, false}},
        {"width 0 with d = 2 per row", {54 + 20, 54, 0, 10}, {2, true}},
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
    HeaderBytes BMPdaten{};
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
    EXPECT_EQ(header.xPixel, 100);
    EXPECT_EQ(header.yPixel, 132);
    EXPECT_FALSE(header.topDown);

    set(2, 0xFFFFFFFF, 4);
    set(10, 0xFFFFFFFF, 4);
    set(22, static_cast<std::uint32_t>(-3), 4);
    header = header_fields(BMPdaten);
    EXPECT_EQ(header.dateiGroesse, 0xFFFFFFFF);
    EXPECT_EQ(header.datenOffset, 0xFFFFFFFF);
    EXPECT_EQ(header.yPixel, 3);
    EXPECT_TRUE(header.topDown);

    set(22, 0x80000000, 4);
    EXPECT_EQ(header_fields(BMPdaten).yPixel, 2147483648);
}

TEST(ReadBitmap, PixelsOfEveryPaddingLandInFileOrder)
{
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const Picture picture = test_pattern(width, 3);
        const Reading reading = read(encode_bmp(picture));
        ASSERT_EQ(reading.result, ReadResult::Read);
        const auto expected = file_order(picture);
        EXPECT_EQ(stored(reading, expected.size()), expected);
        EXPECT_EQ((*reading.p)[expected.size()], -2) << "read past the picture";
        EXPECT_EQ(reading.console, "X-Pixel: " + std::to_string(width) +
                                       " Y-Pixel: 3\nModi: " + std::to_string(width % 4) + "\n");
    }
}

TEST(ReadBitmap, PixelsStartAtTheDataOffset)
{
    const Picture picture = test_pattern(3, 2);
    // Below 54 the pixels follow the header; 55 leaves one byte between.
    for (const std::uint32_t offset : {0U, 53U, 54U, 55U, 138U, 300U}) {
        SCOPED_TRACE(offset);
        const Reading reading = read(encode_bmp(picture, {.dataOffset = offset}));
        const auto expected = file_order(picture);
        EXPECT_EQ(stored(reading, expected.size()), expected);
    }
}

TEST(ReadBitmap, UnmatchedLayoutReportsAndReadsWithTheFormatsPadding)
{
    const Picture picture = test_pattern(2, 3);
    const Reading reading = read(encode_bmp(picture, {.sizeFieldExtra = 7, .trailer = "profile"}));
    EXPECT_EQ(reading.console, "X-Pixel: 2 Y-Pixel: 3\n\nDecodierungsfehler!! \nModi: 2\n");
    const auto expected = file_order(picture);
    EXPECT_EQ(stored(reading, expected.size()), expected);
}

TEST(ReadBitmap, BytesPastTheEndOfTheFileAreMinusOne)
{
    const Picture picture = test_pattern(4, 2);
    const std::string file = encode_bmp(picture);
    const Reading reading = read(file.substr(0, file.size() - 5));
    ASSERT_EQ(reading.result, ReadResult::PixelsMissing);
    auto expected = file_order(picture);
    std::fill(expected.end() - 5, expected.end(), -1);
    EXPECT_EQ(stored(reading, expected.size()), expected);
}

TEST(ReadBitmap, HeaderCutShortIsRefusedWithoutReport)
{
    const std::string file = encode_bmp(test_pattern(2, 2));
    for (const std::size_t length : {0U, 1U, 53U}) {
        SCOPED_TRACE(length);
        const Reading reading = read(file.substr(0, length));
        EXPECT_EQ(reading.result, ReadResult::TooShort);
        EXPECT_EQ(reading.console, "");
    }
    EXPECT_EQ(read(file.substr(0, 54)).result, ReadResult::PixelsMissing);
}

TEST(ReadBitmap, MissingPixelBytesAreReportedButMissingPadBytesAfterTheLastRowAreNot)
{
    const std::string file = encode_bmp(test_pattern(3, 2), {.dataOffset = 58});  // 9 + 3 bytes a row
    struct Case {
        std::size_t length;
        ReadResult result;
    };
    const Case cases[] = {
        {file.size(), ReadResult::Read},
        {file.size() - 3, ReadResult::Read},           // the last row's pad bytes
        {file.size() - 4, ReadResult::PixelsMissing},  // its last pixel byte
        {58 + 12, ReadResult::PixelsMissing},          // the first row and its pad bytes only
        {58 + 9, ReadResult::PixelsMissing},           // the first row's pad bytes missing too
        {56, ReadResult::PixelsMissing},               // inside the gap before the data offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(read(file.substr(0, c.length)).result, c.result);
    }
    EXPECT_EQ(read(encode_bmp(Picture{4, 0, {}}).substr(0, 54)).result, ReadResult::Read) << "no pixels";
    EXPECT_EQ(read(encode_bmp(Picture{0, 4, {}}).substr(0, 54)).result, ReadResult::Read) << "no pixels";
}

TEST(ReadBitmap, PicturesUpToTheStoresCapacityAreReadAndOneMorePixelIsRefused)
{
    struct Case {
        int width;
        int height;
        ReadResult result;
    };
    const Case cases[] = {
        {176, 220, ReadResult::Read},        // 38720 pixels, the stores' capacity
        {38720, 1, ReadResult::Read},
        {1, 38720, ReadResult::Read},
        {38721, 1, ReadResult::TooLarge},    // the first picture that does not fit
        {1, 38721, ReadResult::TooLarge},
        {197, 197, ReadResult::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Whole files: a check off by one would read the last pixel past the store's end.
        const Reading reading = read(encode_bmp(test_pattern(c.width, c.height)));
        EXPECT_EQ(reading.result, c.result);
        if (c.result == ReadResult::TooLarge) {
            EXPECT_EQ(reading.console, "X-Pixel: " + std::to_string(c.width) + " Y-Pixel: " +
                                           std::to_string(c.height) + "\n");
            EXPECT_EQ((*reading.p)[0], -2) << "pixels read";
        }
    }
}

TEST(ReadBitmap, HostileHeaderEndsAtTheEndOfTheFile)
{
    std::string file = encode_bmp(test_pattern(1, 1)).substr(0, 54);
    file.replace(10, 4, std::string(4, '\xFF'));                       // offset 0xFFFFFFFF
    file.replace(18, 8, std::string("\0\0\0\0\0\0\0\x80", 8));  // width 0, height -2^31
    const Reading reading = read(file + "abc");
    EXPECT_EQ(reading.result, ReadResult::Read);
    EXPECT_EQ(reading.console, "X-Pixel: 0 Y-Pixel: 2147483648\n\nDecodierungsfehler!! \nModi: 0\n");
}

}  // namespace
}  // namespace bitmap
