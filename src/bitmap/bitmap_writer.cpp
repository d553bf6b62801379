#include "bitmap/bitmap_writer.h"

#include "blocks/blocks.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace bitmap {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;
// Rows of fewer pixels than this are written pixel by pixel: for them, a row's own loop and
// checks would cost more than its pixels.
constexpr std::int64_t kFewPixels = 4;
// After each row four zero bytes are stored, and as many kept as the row's padding.
constexpr std::array<char, 4> kZeros{};

// `value` as `bytes` little-endian bytes.
char* put_le(char* at, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k) {
        *at++ = static_cast<char>(value >> (8 * k) & 0xFFU);
    }
    return at;
}

char* put_header(char* at, std::uint64_t width, std::uint64_t height, std::uint64_t imageSize)
{
    at = put_le(at, 'B', 1);
    at = put_le(at, 'M', 1);
    at = put_le(at, stores::kHeaderSize + imageSize, 4);
    at = put_le(at, 0, 4);  // reserved
    at = put_le(at, stores::kHeaderSize, 4);
    at = put_le(at, kInfoHeaderSize, 4);
    at = put_le(at, width, 4);
    at = put_le(at, height, 4);
    at = put_le(at, 1, 2);   // one plane
    at = put_le(at, 24, 2);  // bits per pixel
    at = put_le(at, 0, 4);   // no compression
    at = put_le(at, imageSize, 4);
    at = put_le(at, kPixelsPerMetre, 4);
    at = put_le(at, kPixelsPerMetre, 4);
    at = put_le(at, 0, 4);  // no palette
    return put_le(at, 0, 4);
}

}  // namespace

void write_bitmap(std::ostream& out, const stores::Picture& picture, std::span<const int> p)
{
    const std::int64_t xPixel = picture.xPixel;
    const std::int64_t yPixel = picture.yPixel;
    const std::int64_t rowBytes = 3 * xPixel;
    const std::int64_t pad = (4 - rowBytes % 4) % 4;
    assert(p.size() >= static_cast<std::size_t>(rowBytes * yPixel));

    blocks::Sink file(*out.rdbuf());
    char* at = file.wrote(put_header(file.start(), static_cast<std::uint64_t>(xPixel),
                                     static_cast<std::uint64_t>(yPixel),
                                     static_cast<std::uint64_t>((rowBytes + pad) * yPixel)));
    // The file stores the bottom row first: a top-down picture is written from its last row up.
    const bool bottomUp = picture.order == stores::RowOrder::BottomUp;
    const auto first_of = [&](std::int64_t row) { return p.data() + (bottomUp ? row : yPixel - 1 - row) * rowBytes; };
    if (xPixel > 0 && xPixel < kFewPixels && yPixel > 0) {
        // Rows this short fit the room after the block's end whole.
        const int* from = first_of(0);
        for (std::int64_t row = 0, column = 0; row < yPixel;) {
            at[0] = static_cast<char>(from[0]);
            at[1] = static_cast<char>(from[1]);
            at[2] = static_cast<char>(from[2]);
            at += 3;
            from += 3;
            if (++column == xPixel) {
                column = 0;
                std::memcpy(at, kZeros.data(), kZeros.size());
                at = file.wrote(at + pad);
                // A bottom-up picture's next row follows; a top-down one's stands before.
                if (++row < yPixel && !bottomUp) {
                    from = first_of(row);
                }
            }
        }
    }
    for (std::int64_t row = 0; row < yPixel && xPixel >= kFewPixels; ++row) {
        // Most rows at once, so that a row costs one check; a row longer than the room in pieces.
        const int* from = first_of(row);
        const int* const rowEnd = from + rowBytes;
        for (;;) {
            const std::ptrdiff_t room = file.limit() - at - static_cast<std::ptrdiff_t>(kZeros.size());
            const int* const end = from + std::min(rowEnd - from, room);
            at = std::transform(from, end, at, [](int byte) { return static_cast<char>(byte); });
            from = end;
            if (from == rowEnd) {
                break;
            }
            at = file.wrote(at);
        }
        std::memcpy(at, kZeros.data(), kZeros.size());
        at = file.wrote(at + pad);
    }
    if (!file.finish(at)) {
        out.setstate(std::ios::badbit);
    }
}

}  // namespace bitmap
