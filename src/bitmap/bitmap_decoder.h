// Reads the bitmaps bmp2s65 does not convert, and every other BMP too, row by row in bounded
// memory, for the core to take exactly as the format defines them rather than as a browser
// decodes them: palettes of 1, 2, 4 and 8 bits (RLE4 and RLE8 too), 16 and 32 bits with their
// bit fields or without, 24 bits, bottom-up and top-down, with the OS/2 and Windows headers of 12
// to 124 bytes. It never seeks and holds one row. It reads no JPEG or PNG inside a BMP, no OS/2
// Huffman or RLE24 and no 64-bit pixels (Unsupported), and applies no colour profile.
#pragma once

#include "decoded/decoded.h"

#include <iosfwd>
#include <memory>

namespace bitmap {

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
//
// A decoder of `in` from where it stands, which must outlive it: about 70 KB with the file's
// block, and a row once read_header() is true.
std::unique_ptr<decoded::Decoder> make_decoder(std::streambuf& in);

}  // namespace bitmap
