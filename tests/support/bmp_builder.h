// Builds and decodes BMP files in memory for the tests, and works out the display table such a
// picture must give and the colours the display shows, independently of the tools' own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Bgr {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

// Pixels top row first, each row left to right.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Bgr> pixels;
};

struct BmpOptions {
    std::uint32_t dataOffset = 54;  // above 54: junk bytes fill the gap after the header
    std::int64_t sizeFieldExtra = 0;  // added to the true file size in the size field
    bool topDown = false;             // rows top row first, with a negative height field
    std::string trailer;              // bytes after the last row
    char padByte = '\xEE';            // nonzero, so that a pad byte taken as a pixel shows
};

// A picture whose every pixel differs from its neighbours and whose rows and channels differ.
Picture test_pattern(int width, int height);

// The file: 14 + 40 header bytes, rows padded to four bytes with nonzero pad bytes.
std::string encode_bmp(const Picture& picture, const BmpOptions& options = {});

// The picture of an uncompressed 24-bit file read as the format defines it: rows bottom-up (top
// down for a negative height), each padded to four bytes, from the data offset. Nothing for any
// other file, and for pictures without pixels or beyond the tool's 38720.
std::optional<Picture> decode_bmp(const std::string& file);

// The blue, green and red of every pixel in the order of a file's rows (bottom row first unless
// top-down), as the reader's pixel store holds them.
std::vector<int> file_order(const Picture& picture, bool topDown = false);

// The bytes of S65.h for the picture: size line, rows top first, CR LF, no final line end; the
// size line and ".db " alone for a picture without pixels.
std::string expected_table(const Picture& picture);

// The picture in the colours the display shows: each channel cut to its RGB565 bits and widened
// back to 8 bits by repeating its top bits.
Picture as_displayed(Picture picture);

}  // namespace testing_support
