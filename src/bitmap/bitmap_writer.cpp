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

char* narrow(const int* from, const int* end, char* to)
{
    return std::transform(from, end, to, [](int byte) { return static_cast<char>(byte); });
}

// Rows of fewer entries than this are narrowed sixteen entries at a time: for them, the
// vectorised loop's own start and end would cost more than their entries.
constexpr std::size_t kFewEntries = 64;
// How far past a row its entries are read and its bytes written when they go sixteen at a time.
constexpr std::size_t kPastRow = 15;

// The `count` entries from `from` on as bytes, sixteen at a time: reads and writes up to
// kPastRow past them.
char* narrow_by_sixteen(const int* from, std::size_t count, char* to)
{
    for (std::size_t k = 0; k < count; k += 16) {
        std::array<char, 16> bytes{};
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            bytes[j] = static_cast<char>(from[k + j]);
        }
        std::memcpy(to + k, bytes.data(), bytes.size());
    }
    return to + count;
}

constexpr std::size_t pad_of(std::size_t width)
{
    return (4 - 3 * width % 4) % 4;
}

// `rows` whole rows of the picture's entries from entries[row] on, each `step` entries after the
// one before, each with its pad bytes. A width of kAnyWidth is `width`; a fixed one lets the
// compiler lay out a row's entries without a loop, which costs a row of few pixels less than the
// loop's own start and end.
constexpr std::size_t kAnyWidth = 0;
template <std::size_t kWidth>
char* put_rows(char* at, std::span<const int> entries, std::int64_t& row, std::int64_t step, std::int64_t rows,
               std::size_t width)
{
    const std::size_t rowBytes = 3 * (kWidth == kAnyWidth ? width : kWidth);
    const std::size_t pad = pad_of(kWidth == kAnyWidth ? width : kWidth);
    // A short row's entries are read sixteen at a time, but not past the picture's end.
    const auto lastBySixteen = static_cast<std::int64_t>(entries.size() - std::min(entries.size(), kPastRow + rowBytes));
    for (const std::int64_t end = row + rows * step; row != end; row += step) {
        const int* const from = entries.data() + row;
        const bool bySixteen = kWidth == kAnyWidth && rowBytes < kFewEntries && row <= lastBySixteen;
        at = bySixteen ? narrow_by_sixteen(from, rowBytes, at) : narrow(from, from + rowBytes, at);
        std::memcpy(at, kZeros.data(), kZeros.size());
        at += pad;
    }
    return at;
}

}  // namespace

void write_bitmap(std::ostream& out, const stores::Picture& picture, std::span<const int> p)
{
    const std::int64_t xPixel = picture.xPixel;
    const std::int64_t yPixel = picture.yPixel;
    const std::int64_t rowBytes = 3 * xPixel;
    const auto pad = static_cast<std::int64_t>(pad_of(static_cast<std::size_t>(xPixel)));
    assert(p.size() >= static_cast<std::size_t>(rowBytes * yPixel));
    const auto pictureEntries = static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * yPixel, 0));
    const std::span<const int> entries = p.first(pictureEntries);

    blocks::Sink file(*out.rdbuf());
    const std::span<char> head = file.room();
    file.wrote(put_header(head.data(), static_cast<std::uint64_t>(xPixel), static_cast<std::uint64_t>(yPixel),
                          static_cast<std::uint64_t>((rowBytes + pad) * yPixel)));
    // The file stores the bottom row first: a top-down picture is written from its last row up.
    const bool bottomUp = picture.order == stores::RowOrder::BottomUp;
    std::int64_t row = bottomUp ? 0 : (yPixel - 1) * rowBytes;
    const std::int64_t step = bottomUp ? rowBytes : -rowBytes;
    const auto width = static_cast<std::size_t>(xPixel);
    const auto rowSize = static_cast<std::size_t>(rowBytes + pad);
    // Rows without pixels have no bytes, not even pad bytes.
    for (std::int64_t left = rowBytes > 0 ? yPixel : 0; left > 0;) {
        // As many whole rows as the room holds, most rows of a file, so that a row costs no check
        // of its own.
        const auto rows = std::min(left, static_cast<std::int64_t>(file.fitting(rowSize, kPastRow + kZeros.size())));
        left -= rows;
        char* at = file.room().data();
        if (pad == 0 && bottomUp) {
            // Rows without pad bytes in the file's order stand in p as in the file: all at once.
            at = narrow(p.data() + row, p.data() + row + rows * rowBytes, at);
            row += rows * step;
        } else if (width == 1) {
            at = put_rows<1>(at, entries, row, step, rows, width);
        } else if (width == 2) {
            at = put_rows<2>(at, entries, row, step, rows, width);
        } else if (width == 3) {
            at = put_rows<3>(at, entries, row, step, rows, width);
        } else {
            at = put_rows<kAnyWidth>(at, entries, row, step, rows, width);
        }
        file.wrote(at);
        if (rows == 0) {
            // A row longer than the room, in pieces.
            --left;
            const int* from = p.data() + row;
            row += step;
            for (const int* const end = from + rowBytes; from != end;) {
                const std::span<char> piece = file.room();
                const int* const fit = from + std::min(end - from, static_cast<std::ptrdiff_t>(piece.size()));
                file.wrote(narrow(from, fit, piece.data()));
                from = fit;
            }
            const std::span<char> tail = file.room();
            std::memcpy(tail.data(), kZeros.data(), kZeros.size());
            file.wrote(tail.data() + pad);
        }
    }
    if (!file.finish()) {
        out.setstate(std::ios::badbit);
    }
}

}  // namespace bitmap
