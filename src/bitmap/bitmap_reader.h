// Reads a 24-bit BMP file as far as the display table needs it: the 54-byte header, its fields,
// and the pixel rows into a fixed store. Bytes are taken from the front, in blocks from the
// stream's buffer, and the reader never seeks. It computes and reports nothing: the program that
// calls it says what it found.
#pragma once

#include "stores/stores.h"

#include <cstdint>
#include <iosfwd>

namespace bitmap {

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

// Fills BMPdaten with the first 54 bytes of fin. Returns false when the file ends inside them.
bool read_header(std::istream& fin, stores::HeaderBytes& BMPdaten);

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

// Reads the pixel rows of a file whose header has just been read: drops bytes up to the data
// offset (stopping at the end of the file), then reads each row and drops its modus pad bytes.
// Nothing after the last row's pad bytes is read.
// The picture must fit the store (header.pixels() <= kMaxPixels). Returns false when the file
// ended before the last pixel byte; missing pad bytes after the last row do not count, and a
// picture without pixels is never short.
bool read_pixels(std::istream& fin, const Header& header, int modus, stores::PixelStore& p);

}  // namespace bitmap
