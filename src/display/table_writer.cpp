#include "display/table_writer.h"

#include "display/table_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <ostream>
#include <streambuf>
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

// The text in blocks of kBlockSize bytes, each handed to the stream's buffer whole. Text is
// written up to a little past a block's end before the block is handed over; what spilt over
// starts the next block. A failed write sets the stream's badbit.
class Blocks {
public:
    // The most that is written past the end of a full block: a pixel that starts at its last byte,
    // and the two bytes its last store writes beyond it.
    static constexpr std::size_t kSpill = kPixelSize - 1 + kStoreSize - kEntrySize;

    explicit Blocks(std::ostream& out) : out_(out) {}
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() { hand_over(static_cast<std::size_t>(at_ - block_.data())); }

    // Where the next text goes. The block is not yet full there.
    [[nodiscard]] char* next() const { return at_; }

    // The pixels that fill the block from `at`, the last of them spilling over its end.
    [[nodiscard]] std::size_t pixels_to_fill(const char* at) const
    {
        return (static_cast<std::size_t>(block_.data() + kBlockSize - at) + kPixelSize - 1) / kPixelSize;
    }

    // The text now ends at `end`, which is at most kSpill bytes past the block's end; a full
    // block goes to the stream.
    void wrote(char* end)
    {
        assert(end <= block_.data() + block_.size());
        at_ = end;
        if (at_ >= block_.data() + kBlockSize) {
            hand_over(kBlockSize);
            const char* spill = block_.data() + kBlockSize;
            at_ = std::copy(spill, static_cast<const char*>(end), block_.data());
        }
    }

    [[nodiscard]] bool good() const { return out_.good(); }

private:
    void hand_over(std::size_t size)
    {
        const auto count = static_cast<std::streamsize>(size);
        if (count > 0 && out_.good() && out_.rdbuf()->sputn(block_.data(), count) != count) {
            out_.setstate(std::ios::badbit);
        }
    }

    std::ostream& out_;
    std::array<char, kBlockSize + kSpill> block_;
    char* at_ = block_.data();
};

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

// Between two rows: the end of the one, the line end and the start of the other.
constexpr auto kRowChange = [] {
    std::array<char, kRowEnd.size() + kLineEnd.size() + kRowStart.size()> change{};
    std::copy(kRowStart.begin(), kRowStart.end(),
              std::copy(kLineEnd.begin(), kLineEnd.end(), std::copy(kRowEnd.begin(), kRowEnd.end(), change.begin())));
    return change;
}();

}  // namespace

void write_table(std::ostream& fout, std::span<const std::int16_t> p16bit, std::int64_t xPixel,
                 std::int64_t yPixel, RowOrder order)
{
    Blocks text(fout);
    char* at = put(text.next(), kSizeLine);
    at = put(at, xPixel);
    at = put(at, "*");
    at = put(at, yPixel);
    at = put(at, kLineEnd);
    text.wrote(put(at, kRowStart));
    if (xPixel == 0 || yPixel == 0) {
        return;
    }
    const auto width = static_cast<std::size_t>(xPixel);
    for (std::int64_t n = 0; n < yPixel && text.good(); ++n) {
        // Bitmaps store the bottom row first; the table starts with the top row.
        const std::int64_t stored = order == RowOrder::BottomUp ? yPixel - 1 - n : n;
        const auto row = p16bit.subspan(static_cast<std::size_t>(stored) * width * 2, width * 2);
        text.wrote(put_first_pixel(text.next(), row[0], row[1]));
        // The pixels that fill the block at a time, so that the inner loop keeps its place in a
        // register.
        for (std::size_t c = 1; c < width;) {
            at = text.next();
            const std::size_t end = c + std::min(width - c, text.pixels_to_fill(at));
            for (; c < end; ++c) {
                at = put_pixel(at, row[2 * c], row[2 * c + 1]);
            }
            text.wrote(at);
        }
        const bool last = n + 1 == yPixel;
        text.wrote(put(text.next(), last ? kRowEnd : std::string_view(kRowChange.data(), kRowChange.size())));
    }
}

}  // namespace display
