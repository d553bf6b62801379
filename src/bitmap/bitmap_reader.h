// Reads a 24-bit BMP file as far as the display table needs it: the 54-byte header, four of its
// fields, and the pixel rows into a fixed store. Bytes are taken one at a time from the front and
// the reader never seeks; the signature, bit depth and compression are deliberately not checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace bitmap {

// 14-byte file header plus 40-byte information header.
inline constexpr std::size_t kHeaderSize = 54;
// The stores are sized for 38720 pixels, well above the display's 176 x 132 = 23232.
inline constexpr std::int64_t kMaxPixels = 38720;

// Byte k of the file as 0-255, or -1 where the file had already ended.
using HeaderBytes = std::array<int, kHeaderSize>;
// Blue, green, red of each pixel in file order (bottom row first for a bottom-up picture),
// each 0-255 or -1 past the end of the file.
using PixelStore = std::array<int, 3 * kMaxPixels>;

struct Header {
    std::int64_t dateiGroesse = 0;  // file size as the header states it
    std::int64_t datenOffset = 0;   // where the pixel rows start
    std::int64_t xPixel = 0;
    std::int64_t yPixel = 0;        // the row count; positive for a top-down picture too
    bool topDown = false;           // rows stored top row first (negative height field)

    [[nodiscard]] std::int64_t pixels() const { return xPixel * yPixel; }
};

struct Layout {
    int modus = 0;         // pad bytes after each row: 0 to 3
    bool matched = false;  // false when the header fields fit none of the layouts
};

enum class ReadResult {
    Read,           // every pixel byte was in the file
    PixelsMissing,  // the file ended before the last pixel byte: the missing bytes are -1
    TooShort,       // the file ended inside the header: nothing read after it
    TooLarge,       // more pixels than the stores hold: nothing read after the header
};

// Fills BMPdaten with the first 54 bytes of fin. Returns false when the file ends inside them.
bool read_header(std::istream& fin, HeaderBytes& BMPdaten);

// File size and data offset are 32-bit little-endian. Width and height take two bytes each,
// so a width field of 65536 + 100 reads as 100; a negative 32-bit height marks a top-down
// picture whose row count is its magnitude.
Header header_fields(const HeaderBytes& BMPdaten);

// Compares the bytes the header leaves after the pixels, d = size - offset - 3 * pixels, with
// 0, 1, 2 and 3 pad bytes per row, each match overriding the one before: a height of 0 with
// d = 0 matches every test and gives 3. With no match, modus is the padding a 24-bit row of
// this width must have (xPixel mod 4).
Layout decide_layout(const Header& header);

// Reads the pixel rows of a file whose header has just been read: drops bytes up to the data
// offset (stopping at the end of the file), then reads each row and drops its modus pad bytes.
// The picture must fit the store (header.pixels() <= kMaxPixels). Returns false when the file
// ended before the last pixel byte; missing pad bytes after the last row do not count.
bool read_pixels(std::istream& fin, const Header& header, int modus, PixelStore& p);

// The whole reading step with its console reports: the size, a decoding error when no layout
// fits, and the layout. Reads no pixels when the header is cut short or the picture does not fit.
// A picture without pixels is never PixelsMissing.
ReadResult read_bitmap(std::istream& fin, std::ostream& console, HeaderBytes& BMPdaten,
                       Header& header, PixelStore& p);

}  // namespace bitmap
