#include "bitmap/bitmap_writer.h"

#include "blocks/blocks.h"
#include "stores/stores.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <ostream>

namespace bitmap {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;
// Rows of fewer pixels than this are written pixel by pixel: for them, a row's own loop and
// checks would cost more than its pixels.
constexpr std::size_t kFewPixels = 4;

// `value` as `bytes` little-endian bytes.
char* put_le(char* at, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k) {
        *at++ = static_cast<char>(value >> (8 * k) & 0xFFU);
    }
    return at;
}

}  // namespace

void write_bitmap(std::ostream& out, std::int64_t xPixel, std::int64_t yPixel, std::span<const int> p)
{
    const auto width = static_cast<std::uint64_t>(xPixel);
    const auto height = static_cast<std::uint64_t>(yPixel);
    assert(p.size() >= 3 * width * height);
    const std::uint64_t pad = (4 - width * 3 % 4) % 4;
    const std::uint64_t imageSize = (width * 3 + pad) * height;

    blocks::Sink file(*out.rdbuf());
    char* at = put_le(file.start(), 'B', 1);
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
    at = file.wrote(put_le(at, 0, 4));

    // After each row four zero bytes are stored and as many kept as the row's padding.
    constexpr std::array<char, 4> kZeros{};
    const int* from = p.data();
    if (width < kFewPixels) {
        // Rows this short fit the room after the block's end whole.
        const int* const end = from + 3 * width * height;
        for (std::size_t column = 0; from != end; from += 3) {
            at[0] = static_cast<char>(from[0]);
            at[1] = static_cast<char>(from[1]);
            at[2] = static_cast<char>(from[2]);
            at += 3;
            if (++column == width) {
                column = 0;
                std::memcpy(at, kZeros.data(), kZeros.size());
                at = file.wrote(at + pad);
            }
        }
    }
    const auto rowBytes = static_cast<std::ptrdiff_t>(width * 3);
    for (std::size_t row = 0; row < height && width >= kFewPixels; ++row) {
        // Most rows at once, so that a row costs one check; a row longer than the room in pieces.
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
