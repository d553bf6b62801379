// Reads the bitmaps bmp2s65 does not convert, and every other BMP too, row by row in bounded
// memory, for the core to take exactly as the format defines them rather than as a browser
// decodes them: palettes of 1, 2, 4 and 8 bits (RLE4 and RLE8 too), 16 and 32 bits with their
// bit fields or without, 24 bits, bottom-up and top-down, with the OS/2 and Windows headers of 12
// to 124 bytes. It never seeks and holds one row. It reads no JPEG or PNG inside a BMP, no OS/2
// Huffman or RLE24 and no 64-bit pixels (Unsupported), and applies no colour profile.
#pragma once

#include "decoded/decoded.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>

namespace bitmap {

// The header's fields as the decoder took them.
struct BitmapKind {
    int headerSize = 0;    // 12 for OS/2 1.x, 16 to 64 for OS/2 2.x, 40, 52, 56, 108 or 124 for Windows
    int bitsPerPixel = 0;
    int compression = 0;   // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    bool topDown = false;
    int paletteEntries = 0;
    bool alpha = false;    // bit fields with an alpha mask
};

// The outcomes, as this decoder finds them:
// - CutShort: the file ends before the last row's last byte (before RLE's end of bitmap); the
//   rows before come whole.
// - Corrupt: a width of 0 or less, a height of 0, an RLE picture stored top-down, RLE for a depth
//   it does not fit, a bit depth the compression does not allow, bit fields whose masks are not
//   one run of bits each or reach past the pixel, a data offset inside the headers, a header of a
//   size no BMP has.
// - Unsupported: JPEG, PNG, Huffman, RLE24, CMYK or another compression, 64 bits a pixel.
// - TooLarge: wider than decoded::kMaxWidth, or more pixels than decoded::kMaxPixels.
// - OtherFormat: no "BM".
// Rows come in the file's order, each once: bottom-up from the last row for most bitmaps. RLE's
// pixels that its deltas and line ends skip are transparent black, as browsers leave them. A
// palette index past the palette's entries is opaque black. Without bit fields, 16 bits are 5-5-5
// and 32 bits blue, green, red and a fourth byte that is not alpha.
class BitmapDecoder : public decoded::Decoder {
public:
    // The header's fields, once read_header() is true.
    [[nodiscard]] virtual const BitmapKind& kind() const = 0;
};

// A decoder of `in` from where it stands, which must outlive it: about 70 KB with the file's
// block, and a row once read_header() is true.
std::unique_ptr<BitmapDecoder> make_decoder(std::streambuf& in);

}  // namespace bitmap
