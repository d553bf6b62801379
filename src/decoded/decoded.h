// What the core's own decoders (PNG, and the bitmaps bmp2s65 does not convert) hand a consumer:
// a picture's size, then its pixels a row at a time, or a part of a row at a time for an
// interlaced picture, in one form of samples, and at the end why the rows ended. A decoder holds
// one row, never the picture: the consumer adds each row into what it makes as it comes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace decoded {

// Samples are 16 bits a channel, red, green, blue, alpha, not premultiplied; alpha 0 is
// transparent, 65535 opaque. A sample of 1 to 8 bits is first widened to 8 bits by repeating its
// bits (a 5-bit v to v << 3 | v >> 2), then to 16 as v * 257, so that an 8-bit picture narrows
// back exactly ((w + 128) / 257, or w >> 8); a sample of 9 to 16 bits is widened to 16 bits by
// repeating its bits, and one of more than 16 bits keeps its top 16. A grey sample stands in red,
// green and blue alike; a picture without alpha has 65535 throughout.
inline constexpr std::uint16_t kOpaque = 65535;

// An 8-bit sample widened to 16 bits.
constexpr std::uint16_t wide8(std::uint8_t value)
{
    return static_cast<std::uint16_t>(value * 257);
}

// The widest picture a decoder takes: a row of 16-bit red, green, blue and alpha at this width,
// with the two rows of the file's own form a PNG's filters need, holds 6 MiB.
inline constexpr std::int64_t kMaxWidth = std::int64_t{1} << 18;
// The most pixels a decoder takes, as wide as it is tall 32768 x 32768: the height costs no memory,
// but every pixel costs its time, here and in what the consumer makes of it (some 10 ns in a
// browser's WebAssembly, so that a picture this large takes seconds, not minutes), and a small
// file can claim many: 2^31 - 1 rows for PNG, the rows after an RLE bitmap's early end for BMP.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 30;

// A picture's size in pixels, for every part of the core that sizes a decoded picture.
struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// Pixels of one picture row: the pixel at index i of `rgba` (samples 4i to 4i + 3) stands in row
// y, column first + i * step. A picture without interlacing comes in whole rows (first 0, step 1),
// each row once. An Adam7 picture comes in its seven passes, each a part of every row it touches
// (first 0 to 4, step 8, 4, 2 or 1): every pixel comes once, in exactly one pass. The samples are
// the decoder's own and change with its next row.
struct Row {
    std::int64_t y = 0;
    std::int64_t first = 0;
    std::int64_t step = 1;
    int pass = 0;  // 0 without interlacing, 1 to 7 for Adam7's passes
    std::span<const std::uint16_t> rgba;

    [[nodiscard]] std::int64_t count() const { return static_cast<std::int64_t>(rgba.size() / 4); }
};

// Why the rows ended.
enum class Outcome {
    Complete,     // every row came, and the file is whole as its format defines
    CutShort,     // the file ends before its format's end: the rows before the cut came
    Corrupt,      // the file breaks its format: the rows before the fault came
    Unsupported,  // a part of the format the decoder does not read: the rows before it came
    TooLarge,     // wider than kMaxWidth: no rows
    OtherFormat,  // not the decoder's format at all: no rows
};

// A decoder of one file, pulled row by row: size() once read_header() is true, then next_row()
// until it gives nothing, then outcome(). A file found faulty or cut short after some rows still
// gave those rows whole, as they decode up to the fault; every_row_came() says whether all came.
class Decoder {
public:
    virtual ~Decoder() = default;

    // Reads the file up to its first pixel; false when it is refused before any: outcome() says why.
    virtual bool read_header() = 0;
    [[nodiscard]] virtual Size size() const = 0;

    // The next row, or nothing at the end (and at once when read_header() failed).
    virtual std::optional<Row> next_row() = 0;

    // What ended the rows; Complete until then.
    [[nodiscard]] virtual Outcome outcome() const = 0;

    // Whether every pixel of the picture came, which may be so for a file whose end is cut off.
    [[nodiscard]] virtual bool every_row_came() const = 0;
};

}  // namespace decoded
