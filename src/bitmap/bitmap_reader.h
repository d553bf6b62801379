// Reads a 24-bit BMP file as far as the display table needs it: the 54-byte header, its fields,
// the row layout, and the pixel rows into a fixed store. Bytes are taken from the front, in
// blocks from the stream's buffer, nothing after the last row is read, and the reader never
// seeks. It reports nothing: it returns what it found, and the program says it.
#pragma once

#include "stores/stores.h"

#include <cstdint>
#include <iosfwd>

namespace bitmap {

struct Header {
    std::int64_t dateiGroesse = 0;  // file size as the header states it
    std::int64_t datenOffset = 0;   // where the pixel rows start
    // The width, the row count (positive for a top-down picture too) and the file's row order.
    stores::Picture picture;
};

struct Layout {
    int modus = 0;         // pad bytes after each row: 0 to 3
    bool matched = false;  // false when the header fields fit none of the layouts
};

enum class Reading {
    Complete,
    PixelsMissing,         // the file ended before its last pixel byte: those bytes are -1
    HeaderTooShort,        // the file ended inside the 54-byte header
    NotUncompressed24Bit,  // another kind of BMP, or no BMP at all
    TooLarge,              // more pixels than the stores hold
};

// What the reader found. The header is set from NotUncompressed24Bit on, the layout for a
// picture whose pixels were read: Complete or PixelsMissing.
struct BitmapRead {
    Reading reading = Reading::HeaderTooShort;
    Header header;
    Layout layout;

    [[nodiscard]] bool pixels_read() const
    {
        return reading == Reading::Complete || reading == Reading::PixelsMissing;
    }
};

// Fills BMPdaten with the first 54 bytes of fin and, for an uncompressed 24-bit bitmap that fits
// the stores, p with its pixels in the file's order, as blue, green, red, 0-255 each, and -1 for
// every byte past the end of the file. Reads nothing more once the file is refused.
BitmapRead read_bitmap(std::istream& fin, stores::HeaderBytes& BMPdaten, stores::PixelStore& p);

// True for a file that begins with a bitmap's signature, "BM".
bool is_bitmap(const stores::HeaderBytes& BMPdaten);

// True for the only kind of file the rows are read as: signature "BM", an information header of
// at least 40 bytes, 24 bits a pixel and no compression. Palette, 16- and 32-bit pictures and
// PNG or JPEG inside a BMP would otherwise turn into a wrong table.
bool is_uncompressed_24_bit(const stores::HeaderBytes& BMPdaten);

// File size and data offset are 32-bit little-endian. Width and height take two bytes each,
// so a width field of 65536 + 100 reads as 100; a negative 32-bit height marks a top-down
// picture whose row count is its magnitude.
Header header_fields(const stores::HeaderBytes& BMPdaten);

// Compares the bytes the header leaves after the pixels, d = size - offset - 3 * pixels, with
// 0, 1, 2 and 3 pad bytes per row, each match overriding the one before: a height of 0 with
// d = 0 matches every test and gives 3. With no match, modus is the padding a 24-bit row of
// this width must have (xPixel mod 4).
Layout decide_layout(const Header& header);

}  // namespace bitmap
