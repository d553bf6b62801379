// Reads a PNG file from the front, row by row, in bounded memory: the chunks' structure and CRCs,
// the image data inflated across any number of IDAT chunks, the five filters undone, Adam7's
// passes each handed on as it comes, every colour type and bit depth widened to decoded's one
// form, with tRNS for grey, RGB and palette pictures. It holds one row, the row before it, the
// inflater's window and tables and one block of the file: never the picture. It skips every
// ancillary chunk but tRNS, so gamma, colour profiles, bKGD and animation (APNG's first picture
// is IDAT's) do not change a sample; it refuses a critical chunk it does not know, and reads
// nothing past IEND.
#pragma once

#include "decoded/decoded.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string_view>

namespace png {

// The eight bytes every PNG file begins with.
inline constexpr std::string_view kSignature = "\x89PNG\r\n\x1A\n";

enum class ColourType : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// IHDR's fields as the file states them.
struct Header {
    decoded::Size size;
    int bitDepth = 0;
    ColourType colourType = ColourType::Grey;
    bool interlaced = false;
};

// The outcomes, as this reader finds them:
// - CutShort: the file ends before the last byte of IEND (also inside the signature); every row
//   may have come before that.
// - Corrupt: a wrong CRC on a critical chunk (on an ancillary chunk it is skipped, as libpng
//   does), IHDR's values outside the format, chunks out of order, a PLTE missing, image data
//   that breaks deflate's or zlib's rules (its Adler-32 too) or ends before the last row, an
//   unknown filter type.
// - Unsupported: a compression, filter or interlace method other than PNG's one, a critical chunk
//   other than IHDR, PLTE, IDAT and IEND.
// - TooLarge: wider than decoded::kMaxWidth, or more pixels than decoded::kMaxPixels.
// - OtherFormat: no PNG signature.
// A palette index past the palette's entries is opaque black, as libpng leaves it; a palette's
// entries past 2^depth, the image data past the last row and tRNS in a picture with alpha (or
// longer than its palette) are ignored.
class PngReader : public decoded::Decoder {
public:
    // IHDR's fields, once read_header() is true.
    [[nodiscard]] virtual const Header& header() const = 0;
};

// A reader of `in` from where it stands, which must outlive it: about 170 KB with the file's
// block and the inflater's window, and the rows once read_header() is true.
std::unique_ptr<PngReader> make_reader(std::streambuf& in);

}  // namespace png
