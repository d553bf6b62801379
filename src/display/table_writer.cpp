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
// last two the next text overwrites; a row's first entry with the row's start, ".db 0xHH", fills
// the eight bytes.
constexpr std::size_t kEntrySize = 6;
constexpr std::size_t kStoreSize = 8;
constexpr std::size_t kPixelSize = 2 * kEntrySize;  // ", 0xHH, 0xLL"
constexpr std::size_t kPastEnd = kStoreSize - kEntrySize;
constexpr std::size_t kRowStartSize = kStoreSize + kEntrySize;  // ".db 0xHH, 0xLL"
using Store = std::array<char, kStoreSize>;

// The text of each byte after `lead`: "0x" and two hex digits.
constexpr std::array<Store, 256> entries_after(std::string_view lead)
{
    std::array<Store, 256> entries{};
    for (std::size_t byte = 0; byte < entries.size(); ++byte) {
        char* at = std::copy(lead.begin(), lead.end(), entries[byte].data());
        *at++ = '0';
        *at++ = 'x';
        *at++ = kHexDigits[byte >> 4];
        *at = kHexDigits[byte & 0xFU];
    }
    return entries;
}
static_assert(kSeparator.size() + 4 == kEntrySize && kRowStart.size() + 4 == kStoreSize);

constexpr auto kEntries = entries_after(kSeparator);
constexpr auto kFirstEntries = entries_after(kRowStart);

char* put(char* at, std::string_view text)
{
    return std::copy(text.begin(), text.end(), at);
}

char* put(char* at, std::int64_t number)
{
    constexpr std::size_t kDigits = 20;  // "-9223372036854775808"
    return std::to_chars(at, at + kDigits, number).ptr;
}

// ", 0xHH, 0xLL", writing kPastEnd bytes past its end. Both entries are taken before either is
// stored, so that the stores need not wait for the second byte's load.
char* put_pixel(char* at, std::int16_t high, std::int16_t low)
{
    const Store first = kEntries[static_cast<std::uint8_t>(high)];
    const Store second = kEntries[static_cast<std::uint8_t>(low)];
    std::memcpy(at, first.data(), kStoreSize);
    std::memcpy(at + kEntrySize, second.data(), kStoreSize);
    return at + kPixelSize;
}

// ", 0xHH, 0xLL" for each of `count` pixels from `row` on, writing kPastEnd bytes past their end.
char* put_pixels(char* at, const std::int16_t* row, std::size_t count)
{
    for (std::size_t c = 0; c < count; ++c) {
        at = put_pixel(at, row[2 * c], row[2 * c + 1]);
    }
    return at;
}

// A row's start and its first pixel, ".db 0xHH, 0xLL", writing kPastEnd bytes past its end.
char* put_row_start(char* at, const std::int16_t* row)
{
    const Store first = kFirstEntries[static_cast<std::uint8_t>(row[0])];
    const Store second = kEntries[static_cast<std::uint8_t>(row[1])];
    std::memcpy(at, first.data(), kStoreSize);
    std::memcpy(at + kStoreSize, second.data(), kStoreSize);
    return at + kRowStartSize;
}

constexpr auto kRowTail = [] {
    std::array<char, kRowEnd.size() + kLineEnd.size()> tail{};
    std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(kRowEnd.begin(), kRowEnd.end(), tail.begin()));
    return tail;
}();
static_assert(kRowStartSize + kPastEnd <= blocks::Sink::kRoom);

// The text of a row of `width` pixels with its line end, in which the stores past the pixels' end
// fall.
constexpr std::size_t row_size(std::size_t width)
{
    return kRowStartSize + (width - 1) * kPixelSize + kRowTail.size();
}
static_assert(kRowTail.size() >= kPastEnd);

// A whole row with its line end: ".db 0xHH, 0xLL", ", 0xHH, 0xLL" for each further pixel, and
// "  \r\n", in row_size(width) bytes.
char* put_row(char* at, const std::int16_t* row, std::size_t width)
{
    at = put_pixels(put_row_start(at, row), row + 2, width - 1);
    std::memcpy(at, kRowTail.data(), kRowTail.size());
    return at + kRowTail.size();
}

// `rows` whole rows from p16bit[row] on, each `step` entries after the one before. A width of
// kAnyWidth is `width`; a fixed one lets the compiler lay out a row's pixels without a loop,
// which costs a row of few pixels less than the loop's own branches.
constexpr std::size_t kAnyWidth = 0;
template <std::size_t kWidth>
char* put_rows(char* at, const std::int16_t* p16bit, std::int64_t& row, std::int64_t step, std::int64_t rows,
               std::size_t width)
{
    for (const std::int64_t end = row + rows * step; row != end; row += step) {
        at = put_row(at, p16bit + row, kWidth == kAnyWidth ? width : kWidth);
    }
    return at;
}

// A row longer than the room: its pixels in pieces, as many at a time as the room holds.
void put_long_row(blocks::Sink& text, const std::int16_t* row, std::size_t width, std::size_t tail)
{
    std::span<char> room = text.room();
    text.wrote(put_row_start(room.data(), row));
    for (std::size_t c = 1; c < width;) {
        const std::size_t count = std::min(width - c, text.fitting(kPixelSize, kPastEnd));
        room = text.room();
        text.wrote(put_pixels(room.data(), row + 2 * c, count));
        c += count;
    }
    room = text.room();
    std::memcpy(room.data(), kRowTail.data(), kRowTail.size());
    text.wrote(room.data() + tail);
}

}  // namespace

void write_table(std::ostream& fout, const stores::Picture& picture, std::span<const std::int16_t> p16bit)
{
    const auto [xPixel, yPixel, order] = picture;
    blocks::Sink text(*fout.rdbuf());
    const std::span<char> head = text.room();
    char* at = put(head.data(), kSizeLine);
    at = put(at, xPixel);
    at = put(at, "*");
    at = put(at, yPixel);
    at = put(at, kLineEnd);
    if (xPixel <= 0 || yPixel <= 0) {
        at = put(at, kRowStart);
    }
    text.wrote(at);
    if (xPixel > 0 && yPixel > 0) {
        const auto width = static_cast<std::size_t>(xPixel);
        const std::int64_t rowSize = 2 * xPixel;
        assert(p16bit.size() >= static_cast<std::size_t>(rowSize * yPixel));
        // Bitmaps store the bottom row first; the table starts with the top row.
        const bool bottomUp = order == stores::RowOrder::BottomUp;
        std::int64_t row = bottomUp ? (yPixel - 1) * rowSize : 0;
        const std::int64_t step = bottomUp ? -rowSize : rowSize;
        for (std::int64_t left = yPixel; left > 0;) {
            // As many whole rows as the room holds, most rows of a table, so that a row costs no
            // check of its own. The last row keeps only its end: no line end follows it.
            const auto rows = std::min<std::int64_t>(left, static_cast<std::int64_t>(text.fitting(row_size(width))));
            if (rows == 0) {
                put_long_row(text, p16bit.data() + row, width, left > 1 ? kRowTail.size() : kRowEnd.size());
                --left;
                row += step;
                continue;
            }
            at = text.room().data();
            switch (width) {
            case 1:
                at = put_rows<1>(at, p16bit.data(), row, step, rows, width);
                break;
            case 2:
                at = put_rows<2>(at, p16bit.data(), row, step, rows, width);
                break;
            case 3:
                at = put_rows<3>(at, p16bit.data(), row, step, rows, width);
                break;
            case 4:
                at = put_rows<4>(at, p16bit.data(), row, step, rows, width);
                break;
            default:
                at = put_rows<kAnyWidth>(at, p16bit.data(), row, step, rows, width);
            }
            left -= rows;
            text.wrote(left > 0 ? at : at - kLineEnd.size());
        }
    }
    if (!text.finish()) {
        fout.setstate(std::ios::badbit);
    }
}

}  // namespace display
