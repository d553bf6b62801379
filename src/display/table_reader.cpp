#include "display/table_reader.h"

#include "stores/stores.h"
#include "display/table_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string_view>

namespace display {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// The text one byte at a time from a block that is refilled from the stream's buffer, with the
// line and column of the next byte.
class Cursor {
public:
    explicit Cursor(std::istream& in) : buf_(*in.rdbuf()) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    [[nodiscard]] int peek() { return hold(1) ? static_cast<unsigned char>(block_[at_]) : kEnd; }

    // Past the byte that peek() has just shown.
    void advance() { ++at_; }

    bool take(char c)
    {
        if (peek() != static_cast<unsigned char>(c)) {
            return false;
        }
        advance();
        return true;
    }

    bool take(std::string_view text)
    {
        for (const char c : text) {
            if (!take(c)) {
                return false;
            }
        }
        return true;
    }

    // A character that Windows-1252 writes as the byte `single` and UTF-8 as "\xC3" `trail`.
    bool take_either(char single, char trail)
    {
        return take(single) || (take('\xC3') && take(trail));
    }

    void skip_spaces()
    {
        while (take(' ')) {
        }
    }

    // CR LF or LF. A CR without its LF is no line end and is left where it stands, for the
    // fault to name its column. The only way over a line end, so the only place that counts lines.
    bool take_line_end()
    {
        const int first = peek();
        const std::size_t length = first == '\n' ? 1 : first == '\r' && hold(2) && block_[at_ + 1] == '\n' ? 2 : 0;
        if (length == 0) {
            return false;
        }
        at_ += length;
        ++line_;
        lineStart_ = position();
        return true;
    }

    // What the block holds from the next byte on, which may be less than the rest of the text.
    [[nodiscard]] std::string_view ahead() const { return {block_.data() + at_, held_ - at_}; }

    // Past `count` bytes of ahead(), none of them a line end.
    void skip(std::size_t count) { at_ += count; }

    struct Place {
        std::int64_t line;
        std::int64_t column;
    };

    // Where the next byte stands.
    [[nodiscard]] Place here() const { return {line_, position() - lineStart_ + 1}; }

    [[nodiscard]] TableFault fault(Expected expected) const { return at(here(), expected); }

    static TableFault at(Place place, Expected expected)
    {
        return {place.line, place.column, expected};
    }

private:
    [[nodiscard]] std::int64_t position() const { return taken_ + static_cast<std::int64_t>(at_); }

    // Whether `count` bytes (one or two) stand from the next one on. When fewer do, the block is
    // refilled, those not yet taken moved to its front; false at the end of the text. A refill
    // shorter than asked for ends it.
    bool hold(std::size_t count)
    {
        if (held_ - at_ >= count) {
            return true;
        }
        if (ended_) {
            return false;
        }
        const std::size_t kept = held_ - at_;
        std::copy(block_.begin() + static_cast<std::ptrdiff_t>(at_), block_.begin() + static_cast<std::ptrdiff_t>(held_),
                  block_.begin());
        taken_ += static_cast<std::int64_t>(at_);
        at_ = 0;
        const auto wanted = static_cast<std::streamsize>(block_.size() - kept);
        const std::streamsize got = buf_.sgetn(block_.data() + kept, wanted);
        held_ = kept + static_cast<std::size_t>(got);
        ended_ = got < wanted;
        return held_ >= count;
    }

    std::streambuf& buf_;
    std::array<char, format::kBlockSize> block_;
    std::size_t at_ = 0;
    std::size_t held_ = 0;
    std::int64_t taken_ = 0;  // the bytes of the text before the block
    bool ended_ = false;
    std::int64_t line_ = 1;
    std::int64_t lineStart_ = 0;  // the position of the line's first byte
};

// The value of a hex digit of either case, -1 for any other byte.
constexpr auto kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t digit = 0; digit < format::kHexDigits.size(); ++digit) {
        const char lower = format::kHexDigits[digit];
        values[static_cast<unsigned char>(lower)] = static_cast<std::int8_t>(digit);
        if (lower >= 'a') {
            values[static_cast<unsigned char>(lower - 'a' + 'A')] = static_cast<std::int8_t>(digit);
        }
    }
    return values;
}();

int hex_value(int c)
{
    return c == kEnd ? -1 : kHexValues[static_cast<unsigned char>(c)];
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A decimal number, or nullopt when there is no digit. Values beyond the stores' capacity are
// kept at one above it, so that no number of digits can overflow.
std::optional<std::int64_t> take_number(Cursor& in)
{
    if (!is_digit(in.peek())) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; is_digit(in.peek()); in.advance()) {
        value = std::min<std::int64_t>(value * 10 + in.peek() - '0', stores::kMaxPixels + 1);
    }
    return value;
}

// "0x" and two hex digits of either case.
std::optional<std::int16_t> take_entry(Cursor& in)
{
    if (!in.take("0x")) {
        return std::nullopt;
    }
    const int high = hex_value(in.peek());
    if (high < 0) {
        return std::nullopt;
    }
    in.advance();
    const int low = hex_value(in.peek());
    if (low < 0) {
        return std::nullopt;
    }
    in.advance();
    return static_cast<std::int16_t>(high * 16 + low);
}

std::optional<TableFault> read_size_line(Cursor& in, TableRead& size)
{
    in.take("\xEF\xBB\xBF");  // a byte-order mark, as some editors save UTF-8
    const Cursor::Place start = in.here();
    const std::string_view head = format::kSizeLine;
    if (!in.take(head.substr(0, 4)) || !in.take_either(head[4], '\xB6') ||
        !in.take_either(head[5], '\x9F') || !in.take(head.substr(6))) {
        return Cursor::at(start, Expected::SizeLine);
    }
    const Cursor::Place numbers = in.here();
    const auto width = take_number(in);
    if (!width) {
        return in.fault(Expected::Width);
    }
    if (!in.take('*')) {
        return in.fault(Expected::Star);
    }
    const auto height = take_number(in);
    if (!height) {
        return in.fault(Expected::Height);
    }
    if (*width == 0 || *height == 0 || *width * *height > stores::kMaxPixels) {
        return Cursor::at(numbers, Expected::PixelCount);
    }
    in.skip_spaces();
    const Cursor::Place end = in.here();
    if (!in.take_line_end()) {
        return Cursor::at(end, Expected::LineEnd);
    }
    size.xPixel = *width;
    size.yPixel = *height;
    return std::nullopt;
}

// Row n (from 0) of yPixel is missing at `place`.
TableFault missing_row(Cursor::Place place, std::int64_t n, std::int64_t yPixel)
{
    TableFault fault = Cursor::at(place, Expected::Row);
    fault.row = n + 1;
    fault.rows = yPixel;
    return fault;
}

// Something other than what a row of `entries` entries has at `place`.
TableFault row_fault(Cursor::Place place, Expected expected, std::size_t entries)
{
    TableFault fault = Cursor::at(place, expected);
    fault.entries = static_cast<std::int64_t>(entries);
    return fault;
}

// Takes the entries from row[k] on, each ", 0xHH", for as long as the block holds them whole and
// they are well formed, as most entries stand; returns the index of the first entry not taken.
// Anything else, the same text across the end of a block included, is left to the byte-wise path.
std::size_t take_separated_entries(Cursor& in, std::span<std::int16_t> row, std::size_t k)
{
    constexpr std::string_view kLead = ", 0x";
    static_assert(kLead.starts_with(format::kSeparator));
    constexpr std::size_t kEntrySize = kLead.size() + 2;
    const std::string_view ahead = in.ahead();
    const std::size_t whole = std::min(row.size() - k, ahead.size() / kEntrySize);
    std::size_t taken = 0;
    for (const char* at = ahead.data(); taken < whole; ++taken, at += kEntrySize) {
        const int high = kHexValues[static_cast<unsigned char>(at[kLead.size()])];
        const int low = kHexValues[static_cast<unsigned char>(at[kLead.size() + 1])];
        if (std::string_view(at, kLead.size()) != kLead || (high | low) < 0) {
            break;
        }
        row[k + taken] = static_cast<std::int16_t>(high << 4 | low);
    }
    in.skip(taken * kEntrySize);
    return k + taken;
}

// One ".db" line of row.size() entries, the n-th of the table's yPixel rows.
std::optional<TableFault> read_row(Cursor& in, std::span<std::int16_t> row, std::int64_t n,
                                   std::int64_t yPixel)
{
    if (in.peek() == kEnd) {
        return missing_row(in.here(), n, yPixel);
    }
    const Cursor::Place start = in.here();
    if (!in.take(format::kRowStart)) {
        return Cursor::at(start, Expected::RowStart);
    }
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (k > 0) {
            k = take_separated_entries(in, row, k);
            if (k == row.size()) {
                break;
            }
        }
        const Cursor::Place separator = in.here();
        if (k > 0 && !in.take(format::kSeparator)) {
            return row_fault(separator, Expected::Separator, row.size());
        }
        const Cursor::Place entry = in.here();
        const auto value = take_entry(in);
        if (!value) {
            return Cursor::at(entry, Expected::Entry);
        }
        row[k] = *value;
    }
    in.skip_spaces();
    const Cursor::Place end = in.here();
    if (in.peek() == kEnd) {
        // The last row needs no line end.
        return n + 1 == yPixel ? std::nullopt : std::optional(missing_row({end.line + 1, 1}, n + 1, yPixel));
    }
    if (!in.take_line_end()) {
        return in.peek() == ',' ? row_fault(end, Expected::RowLineEnd, row.size())
                                 : Cursor::at(end, Expected::LineEnd);
    }
    return std::nullopt;
}

// After the last row only line ends and spaces, as an editor may add.
std::optional<TableFault> read_end(Cursor& in)
{
    while (in.take(' ') || in.take_line_end()) {
    }
    if (in.peek() != kEnd) {
        return in.fault(Expected::FileEnd);
    }
    return std::nullopt;
}

}  // namespace

TableRead read_table(std::istream& table, std::span<std::int16_t> p16bit)
{
    Cursor in(table);
    TableRead read;
    read.fault = read_size_line(in, read);
    const auto width = static_cast<std::size_t>(read.xPixel) * 2;
    for (std::int64_t n = 0; !read.fault && n < read.yPixel; ++n) {
        // The table starts with the top row, which a bitmap file stores last.
        const auto stored = static_cast<std::size_t>(read.yPixel - 1 - n);
        read.fault = read_row(in, p16bit.subspan(stored * width, width), n, read.yPixel);
    }
    if (!read.fault) {
        read.fault = read_end(in);
    }
    if (read.fault) {
        read.xPixel = 0;
        read.yPixel = 0;
    }
    return read;
}

}  // namespace display
