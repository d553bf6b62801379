#include "display/table_reader.h"

#include "blocks/blocks.h"
#include "display/table_format.h"
#include "stores/stores.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <istream>
#include <string_view>

namespace display {
namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// The text one byte at a time, or many at once where the block holds them, with the line and
// column of the next byte.
class Cursor {
public:
    explicit Cursor(std::istream& in) : text_(*in.rdbuf()) {}

    [[nodiscard]] int peek()
    {
        return text_.hold(1) ? static_cast<unsigned char>(text_.ahead().front()) : kEnd;
    }

    // Past the byte that peek() has just shown.
    void advance() { text_.skip(1); }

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

    // CR LF or LF. A CR without its LF is no line end and is left where it stands, for the fault
    // to name its column. With skip_lines() the only ways over a line end, so the only places that
    // count lines.
    bool take_line_end()
    {
        const bool lineFeed = peek() == '\n';
        if (!lineFeed && !(peek() == '\r' && text_.hold(2) && ahead()[1] == '\n')) {
            return false;
        }
        skip_lines(lineFeed ? 1 : 2, 1);
        return true;
    }

    // What the block holds from the next byte on, which may be less than the rest of the text.
    [[nodiscard]] std::string_view ahead() const { return text_.ahead(); }

    // Past `count` bytes of ahead(), none of them a line end.
    void skip(std::size_t count) { text_.skip(count); }

    // Past `count` bytes of ahead() that hold `lines` whole lines, line ends included.
    void skip_lines(std::size_t count, std::int64_t lines)
    {
        text_.skip(count);
        if (lines > 0) {
            line_ += lines;
            lineStart_ = text_.position();
        }
    }

    struct Place {
        std::int64_t line;
        std::int64_t column;
    };

    // Where the next byte stands.
    [[nodiscard]] Place here() const { return {line_, text_.position() - lineStart_ + 1}; }

    [[nodiscard]] TableFault fault(Expected expected) const { return at(here(), expected); }

    static TableFault at(Place place, Expected expected)
    {
        return {place.line, place.column, expected};
    }

private:

    blocks::Source text_;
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

std::optional<TableFault> read_size_line(Cursor& in, stores::Picture& size)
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

constexpr std::string_view kLead = ", 0x";
static_assert(kLead.starts_with(format::kSeparator));
constexpr std::size_t kEntrySize = kLead.size() + 2;

bool starts_with(const char* at, std::string_view text)
{
    return std::memcmp(at, text.data(), text.size()) == 0;
}

// The value of the two hex digits at `at`, negative when either is none.
int hex_pair(const char* at)
{
    return kHexValues[static_cast<unsigned char>(at[0])] << 4 | kHexValues[static_cast<unsigned char>(at[1])];
}

// Takes the entries ", 0xHH" from row[k] on, for as long as the block holds them whole and they
// are well formed, as most entries stand; returns the index of the first entry not taken.
// Anything else, the same text across the end of a block included, is left to the byte-wise path.
// Not inlined, so that the loop keeps the table of hex values in a register.
[[gnu::noinline]] std::size_t take_separated_entries(Cursor& in, std::span<std::int16_t> row, std::size_t k)
{
    const char* at = in.ahead().data();
    const std::size_t end = k + std::min(row.size() - k, in.ahead().size() / kEntrySize);
    std::size_t taken = k;
    for (; taken < end && starts_with(at, kLead); ++taken, at += kEntrySize) {
        const int value = hex_pair(at + kLead.size());
        if (value < 0) {
            break;
        }
        row[taken] = static_cast<std::int16_t>(value);
    }
    in.skip((taken - k) * kEntrySize);
    return taken;
}

constexpr std::string_view kWrittenHead = ".db 0x";
constexpr std::string_view kWrittenTail = "  \r\n";
static_assert(kWrittenHead.starts_with(format::kRowStart) && kWrittenTail.starts_with(format::kRowEnd));

// The bytes of a row and its line end as the writer writes them: ".db 0xHH", ", 0xHH" for each
// further entry, two spaces, CR LF.
std::size_t written_row_size(std::size_t entries)
{
    return kWrittenHead.size() + 2 + (entries - 1) * kEntrySize + kWrittenTail.size();
}

// Whether the `size` bytes at `at` are a row of row.size() entries as the writer writes it;
// its entries go to row, also when it is not.
bool take_written_row(const char* at, std::size_t size, std::span<std::int16_t> row)
{
    bool wellFormed = starts_with(at, kWrittenHead) && starts_with(at + size - kWrittenTail.size(), kWrittenTail);
    // One test for all entries at the end: a fault is rare, and the loop stays short.
    int values = hex_pair(at + kWrittenHead.size());
    row[0] = static_cast<std::int16_t>(values);
    at += kWrittenHead.size() + 2;
    for (std::size_t k = 1; k < row.size(); ++k, at += kEntrySize) {
        const int value = hex_pair(at + kLead.size());
        wellFormed &= starts_with(at, kLead);
        values |= value;
        row[k] = static_cast<std::int16_t>(value);
    }
    return wellFormed && values >= 0;
}

// Rows of `entries` entries, of kAnyEntries or as many as the row has: a fixed number lets the
// compiler lay out a row's entries without a loop, which costs a row of few pixels less than the
// loop's own branches.
constexpr std::size_t kAnyEntries = 0;
template <std::size_t kEntries>
std::int64_t take_written_rows_of(const char* at, std::size_t size, std::int16_t* row, std::size_t entries,
                                  std::int64_t whole)
{
    const std::size_t count = kEntries == kAnyEntries ? entries : kEntries;
    std::int64_t taken = 0;
    for (; taken < whole && take_written_row(at, size, {row, count}); ++taken, at += size, row -= count) {
    }
    return taken;
}

// Takes the rows from row n on as the writer writes them, for as long as the block holds them
// whole, as most rows stand; never the last row, which has no line end. Returns the number of the
// first row not taken, which the byte-wise path then reads and judges.
std::int64_t take_written_rows(Cursor& in, std::span<std::int16_t> p16bit, std::size_t entries, std::int64_t n,
                               std::int64_t yPixel)
{
    const std::size_t size = written_row_size(entries);
    const std::int64_t whole = std::min(yPixel - 1 - n, static_cast<std::int64_t>(in.ahead().size() / size));
    const char* const first = in.ahead().data();
    // The table starts with the top row, which a bitmap file stores last.
    std::int16_t* const row = p16bit.data() + (yPixel - 1 - n) * static_cast<std::ptrdiff_t>(entries);
    std::int64_t taken = 0;
    switch (entries) {
    case 2:
        taken = take_written_rows_of<2>(first, size, row, entries, whole);
        break;
    case 4:
        taken = take_written_rows_of<4>(first, size, row, entries, whole);
        break;
    case 6:
        taken = take_written_rows_of<6>(first, size, row, entries, whole);
        break;
    case 8:
        taken = take_written_rows_of<8>(first, size, row, entries, whole);
        break;
    default:
        taken = take_written_rows_of<kAnyEntries>(first, size, row, entries, whole);
    }
    in.skip_lines(static_cast<std::size_t>(taken) * size, taken);
    return n + taken;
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
    read.fault = read_size_line(in, read.picture);
    const std::int64_t yPixel = read.picture.yPixel;
    const auto width = static_cast<std::size_t>(read.picture.xPixel) * 2;
    for (std::int64_t n = 0; !read.fault && n < yPixel; ++n) {
        n = take_written_rows(in, p16bit, width, n, yPixel);
        // The table starts with the top row, which a bitmap file stores last.
        const auto row = p16bit.subspan(static_cast<std::size_t>(yPixel - 1 - n) * width, width);
        read.fault = read_row(in, row, n, yPixel);
    }
    if (!read.fault) {
        read.fault = read_end(in);
    }
    if (read.fault) {
        read.picture = {};
    }
    return read;
}

}  // namespace display
