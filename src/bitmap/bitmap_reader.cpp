#include "bitmap/bitmap_reader.h"

#include "blocks/blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <string_view>

namespace bitmap {
namespace {

// Each byte as an entry of 0-255.
int* as_entries(std::string_view bytes, int* to)
{
    return std::transform(bytes.begin(), bytes.end(), to, [](char byte) { return static_cast<unsigned char>(byte); });
}

// Rows of fewer pixels than this are taken pixel by pixel, rows of fewer bytes than kFewBytes
// sixteen bytes at a time: for them, a row's own call and the vectorised loop's start and end
// would cost more than their pixels.
constexpr std::size_t kFewPixels = 3;
constexpr std::size_t kFewBytes = 64;
// How far past a row its bytes are read and its entries written when they are taken sixteen at a
// time.
constexpr std::size_t kPastRow = 15;

// The `count` bytes from `from` on as entries, sixteen at a time: reads and writes up to kPastRow
// past them. The bytes are taken before their entries are stored, which may not change them.
int* as_entries_by_sixteen(const char* from, std::size_t count, int* to)
{
    for (std::size_t k = 0; k < count; k += 16) {
        std::array<unsigned char, 16> bytes{};
        std::memcpy(bytes.data(), from + k, bytes.size());
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            to[k + j] = bytes[j];
        }
    }
    return to + count;
}

// `rows` rows of `width` pixels from `from` on, each followed by `pad` pad bytes, as entries into
// `to`; returns the end of what it filled. Reads up to kPastRow bytes past the last row's pad
// bytes and writes up to kPastRow entries past the end.
int* rows_as_entries(const char* from, std::size_t rows, std::size_t width, std::size_t pad, int* to)
{
    const std::size_t rowBytes = 3 * width;
    if (pad == 0) {
        // Rows without pad bytes stand one after the other: all of them at once.
        return as_entries({from, rows * rowBytes}, to);
    }
    if (width < kFewPixels) {
        int* const end = to + rows * rowBytes;
        for (std::size_t column = 0; to != end; to += 3, from += 3) {
            to[0] = static_cast<unsigned char>(from[0]);
            to[1] = static_cast<unsigned char>(from[1]);
            to[2] = static_cast<unsigned char>(from[2]);
            if (++column == width) {
                column = 0;
                from += pad;
            }
        }
        return to;
    }
    for (std::size_t row = 0; row < rows; ++row, from += rowBytes + pad) {
        to = rowBytes < kFewBytes ? as_entries_by_sixteen(from, rowBytes, to) : as_entries({from, rowBytes}, to);
    }
    return to;
}

// Drops the next `count` bytes, fewer where the file ends.
void skip(blocks::Source& file, std::size_t count)
{
    while (count > 0 && file.hold(1)) {
        const std::size_t run = std::min(count, file.ahead().size());
        file.skip(run);
        count -= run;
    }
}

// Fills `to` with the next `count` bytes as 0-255, fewer where the file ends; returns the end of
// what it filled.
int* take(blocks::Source& file, std::size_t count, int* to)
{
    while (count > 0 && file.hold(1)) {
        const std::string_view run = file.ahead().substr(0, count);
        to = as_entries(run, to);
        file.skip(run.size());
        count -= run.size();
    }
    return to;
}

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

// Fills BMPdaten with the first 54 bytes of fin. Returns false when the file ends inside them.
bool read_header(std::istream& fin, stores::HeaderBytes& BMPdaten)
{
    std::array<char, stores::kHeaderSize> bytes{};
    const auto got = static_cast<std::size_t>(fin.rdbuf()->sgetn(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    for (std::size_t k = 0; k < BMPdaten.size(); ++k) {
        BMPdaten[k] = k < got ? static_cast<unsigned char>(bytes[k]) : -1;
    }
    return got == bytes.size();
}

// Reads the pixel rows of a file whose header has just been read: drops bytes up to the data
// offset (stopping at the end of the file), then reads each row and drops its modus pad bytes.
// Nothing after the last row's pad bytes is read. Returns false when the file ended before the
// last pixel byte; missing pad bytes after the last row do not count, and a picture without
// pixels is never short.
bool read_pixels(std::istream& fin, const Header& header, int modus, stores::PixelStore& p)
{
    // Rows of width 0 hold nothing but pad bytes, and nothing after them is read.
    const std::int64_t rows = header.picture.xPixel == 0 ? 0 : header.picture.yPixel;
    const auto rowBytes = static_cast<std::size_t>(header.picture.xPixel * 3);
    const auto pad = static_cast<std::size_t>(modus);
    const std::int64_t gap = std::max<std::int64_t>(header.datenOffset - static_cast<std::int64_t>(stores::kHeaderSize), 0);
    blocks::Source file(*fin.rdbuf(), gap + rows * static_cast<std::int64_t>(rowBytes + pad));
    skip(file, static_cast<std::size_t>(gap));
    int* to = p.data();
    int* const end = to + static_cast<std::ptrdiff_t>(rows) * static_cast<std::ptrdiff_t>(rowBytes);
    while (to != end) {
        // The rows that stand whole in the block with their pad bytes and kPastRow bytes of the
        // next row after them, most rows of a file: never the last row, since the source ends
        // with its pad bytes.
        const std::size_t held = file.ahead().size();
        const std::size_t whole = std::min(static_cast<std::size_t>(end - to) / rowBytes,
                                           held > kPastRow ? (held - kPastRow) / (rowBytes + pad) : 0);
        to = rows_as_entries(file.ahead().data(), whole, rowBytes / 3, pad, to);
        file.skip(whole * (rowBytes + pad));
        if (to == end) {
            break;
        }
        // A row across the end of the block, or the end of the file.
        int* const taken = take(file, rowBytes, to);
        if (taken != to + rowBytes) {
            std::fill(taken, end, -1);
            return false;
        }
        to = taken;
        skip(file, pad);
    }
    return true;
}

}  // namespace

bool is_bitmap(const stores::HeaderBytes& BMPdaten)
{
    return BMPdaten[0] == 'B' && BMPdaten[1] == 'M';
}

bool is_uncompressed_24_bit(const stores::HeaderBytes& BMPdaten)
{
    return is_bitmap(BMPdaten) && le32(BMPdaten, 14) >= 40 &&
           le16(BMPdaten, 28) == 24 && le32(BMPdaten, 30) == 0;
}

Header header_fields(const stores::HeaderBytes& BMPdaten)
{
    Header header;
    header.dateiGroesse = le32(BMPdaten, 2);
    header.datenOffset = le32(BMPdaten, 10);
    header.picture.xPixel = le16(BMPdaten, 18);
    const auto height = static_cast<std::int32_t>(le32(BMPdaten, 22));
    header.picture.order = height < 0 ? stores::RowOrder::TopDown : stores::RowOrder::BottomUp;
    header.picture.yPixel = height < 0 ? -static_cast<std::int64_t>(height) : le16(BMPdaten, 22);
    return header;
}

Layout decide_layout(const Header& header)
{
    const std::int64_t d = header.dateiGroesse - header.datenOffset - header.picture.pixels() * 3;
    Layout layout;
    for (int pad = 0; pad <= 3; ++pad) {
        if (d == pad * header.picture.yPixel) {
            layout = {pad, true};
        }
    }
    if (!layout.matched) {
        layout.modus = static_cast<int>(header.picture.xPixel % 4);
    }
    return layout;
}

BitmapRead read_bitmap(std::istream& fin, stores::HeaderBytes& BMPdaten, stores::PixelStore& p)
{
    BitmapRead read;
    if (!read_header(fin, BMPdaten)) {
        return read;
    }
    read.header = header_fields(BMPdaten);
    if (!is_uncompressed_24_bit(BMPdaten)) {
        read.reading = Reading::NotUncompressed24Bit;
    } else if (read.header.picture.pixels() > stores::kMaxPixels) {
        read.reading = Reading::TooLarge;
    } else {
        read.layout = decide_layout(read.header);
        read.reading = read_pixels(fin, read.header, read.layout.modus, p) ? Reading::Complete : Reading::PixelsMissing;
    }
    return read;
}

}  // namespace bitmap
