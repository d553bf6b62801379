#include "bitmap/bitmap_reader.h"

#include <algorithm>
#include <array>
#include <istream>
#include <span>
#include <streambuf>

namespace bitmap {
namespace {

// Up to `length` bytes of the file from where it stands, taken from the stream's buffer a block at
// a time; nothing after them is read.
class BlockReader {
public:
    static constexpr std::size_t kBlockSize = 65536;

    BlockReader(std::istream& in, std::int64_t length) : buf_(*in.rdbuf()), unread_(length) {}

    // Fills `to` with the next bytes as 0-255, and -1 for each past the end of the file. False
    // when the file ended before the last of them.
    bool read(std::span<int> to)
    {
        for (std::size_t k = 0; k < to.size();) {
            if (at_ == held_ && !refill()) {
                std::fill(to.data() + k, to.data() + to.size(), -1);
                return false;
            }
            const std::size_t run = std::min(held_ - at_, to.size() - k);
            const char* from = block_.data() + at_;
            std::transform(from, from + run, to.data() + k, [](char byte) { return static_cast<unsigned char>(byte); });
            at_ += run;
            k += run;
        }
        return true;
    }

    // Drops the next `count` bytes, fewer where the file ends.
    void skip(std::int64_t count)
    {
        while (count > 0 && (at_ < held_ || refill())) {
            const auto run = static_cast<std::size_t>(std::min(count, static_cast<std::int64_t>(held_ - at_)));
            at_ += run;
            count -= static_cast<std::int64_t>(run);
        }
    }

private:
    // The next block of the length; false at the end of the file or of the length.
    bool refill()
    {
        const auto wanted = static_cast<std::streamsize>(std::min<std::int64_t>(unread_, kBlockSize));
        const std::streamsize got = wanted > 0 ? buf_.sgetn(block_.data(), wanted) : 0;
        // A short block is the end of the file: ask no further.
        unread_ = got < wanted ? 0 : unread_ - got;
        at_ = 0;
        held_ = static_cast<std::size_t>(got);
        return held_ > 0;
    }

    std::streambuf& buf_;
    std::int64_t unread_;
    std::array<char, kBlockSize> block_;
    std::size_t at_ = 0;
    std::size_t held_ = 0;
};

std::uint32_t le32(const stores::HeaderBytes& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 4; k-- > 0;) {
        value = value << 8 | static_cast<std::uint32_t>(bytes[at + k]);
    }
    return value;
}

std::int64_t le16(const stores::HeaderBytes& bytes, std::size_t at)
{
    return bytes[at + 1] * 256 + bytes[at];
}

}  // namespace

bool read_header(std::istream& fin, stores::HeaderBytes& BMPdaten)
{
    std::array<char, stores::kHeaderSize> bytes{};
    const auto got = static_cast<std::size_t>(fin.rdbuf()->sgetn(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    for (std::size_t k = 0; k < BMPdaten.size(); ++k) {
        BMPdaten[k] = k < got ? static_cast<unsigned char>(bytes[k]) : -1;
    }
    return got == bytes.size();
}

bool is_uncompressed_24_bit(const stores::HeaderBytes& BMPdaten)
{
    return BMPdaten[0] == 'B' && BMPdaten[1] == 'M' && le32(BMPdaten, 14) >= 40 &&
           le16(BMPdaten, 28) == 24 && le32(BMPdaten, 30) == 0;
}

Header header_fields(const stores::HeaderBytes& BMPdaten)
{
    Header header;
    header.dateiGroesse = le32(BMPdaten, 2);
    header.datenOffset = le32(BMPdaten, 10);
    header.xPixel = le16(BMPdaten, 18);
    const auto height = static_cast<std::int32_t>(le32(BMPdaten, 22));
    header.topDown = height < 0;
    header.yPixel = header.topDown ? -static_cast<std::int64_t>(height) : le16(BMPdaten, 22);
    return header;
}

Layout decide_layout(const Header& header)
{
    const std::int64_t d = header.dateiGroesse - header.datenOffset - header.pixels() * 3;
    Layout layout;
    for (int pad = 0; pad <= 3; ++pad) {
        if (d == pad * header.yPixel) {
            layout = {pad, true};
        }
    }
    if (!layout.matched) {
        layout.modus = static_cast<int>(header.xPixel % 4);
    }
    return layout;
}

bool read_pixels(std::istream& fin, const Header& header, int modus, stores::PixelStore& p)
{
    // Rows of width 0 hold nothing but pad bytes, and nothing after them is read.
    const std::int64_t rows = header.xPixel == 0 ? 0 : header.yPixel;
    const std::int64_t rowBytes = header.xPixel * 3;
    const std::int64_t gap = std::max<std::int64_t>(header.datenOffset - static_cast<std::int64_t>(stores::kHeaderSize), 0);
    BlockReader in(fin, gap + rows * (rowBytes + modus));
    in.skip(gap);
    bool complete = true;
    for (std::int64_t row = 0; row < rows; ++row) {
        complete = in.read(std::span(p).subspan(static_cast<std::size_t>(row * rowBytes),
                                                static_cast<std::size_t>(rowBytes)));
        in.skip(modus);
    }
    return complete;
}

}  // namespace bitmap
