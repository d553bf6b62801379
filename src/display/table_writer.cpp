#include "display/table_writer.h"

#include "blocks/blocks.h"
#include "display/table_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string_view>

namespace display {
namespace {

using namespace format;

// An entry with the separator before it, ", 0xHH", is written as one store of eight bytes whose
// last two the next text overwrites.
constexpr std::size_t kEntrySize = 6;
constexpr std::size_t kStoreSize = 8;
constexpr std::size_t kPixelSize = 2 * kEntrySize;  // ", 0xHH, 0xLL"

constexpr auto kEntries = [] {
    std::array<std::array<char, kStoreSize>, 256> entries{};
    for (std::size_t byte = 0; byte < entries.size(); ++byte) {
        entries[byte] = {kSeparator[0], kSeparator[1], '0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xFU]};
    }
    return entries;
}();

const std::array<char, kStoreSize>& entry(std::int16_t value)
{
    return kEntries[static_cast<std::size_t>(value) & 0xFFU];
}

char* put(char* at, std::string_view text)
{
    return std::copy(text.begin(), text.end(), at);
}

char* put(char* at, std::int64_t number)
{
    constexpr std::size_t kDigits = 20;  // "-9223372036854775808"
    return std::to_chars(at, at + kDigits, number).ptr;
}

// A row's first pixel, "0xHH, 0xLL": the first entry without its separator.
char* put_first_pixel(char* at, std::int16_t high, std::int16_t low)
{
    const auto& first = entry(high);
    at = std::copy(first.begin() + kSeparator.size(), first.begin() + kEntrySize, at);
    std::memcpy(at, entry(low).data(), kStoreSize);
    return at + kEntrySize;
}

// ", 0xHH, 0xLL", writing two bytes past its end.
char* put_pixel(char* at, std::int16_t high, std::int16_t low)
{
    std::memcpy(at, entry(high).data(), kStoreSize);
    std::memcpy(at + kEntrySize, entry(low).data(), kStoreSize);
    return at + kPixelSize;
}

// Between two rows: the end of the one, the line end and the start of the other, one store.
constexpr auto kRowChange = [] {
    std::array<char, kRowEnd.size() + kLineEnd.size() + kRowStart.size()> change{};
    std::copy(kRowStart.begin(), kRowStart.end(),
              std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(kRowEnd.begin(), kRowEnd.end(), change.begin())));
    return change;
}();
static_assert(kRowChange.size() == kStoreSize);

// What a row must leave room for after its pixels: the two bytes its last store writes beyond
// them, and the change to the next row.
constexpr std::size_t kRowTail = kStoreSize - kEntrySize + kRowChange.size();
static_assert(kPixelSize + kRowTail <= blocks::Sink::kSpill);

// One row's entries from `at` on, "0xHH, 0xLL" and ", 0xHH, 0xLL" for each further pixel;
// returns their end, which leaves room for kRowTail. As many pixels at a time as the block has
// room for, most rows all at once, so that the inner loop keeps its place in a register and a
// row costs one check.
char* put_row(blocks::Sink& text, char* at, const std::int16_t* row, std::size_t width)
{
    at = put_first_pixel(at, row[0], row[1]);
    for (std::size_t c = 1; c < width;) {
        const std::size_t fit = (static_cast<std::size_t>(text.limit() - at) - kRowTail) / kPixelSize;
        for (const std::size_t end = c + std::min(width - c, fit); c < end; ++c) {
            at = put_pixel(at, row[2 * c], row[2 * c + 1]);
        }
        if (c < width) {
            at = text.wrote(at);
        }
    }
    return at;
}

}  // namespace

void write_table(std::ostream& fout, const stores::Picture& picture, std::span<const std::int16_t> p16bit)
{
    const auto [xPixel, yPixel, order] = picture;
    blocks::Sink text(*fout.rdbuf());
    char* at = put(text.start(), kSizeLine);
    at = put(at, xPixel);
    at = put(at, "*");
    at = put(at, yPixel);
    at = put(at, kLineEnd);
    at = text.wrote(put(at, kRowStart));
    if (xPixel > 0 && yPixel > 0) {
        const auto width = static_cast<std::size_t>(xPixel);
        const std::int64_t rowSize = 2 * xPixel;
        assert(p16bit.size() >= static_cast<std::size_t>(rowSize * yPixel));
        // Bitmaps store the bottom row first; the table starts with the top row.
        const bool bottomUp = order == stores::RowOrder::BottomUp;
        std::int64_t row = bottomUp ? (yPixel - 1) * rowSize : 0;
        const std::int64_t step = bottomUp ? -rowSize : rowSize;
        for (std::int64_t left = yPixel; left > 0; --left, row += step) {
            at = put_row(text, at, p16bit.data() + row, width);
            // The last row keeps only the end of the row change: no line end follows it.
            std::memcpy(at, kRowChange.data(), kRowChange.size());
            at = text.wrote(at + (left > 1 ? kRowChange.size() : kRowEnd.size()));
        }
    }
    if (!text.finish(at)) {
        fout.setstate(std::ios::badbit);
    }
}

}  // namespace display
