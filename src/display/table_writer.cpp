#include "display/table_writer.h"

#include <array>
#include <charconv>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace display {
namespace {

constexpr std::string_view kSizeLine = "; Gr\xF6\xDF" "e (X*Y): ";
constexpr std::string_view kRowStart = ".db ";
constexpr std::string_view kRowEnd = "  ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Writes straight into the stream's buffer, skipping a formatted call per entry.
class Sink {
public:
    explicit Sink(std::ostream& out) : out_(out), buf_(*out.rdbuf()) {}

    void put(std::string_view text)
    {
        const auto size = static_cast<std::streamsize>(text.size());
        if (buf_.sputn(text.data(), size) != size) {
            out_.setstate(std::ios::badbit);
        }
    }

    void put(std::int64_t number)
    {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
        put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.begin())));
    }

    [[nodiscard]] bool good() const { return out_.good(); }

private:
    std::ostream& out_;
    std::streambuf& buf_;
};

// Writes "0x" and two digits into the text at `at`.
void put_hex(char* at, std::int16_t value)
{
    const auto byte = static_cast<unsigned>(value) & 0xFFU;
    at[0] = '0';
    at[1] = 'x';
    at[2] = kHexDigits[byte >> 4];
    at[3] = kHexDigits[byte & 0xFU];
}

}  // namespace

void write_table(std::ostream& fout, std::span<const std::int16_t> p16bit, std::int64_t xPixel,
                 std::int64_t yPixel, RowOrder order)
{
    Sink sink(fout);
    sink.put(kSizeLine);
    sink.put(xPixel);
    sink.put("*");
    sink.put(yPixel);
    sink.put(kLineEnd);
    sink.put(kRowStart);
    if (xPixel == 0 || yPixel == 0) {
        return;
    }
    // Each pixel is ", 0xHH, 0xLL"; the first of a row goes without its leading separator, so
    // a row needs no step back over a trailing ", ".
    std::array<char, 12> entry = {',', ' ', '0', 'x', '0', '0', ',', ' ', '0', 'x', '0', '0'};
    const auto width = static_cast<std::size_t>(xPixel);
    for (std::int64_t n = 0; n < yPixel && sink.good(); ++n) {
        // Bitmaps store the bottom row first; the table starts with the top row.
        const std::int64_t stored = order == RowOrder::BottomUp ? yPixel - 1 - n : n;
        const auto row = p16bit.subspan(static_cast<std::size_t>(stored) * width * 2, width * 2);
        for (std::size_t c = 0; c < width; ++c) {
            put_hex(&entry[2], row[2 * c]);
            put_hex(&entry[8], row[2 * c + 1]);
            sink.put(c == 0 ? std::string_view(&entry[2], 10) : std::string_view(entry.data(), 12));
        }
        sink.put(kRowEnd);
        if (n + 1 < yPixel) {
            sink.put(kLineEnd);
            sink.put(kRowStart);
        }
    }
}

}  // namespace display
