#include "bitmap/bitmap_decoder.h"

#include "blocks/blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string_view>
#include <vector>

namespace bitmap {
namespace {

constexpr std::int64_t kFileHeader = 14;

std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 4; k-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

std::uint16_t le16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// One channel's mask in a 16- or 32-bit pixel, and how its value widens to 16 bits.
class Field {
public:
    Field() = default;
    explicit Field(std::uint32_t mask)
        : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), bits_(std::popcount(mask))
    {
        // Up to 8 bits, repeated to 8 and then times 257, by a table.
        for (std::uint32_t value = 0; bits_ <= 8 && value < (1U << bits_); ++value) {
            table_[value] = wide(value);
        }
    }

    // A mask of one run of bits, or none.
    [[nodiscard]] bool valid() const { return ((mask_ >> shift_) & ((mask_ >> shift_) + 1)) == 0; }
    [[nodiscard]] bool present() const { return mask_ != 0; }
    [[nodiscard]] std::uint32_t mask() const { return mask_; }

    [[nodiscard]] std::uint16_t of(std::uint32_t pixel) const
    {
        const std::uint32_t value = (pixel & mask_) >> shift_;
        return bits_ <= 8 ? table_[value] : wide(value);
    }

private:
    // The value's bits repeated from the top of 8 bits (for up to 8) or 16 bits (for up to 16);
    // a value of more than 16 bits keeps its top 16.
    [[nodiscard]] std::uint16_t wide(std::uint32_t value) const
    {
        if (bits_ == 0) {
            return 0;
        }
        if (bits_ > 16) {
            return static_cast<std::uint16_t>(value >> (bits_ - 16));
        }
        const int to = bits_ <= 8 ? 8 : 16;
        std::uint32_t repeated = value << (to - bits_);
        for (int filled = bits_; filled < to; filled *= 2) {
            repeated |= repeated >> filled;
        }
        return to == 8 ? decoded::wide8(static_cast<std::uint8_t>(repeated)) : static_cast<std::uint16_t>(repeated);
    }

    std::uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
    std::array<std::uint16_t, 256> table_{};
};

enum Compression { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpegOrRle24 = 4, kPng = 5, kAlphaBitFields = 6 };

class BmpFileDecoder final : public decoded::Decoder {
public:
    explicit BmpFileDecoder(std::streambuf& in) : file_(in) { palette_.fill({0, 0, 0, decoded::kOpaque}); }

    bool read_header() override;
    [[nodiscard]] decoded::Size size() const override { return size_; }
    std::optional<decoded::Row> next_row() override;
    [[nodiscard]] decoded::Outcome outcome() const override { return outcome_; }
    [[nodiscard]] bool every_row_came() const override { return everyRowCame_; }

private:
    enum class Stage { Start, Rows, Ended };

    bool end(decoded::Outcome why)
    {
        outcome_ = why;
        stage_ = Stage::Ended;
        return false;
    }
    bool read_masks(std::string_view info, std::uint32_t headerSize, std::int64_t& masksEnd);
    bool read_palette(std::int64_t start, std::int64_t offset, std::uint32_t used);
    bool skip_to(std::int64_t offset);
    bool take(std::size_t count, std::uint8_t* into);
    std::optional<decoded::Row> row_given(std::int64_t fileRow);
    std::optional<decoded::Row> next_stored_row();
    std::optional<decoded::Row> next_rle_row();
    void put_index(unsigned index);
    void widen_stored(const std::uint8_t* row);

    blocks::Source file_;
    Stage stage_ = Stage::Start;
    decoded::Size size_;
    // The header's fields that the palette, the masks and the rows depend on.
    int headerSize_ = 0;
    int bitsPerPixel_ = 0;
    int compression_ = kNone;
    bool topDown_ = false;
    decoded::Outcome outcome_ = decoded::Outcome::Complete;
    bool everyRowCame_ = false;
    std::array<Field, 4> fields_;  // red, green, blue, alpha
    std::array<std::array<std::uint16_t, 4>, 256> palette_{};
    std::int64_t fileRow_ = 0;  // rows taken, from the first in the file
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint16_t> wide_;

    // RLE: where the next pixel goes, the rows a delta skips before it, and whether the end of
    // the bitmap came.
    std::int64_t column_ = 0;
    std::int64_t skippedRows_ = 0;
    bool bitmapEnded_ = false;
    bool rowWritten_ = false;  // pixels in wide_ since it was last cleared
};

bool BmpFileDecoder::read_header()
{
    if (stage_ != Stage::Start) {
        return stage_ == Stage::Rows || outcome_ == decoded::Outcome::Complete;
    }
    file_.hold(kFileHeader + 4);
    const std::string_view start = file_.ahead();
    if (start.empty() || !std::string_view("BM").starts_with(start.substr(0, 2))) {
        return end(decoded::Outcome::OtherFormat);
    }
    if (start.size() < kFileHeader + 4) {
        return end(decoded::Outcome::CutShort);
    }
    const std::uint32_t offset = le32(start, 10);
    const std::uint32_t headerSize = le32(start, 14);
    const bool os2 = headerSize == 12 || (headerSize >= 16 && headerSize <= 64 && headerSize != 40 &&
                                          headerSize != 52 && headerSize != 56);
    if (headerSize != 12 && (headerSize < 16 || headerSize > 124 || (headerSize > 64 && headerSize != 108 && headerSize != 124))) {
        return end(decoded::Outcome::Corrupt);
    }
    if (!file_.hold(kFileHeader + headerSize)) {
        return end(decoded::Outcome::CutShort);
    }
    const std::string_view info = file_.ahead().substr(kFileHeader, headerSize);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t used = 0;
    headerSize_ = static_cast<int>(headerSize);
    if (headerSize == 12) {
        width = le16(info, 4);
        height = le16(info, 6);
        bitsPerPixel_ = le16(info, 10);
    } else {
        width = static_cast<std::int32_t>(le32(info, 4));
        height = static_cast<std::int32_t>(le32(info, 8));
        bitsPerPixel_ = le16(info, 14);
        // A value past those known stands as one past them, so that none reads as a known one.
        compression_ = headerSize >= 20 ? static_cast<int>(std::min<std::uint32_t>(le32(info, 16), 99)) : kNone;
        used = headerSize >= 36 ? le32(info, 32) : 0;
    }
    topDown_ = height < 0;
    size_ = {width, topDown_ ? -height : height};
    const int bits = bitsPerPixel_;
    const bool rle = compression_ == kRle8 || compression_ == kRle4;
    const bool fields = compression_ == kBitFields || compression_ == kAlphaBitFields;
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return end(decoded::Outcome::Corrupt);
    }
    if (compression_ > kAlphaBitFields || compression_ == kJpegOrRle24 || compression_ == kPng ||
        (os2 && compression_ == kBitFields) || (compression_ == kNone && bits == 64)) {
        return end(decoded::Outcome::Unsupported);  // and OS/2's Huffman in place of bit fields
    }
    const bool depthFits = compression_ == kNone   ? bits == 1 || bits == 2 || bits == 4 || bits == 8 ||
                                                       bits == 16 || bits == 24 || bits == 32
                           : compression_ == kRle8 ? bits == 8
                           : compression_ == kRle4 ? bits == 4
                                                   : bits == 16 || bits == 32;
    if (!depthFits || (rle && topDown_)) {
        return end(decoded::Outcome::Corrupt);
    }
    if (width > decoded::kMaxWidth || width * size_.height > decoded::kMaxPixels) {
        return end(decoded::Outcome::TooLarge);
    }
    std::int64_t headersEnd = kFileHeader + headerSize;
    if (fields || bits == 16 || bits == 32) {
        if (!read_masks(info, headerSize, headersEnd)) {
            return false;
        }
    }
    if (offset < headersEnd) {
        return end(decoded::Outcome::Corrupt);
    }
    if (bits <= 8 && !read_palette(headersEnd, offset, used)) {
        return false;
    }
    if (!skip_to(offset)) {
        return end(decoded::Outcome::CutShort);
    }
    const auto stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);
    raw_.assign(rle ? 256 : stride, 0);
    wide_.assign(static_cast<std::size_t>(4 * width), 0);
    stage_ = Stage::Rows;
    return true;
}

// The masks of a bit-field bitmap: in the header from 52 bytes on (alpha from 56), after a header
// of 40 bytes otherwise. Without bit fields, 5-5-5 for 16 bits and 8-8-8 for 32, no alpha.
bool BmpFileDecoder::read_masks(std::string_view info, std::uint32_t headerSize, std::int64_t& masksEnd)
{
    std::array<std::uint32_t, 4> masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (compression_ == kNone && bitsPerPixel_ == 32) {
        masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }
    if (compression_ == kBitFields || compression_ == kAlphaBitFields) {
        // In a header of 52 bytes or more, the alpha mask only from 56 on; after a shorter one,
        // the alpha mask only for alpha bit fields.
        const bool inHeader = headerSize >= 52;
        const std::size_t count = inHeader ? (headerSize >= 56 ? 4 : 3) : (compression_ == kAlphaBitFields ? 4 : 3);
        std::string_view bytes;
        if (inHeader) {
            bytes = info.substr(40);
        } else {
            // The masks follow the header; `info` stops holding once more is read.
            masksEnd += static_cast<std::int64_t>(4 * count);
            if (!file_.hold(static_cast<std::size_t>(masksEnd))) {
                return end(decoded::Outcome::CutShort);
            }
            bytes = file_.ahead().substr(kFileHeader + headerSize);
        }
        masks = {0, 0, 0, 0};
        for (std::size_t k = 0; k < count; ++k) {
            masks[k] = le32(bytes, 4 * k);
        }
    }
    const std::uint64_t reach = std::uint64_t{1} << bitsPerPixel_;
    for (std::size_t k = 0; k < 4; ++k) {
        fields_[k] = Field(masks[k]);
        if (!fields_[k].valid() || fields_[k].mask() >= reach) {
            return end(decoded::Outcome::Corrupt);
        }
    }
    return true;
}

// The palette from `start`: as many entries as the header says (all the depth reaches when it
// says 0, which OS/2 1.x cannot say), of 3 bytes after OS/2 1.x's header and of 4 after any other,
// as far as the pixels' offset leaves room for them.
bool BmpFileDecoder::read_palette(std::int64_t start, std::int64_t offset, std::uint32_t used)
{
    const std::int64_t entrySize = headerSize_ == 12 ? 3 : 4;
    const std::int64_t reach = std::int64_t{1} << bitsPerPixel_;
    const std::int64_t stated = used == 0 ? reach : std::min<std::int64_t>(used, reach);
    const std::int64_t entries = std::min(stated, (offset - start) / entrySize);
    if (!file_.hold(static_cast<std::size_t>(start + entries * entrySize))) {
        return end(decoded::Outcome::CutShort);
    }
    const std::string_view bytes = file_.ahead().substr(static_cast<std::size_t>(start));
    for (std::size_t k = 0; k < static_cast<std::size_t>(entries); ++k) {
        const std::string_view entry = bytes.substr(k * static_cast<std::size_t>(entrySize));
        palette_[k] = {decoded::wide8(static_cast<unsigned char>(entry[2])), decoded::wide8(static_cast<unsigned char>(entry[1])),
                       decoded::wide8(static_cast<unsigned char>(entry[0])), decoded::kOpaque};
    }
    return true;
}

// Past the bytes up to the pixels' offset from the file's start; nothing before it has been taken.
bool BmpFileDecoder::skip_to(std::int64_t offset)
{
    std::int64_t count = offset - file_.position();
    while (count > 0) {
        if (!file_.hold(1)) {
            return false;
        }
        const std::size_t run = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(file_.ahead().size())));
        file_.skip(run);
        count -= static_cast<std::int64_t>(run);
    }
    return true;
}

// The next `count` bytes into `into`; false when the file ends first.
bool BmpFileDecoder::take(std::size_t count, std::uint8_t* into)
{
    while (count > 0) {
        if (!file_.hold(1)) {
            return false;
        }
        const std::string_view run = file_.ahead().substr(0, count);
        into = std::transform(run.begin(), run.end(), into, [](char c) { return static_cast<std::uint8_t>(c); });
        file_.skip(run.size());
        count -= run.size();
    }
    return true;
}

std::optional<decoded::Row> BmpFileDecoder::row_given(std::int64_t fileRow)
{
    const std::int64_t y = topDown_ ? fileRow : size_.height - 1 - fileRow;
    if (fileRow == size_.height - 1) {
        everyRowCame_ = true;
    }
    return decoded::Row{y, 0, 1, 0, {wide_.data(), wide_.size()}};
}

std::optional<decoded::Row> BmpFileDecoder::next_row()
{
    if (stage_ == Stage::Start && !read_header()) {
        return std::nullopt;
    }
    if (stage_ != Stage::Rows) {
        return std::nullopt;
    }
    if (fileRow_ == size_.height) {
        end(decoded::Outcome::Complete);
        return std::nullopt;
    }
    return compression_ == kRle8 || compression_ == kRle4 ? next_rle_row() : next_stored_row();
}

std::optional<decoded::Row> BmpFileDecoder::next_stored_row()
{
    if (!take(raw_.size(), raw_.data())) {
        end(decoded::Outcome::CutShort);
        return std::nullopt;
    }
    widen_stored(raw_.data());
    return row_given(fileRow_++);
}

void BmpFileDecoder::widen_stored(const std::uint8_t* row)
{
    std::uint16_t* out = wide_.data();
    const auto width = static_cast<std::size_t>(size_.width);
    const int bits = bitsPerPixel_;
    if (bits <= 8) {
        for (std::size_t k = 0; k < width; ++k, out += 4) {
            const std::size_t bit = k * static_cast<std::size_t>(bits);
            const unsigned index = static_cast<unsigned>(row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) &
                                   ((1U << bits) - 1);
            std::copy_n(palette_[index].data(), 4, out);
        }
        return;
    }
    if (bits == 24) {
        for (std::size_t k = 0; k < width; ++k, out += 4, row += 3) {
            out[0] = decoded::wide8(row[2]);
            out[1] = decoded::wide8(row[1]);
            out[2] = decoded::wide8(row[0]);
            out[3] = decoded::kOpaque;
        }
        return;
    }
    const std::array<Field, 4>& fields = fields_;
    const bool alpha = fields[3].present();
    for (std::size_t k = 0; k < width; ++k, out += 4) {
        const std::uint32_t pixel = bits == 16 ? std::uint32_t{row[2 * k]} | std::uint32_t{row[2 * k + 1]} << 8
                                               : std::uint32_t{row[4 * k]} | std::uint32_t{row[4 * k + 1]} << 8 |
                                                     std::uint32_t{row[4 * k + 2]} << 16 |
                                                     std::uint32_t{row[4 * k + 3]} << 24;
        out[0] = fields[0].of(pixel);
        out[1] = fields[1].of(pixel);
        out[2] = fields[2].of(pixel);
        out[3] = alpha ? fields[3].of(pixel) : decoded::kOpaque;
    }
}

void BmpFileDecoder::put_index(unsigned index)
{
    if (column_ < size_.width) {
        std::copy_n(palette_[index].data(), 4, wide_.data() + 4 * static_cast<std::size_t>(column_));
        rowWritten_ = true;
    }
    ++column_;
}

// RLE's codes up to the end of a row: a line end, the end of the bitmap, or a delta to a later
// row. The rows a delta passes and those after the end of the bitmap come transparent.
std::optional<decoded::Row> BmpFileDecoder::next_rle_row()
{
    if (rowWritten_) {
        std::fill(wide_.begin(), wide_.end(), std::uint16_t{0});
        rowWritten_ = false;
    }
    const bool four = compression_ == kRle4;
    while (!bitmapEnded_ && skippedRows_ == 0) {
        if (!file_.hold(2)) {
            end(decoded::Outcome::CutShort);
            return std::nullopt;
        }
        const auto count = static_cast<unsigned char>(file_.ahead()[0]);
        const auto value = static_cast<unsigned char>(file_.ahead()[1]);
        file_.skip(2);
        if (count > 0) {
            for (unsigned k = 0; k < count; ++k) {
                put_index(!four ? value : k % 2 == 0 ? value >> 4 : value & 15U);
            }
        } else if (value == 0 || value == 1) {
            bitmapEnded_ = value == 1;
            break;
        } else if (value == 2) {
            if (!file_.hold(2)) {
                end(decoded::Outcome::CutShort);
                return std::nullopt;
            }
            column_ += static_cast<unsigned char>(file_.ahead()[0]);
            skippedRows_ = static_cast<unsigned char>(file_.ahead()[1]);
            file_.skip(2);
        } else {
            // Absolute: `value` indices, in bytes padded to a 16-bit boundary.
            const std::size_t bytes = four ? (value + 1U) / 2 : value;
            if (!take(bytes + bytes % 2, raw_.data())) {
                end(decoded::Outcome::CutShort);
                return std::nullopt;
            }
            for (unsigned k = 0; k < value; ++k) {
                put_index(!four ? raw_[k] : k % 2 == 0 ? raw_[k / 2] >> 4U : raw_[k / 2] & 15U);
            }
        }
    }
    if (skippedRows_ > 0) {
        --skippedRows_;  // the row a delta leaves: the next row keeps the delta's column
    } else {
        column_ = 0;
    }
    return row_given(fileRow_++);
}

}  // namespace

std::unique_ptr<decoded::Decoder> make_decoder(std::streambuf& in)
{
    return std::make_unique<BmpFileDecoder>(in);
}

}  // namespace bitmap
