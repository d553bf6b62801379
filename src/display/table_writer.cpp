#include "display/table_writer.h"

#include "display/table_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace display {
namespace {

using namespace format;

// Collects the text in a small block and hands it to the stream's buffer a block at a time,
// which spares a call into the stream per entry. A failed write sets the stream's badbit.
class Sink {
public:
    static constexpr std::size_t kBlockSize = 4096;

    explicit Sink(std::ostream& out) : out_(out) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { flush(); }

    // Room for `size` characters (at most a block), to be filled by the caller.
    char* reserve(std::size_t size)
    {
        if (block_.size() - used_ < size) {
            flush();
        }
        char* at = block_.data() + used_;
        used_ += size;
        return at;
    }

    void put(std::string_view text) { std::copy(text.begin(), text.end(), reserve(text.size())); }

    void put(std::int64_t number)
    {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
        put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.begin())));
    }

    [[nodiscard]] bool good() const { return out_.good(); }

private:
    void flush()
    {
        const auto size = static_cast<std::streamsize>(used_);
        if (size > 0 && out_.good() && out_.rdbuf()->sputn(block_.data(), size) != size) {
            out_.setstate(std::ios::badbit);
        }
        used_ = 0;
    }

    std::ostream& out_;
    std::array<char, kBlockSize> block_{};
    std::size_t used_ = 0;
};

// "0xHH" for every byte, so that an entry is one copy of four characters.
constexpr auto kEntries = [] {
    std::array<std::array<char, 4>, 256> entries{};
    for (std::size_t byte = 0; byte < entries.size(); ++byte) {
        entries[byte] = {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xFU]};
    }
    return entries;
}();

char* put_entry(char* at, std::int16_t value)
{
    const auto& entry = kEntries[static_cast<std::size_t>(value) & 0xFFU];
    return std::copy(entry.begin(), entry.end(), at);
}

char* put_separator(char* at)
{
    return std::copy(kSeparator.begin(), kSeparator.end(), at);
}

// Writes one pixel as "0xHH, 0xLL" at `at`; returns the end.
char* put_pixel(char* at, std::int16_t high, std::int16_t low)
{
    return put_entry(put_separator(put_entry(at, high)), low);
}

constexpr std::size_t kPixelSize = 10;                      // "0xHH, 0xLL"
constexpr std::size_t kSeparatedPixelSize = 2 + kPixelSize;  // ", 0xHH, 0xLL"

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
    // The separator goes before every pixel but a row's first, so a row needs no step back over
    // a trailing ", ".
    const auto width = static_cast<std::size_t>(xPixel);
    for (std::int64_t n = 0; n < yPixel && sink.good(); ++n) {
        // Bitmaps store the bottom row first; the table starts with the top row.
        const std::int64_t stored = order == RowOrder::BottomUp ? yPixel - 1 - n : n;
        const auto row = p16bit.subspan(static_cast<std::size_t>(stored) * width * 2, width * 2);
        put_pixel(sink.reserve(kPixelSize), row[0], row[1]);
        // A block's worth of pixels at a time, so that the inner loop keeps its place in a register.
        for (std::size_t c = 1; c < width;) {
            const std::size_t end = c + std::min(width - c, Sink::kBlockSize / kSeparatedPixelSize);
            for (char* at = sink.reserve((end - c) * kSeparatedPixelSize); c < end; ++c) {
                at = put_pixel(put_separator(at), row[2 * c], row[2 * c + 1]);
            }
        }
        sink.put(kRowEnd);
        if (n + 1 < yPixel) {
            sink.put(kLineEnd);
            sink.put(kRowStart);
        }
    }
}

}  // namespace display
