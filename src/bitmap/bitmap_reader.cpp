#include "bitmap/bitmap_reader.h"

#include <algorithm>
#include <istream>
#include <span>
#include <streambuf>
#include <string>

namespace bitmap {
namespace {

// One byte at a time through the stream's buffer; -1 from the end of the file on, without
// asking the buffer again.
class ByteReader {
public:
    explicit ByteReader(std::istream& in) : buf_(*in.rdbuf()) {}

    int next()
    {
        if (ended_) {
            return -1;
        }
        const int c = buf_.sbumpc();
        if (c == std::char_traits<char>::eof()) {
            ended_ = true;
            return -1;
        }
        return c;
    }

    // Reads to.size() bytes into `to`, -1 for each past the end. Where the buffer holds a run of
    // them, the end of the file is looked for once for the run instead of once a byte.
    void read(std::span<int> to)
    {
        std::size_t k = 0;
        while (k < to.size() && !ended_) {
            if (buf_.sgetc() == std::char_traits<char>::eof()) {
                ended_ = true;
                break;
            }
            // The buffer is filled now: in_avail() counts what it holds.
            const auto held = static_cast<std::size_t>(buf_.in_avail());
            const std::size_t run = k + std::min(held, to.size() - k);
            for (; k < run; ++k) {
                to[k] = buf_.sbumpc();
            }
        }
        std::fill(to.begin() + static_cast<std::ptrdiff_t>(k), to.end(), -1);
    }

    [[nodiscard]] bool ended() const { return ended_; }

private:
    std::streambuf& buf_;
    bool ended_ = false;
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
    ByteReader in(fin);
    for (int& byte : BMPdaten) {
        byte = in.next();
    }
    return !in.ended();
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
    ByteReader in(fin);
    for (auto at = static_cast<std::int64_t>(stores::kHeaderSize); at < header.datenOffset && !in.ended(); ++at) {
        in.next();
    }
    // Rows of width 0 hold nothing but pad bytes, and nothing after them is read.
    const std::int64_t rows = header.xPixel == 0 ? 0 : header.yPixel;
    const auto rowBytes = static_cast<std::size_t>(header.xPixel * 3);
    bool complete = true;
    for (std::int64_t row = 0; row < rows; ++row) {
        in.read(std::span(p).subspan(static_cast<std::size_t>(row) * rowBytes, rowBytes));
        complete = !in.ended();
        for (int pad = 0; pad < modus; ++pad) {
            in.next();
        }
    }
    return complete;
}

}  // namespace bitmap
