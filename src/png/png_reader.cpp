/*
 * Decodes a PNG one row at a time from a stream buffer, turning each form of pixel into four
 * 16-bit samples. The chunks before the first IDAT are read first and the row buffers sized from
 * them. From then on data is pulled: a request for a row asks the inflater for one filtered row,
 * and the inflater calls back for runs of IDAT bytes, whose CRC is carried along as they pass. The
 * row is unfiltered against the one before it, widened, and handed out as a view that the next row
 * overwrites. The request after the last row checks what remains, up to IEND, and settles the
 * outcome.
 */
#include "png/png_reader.h"

#include "blocks/blocks.h"
#include "checksum/crc32.h"
#include "png/inflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace png {
namespace {

constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // also the largest width and height

// Packs the name with its first letter in the highest byte, which is how be32 reads the four bytes
// from the file, so that a type can be compared as one number: "IHDR" gives 0x49484452.
constexpr std::uint32_t chunk_type(const char (&name)[5])
{
    return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
           static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}
constexpr std::uint32_t kIHDR = chunk_type("IHDR");
constexpr std::uint32_t kPLTE = chunk_type("PLTE");
constexpr std::uint32_t kIDAT = chunk_type("IDAT");
constexpr std::uint32_t kIEND = chunk_type("IEND");
constexpr std::uint32_t kTRNS = chunk_type("tRNS");

bool is_critical(std::uint32_t type)
{
    return (type >> 24 & 0x20) == 0;  // the first letter upper case
}

// All four bytes must be ASCII letters. Anything else means the bytes are no chunk header, so that
// the length before them cannot be relied on either.
bool is_chunk_type(std::uint32_t type)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const auto letter = static_cast<char>(type >> shift & 0xFF);
        if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
            return false;
        }
    }
    return true;
}

// The caller makes sure that four bytes from `at` are there. Each goes through unsigned char
// because a plain char may be signed, and 0xFF would then set all the higher bits of the value.
std::uint32_t be32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    }
    return value;
}

std::uint16_t be16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
}

// The CRC of a chunk's type, with which the CRC of its data begins.
std::uint32_t crc_of_type(std::uint32_t type)
{
    // The bytes go back into the order they have in the file, since a CRC depends on order. PNG's
    // chunk CRC covers the type and the data but not the length.
    const std::array<char, 4> name = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                                      static_cast<char>(type >> 8), static_cast<char>(type)};
    return checksum::crc32({name.data(), name.size()});
}

// Where each pass of Adam7 starts and how far it steps, in rows and columns; a picture without
// interlacing is one pass of every pixel.
struct Pass {
    int row;
    int column;
    int rowStep;
    int columnStep;
};
// The row start, column start, row step and column step of each pass, in the order the passes
// follow in the stream. The sixth, {0, 1, 2, 2}, takes the odd columns of the even rows.
constexpr std::array<Pass, 7> kAdam7 = {{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                         {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}};
constexpr Pass kWhole = {0, 0, 1, 1};

// How many of start, start + step and so on lie below `size`, rounded up: 9 columns from 0 by 8
// give (9 + 7) / 8 = 2, the columns 0 and 8. A pass that starts outside the picture gets 0.
std::int64_t steps(std::int64_t size, int start, int step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

bool valid_depth(ColourType type, int depth)
{
    switch (type) {
    case ColourType::Grey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case ColourType::Palette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ColourType::Rgb:
    case ColourType::GreyAlpha:
    case ColourType::Rgba:
        return depth == 8 || depth == 16;
    }
    return false;
}

// Samples stored for each pixel, not samples handed out: a palette pixel is one index, though it
// becomes four samples in widen.
int channels(ColourType type)
{
    switch (type) {
    case ColourType::Grey:
    case ColourType::Palette:
        return 1;
    case ColourType::GreyAlpha:
        return 2;
    case ColourType::Rgb:
        return 3;
    case ColourType::Rgba:
        return 4;
    }
    return 1;
}

// The estimate is left + up - upLeft, and the distances are simplified from it: its distance to
// left is |up - upLeft|. The order of the tests settles ties, left before up before upLeft, and
// must match the encoder's. With left 10, up 20 and upLeft 15 the distances are 5, 5 and 0, so
// upLeft is taken.
std::uint8_t paeth(std::uint8_t left, std::uint8_t up, std::uint8_t upLeft)
{
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) {
        return left;
    }
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes the row's filter in place, against the row before it (zeros for a pass's first row);
// `step` is the bytes of a pixel, at least 1. False for a filter type PNG does not define.
bool unfilter(int type, std::uint8_t* row, const std::uint8_t* up, std::size_t size, std::size_t step)
{
    // The first pixel's bytes have no pixel to their left, which counts as zero, so filters 3 and
    // 4 treat them in a loop of their own instead of reading before the row.
    const std::size_t lead = std::min(step, size);
    switch (type) {
    case 0:
        return true;
    case 1:
        // It must run upwards: row[k - step] has to be unfiltered already when it is added. The
        // sums wrap modulo 256, as the filters require: 200 + 100 is stored as 44.
        for (std::size_t k = step; k < size; ++k) {
            row[k] = static_cast<std::uint8_t>(row[k] + row[k - step]);
        }
        return true;
    case 2:
        for (std::size_t k = 0; k < size; ++k) {
            row[k] = static_cast<std::uint8_t>(row[k] + up[k]);
        }
        return true;
    case 3:
        for (std::size_t k = 0; k < lead; ++k) {
            row[k] = static_cast<std::uint8_t>(row[k] + (up[k] >> 1));
        }
        for (std::size_t k = step; k < size; ++k) {
            // The sum is made in int and keeps its carry: 255 and 255 average to 255. In eight
            // bits it would wrap to 254 and give 127.
            row[k] = static_cast<std::uint8_t>(row[k] + ((row[k - step] + up[k]) >> 1));
        }
        return true;
    case 4:
        // With left and upLeft both zero, paeth always yields up, so plain addition does the same.
        for (std::size_t k = 0; k < lead; ++k) {
            row[k] = static_cast<std::uint8_t>(row[k] + up[k]);
        }
        for (std::size_t k = step; k < size; ++k) {
            row[k] = static_cast<std::uint8_t>(row[k] + paeth(row[k - step], up[k], up[k - step]));
        }
        return true;
    default:
        return false;
    }
}

std::uint16_t big16(const std::uint8_t* at)
{
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// The reader, and the source of compressed bytes its inflater pulls from the IDAT chunks.
class Reading final : public PngReader, CompressedSource {
public:
    // Each entry starts as opaque black. An index beyond the entries PLTE gave therefore still
    // finds a defined colour, and entries beyond the end of tRNS stay opaque.
    explicit Reading(std::streambuf& in) : file_(in) { palette_.fill({0, 0, 0, decoded::kOpaque}); }

    bool read_header() override;
    [[nodiscard]] decoded::Size size() const override { return header_.size; }
    [[nodiscard]] const Header& header() const override { return header_; }
    std::optional<decoded::Row> next_row() override;
    [[nodiscard]] decoded::Outcome outcome() const override { return outcome_; }
    [[nodiscard]] bool every_row_came() const override { return everyRowCame_; }

private:
    // The stages only move forward. LastRowGiven stands between the last row and the checks after
    // it, so that a fault behind the image data cannot hold back a row already decoded.
    enum class Stage { Start, Rows, LastRowGiven, Ended };
    enum class Got { Right, Wrong, Cut };  // a chunk's header, or its data with its CRC
    struct Chunk {
        std::uint32_t length = 0;
        std::uint32_t type = 0;
    };

    std::span<const std::uint8_t> next_run() override;

    // Returns false so that a bool method can record the outcome and leave in one statement.
    bool end(decoded::Outcome why)
    {
        outcome_ = why;
        stage_ = Stage::Ended;
        return false;
    }
    // Not for Got::Right, which would be recorded as Corrupt.
    bool end(Got got)
    {
        return end(got == Got::Cut ? decoded::Outcome::CutShort : decoded::Outcome::Corrupt);
    }
    Got read_chunk_header(Chunk& chunk);
    Got hold_chunk(std::uint32_t length, std::string_view& data);
    Got skip_chunk(std::uint32_t length);
    bool read_ihdr();
    bool read_palette(std::uint32_t length);
    bool read_transparency(std::uint32_t length);
    void start_rows();
    bool start_pass(std::size_t pass);
    void widen(const std::uint8_t* row);
    void finish();
    void walk_to_iend(std::optional<Chunk> pending);

    blocks::Source file_;
    // The inflater's constructor only stores the reference, so it may be given a reader whose
    // later members are not built yet. It calls next_run only from within inflate.
    Inflater inflater_{*this};
    Stage stage_ = Stage::Start;
    Header header_;
    // Complete from the beginning, so it says something about the whole file only once next_row
    // has returned nothing.
    decoded::Outcome outcome_ = decoded::Outcome::Complete;
    // Set when next_row is called again after the last row, before the rest of the file is
    // checked. It stays true if that check then finds a fault.
    bool everyRowCame_ = false;

    // The chunk being read. The image data ends at a chunk that is not IDAT (kept in afterIdat_)
    // or at a fault of IDAT's own: a cut, a wrong CRC or header (kept in idatFault_).
    std::uint32_t crc_ = 0;
    // Data bytes of the current IDAT chunk not yet given to the inflater. At 0 the next bytes in
    // the file are that chunk's CRC, unless afterIdat_ or idatFault_ is set.
    std::uint32_t idatLeft_ = 0;
    std::optional<Chunk> afterIdat_;
    std::optional<decoded::Outcome> idatFault_;

    bool paletteRead_ = false;
    std::size_t paletteEntries_ = 0;
    bool transparencyRead_ = false;
    std::array<std::array<std::uint16_t, 4>, 256> palette_{};
    bool keyed_ = false;  // a grey or RGB sample of tRNS's value is transparent
    // Kept at the picture's own depth and compared with samples before they are widened. A value
    // too large for the depth matches no pixel.
    std::array<std::uint16_t, 3> key_{};

    std::size_t pass_ = 0;
    Pass steps_ = kWhole;
    std::int64_t passRow_ = 0;
    std::int64_t passRows_ = 0;
    std::int64_t passWidth_ = 0;
    // Bytes of a row in the current pass, without the filter type. Interlaced passes may be
    // narrower than the buffers, so this and not row_.size() bounds the work.
    std::size_t rowBytes_ = 0;
    std::size_t pixelBytes_ = 1;  // the filters' step
    std::vector<std::uint8_t> row_;  // the filter type, then the row's bytes
    std::vector<std::uint8_t> up_;   // the row before, in the same form
    // Four samples for each pixel of the row. The rows handed out point into it and hold only
    // until next_row is called again.
    std::vector<std::uint16_t> wide_;
};

// Starts crc_ afresh with the type. hold_chunk, skip_chunk and next_run carry it on, so each of
// them relies on this having returned Right for the chunk.
Reading::Got Reading::read_chunk_header(Chunk& chunk)
{
    if (!file_.hold(8)) {
        return Got::Cut;
    }
    const std::string_view bytes = file_.ahead();
    chunk = {be32(bytes, 0), be32(bytes, 4)};
    file_.skip(8);
    if (chunk.length > kMaxChunkLength || !is_chunk_type(chunk.type)) {
        return Got::Wrong;
    }
    crc_ = crc_of_type(chunk.type);
    return Got::Right;
}

// The whole of a small chunk's data, with its CRC checked; `data` holds until the next read.
Reading::Got Reading::hold_chunk(std::uint32_t length, std::string_view& data)
{
    // The length is widened before 4 is added, so that the sum is not made in 32 bits. The data
    // and its CRC are held together and can be read before either is skipped.
    if (!file_.hold(std::size_t{length} + 4)) {
        return Got::Cut;
    }
    data = file_.ahead().substr(0, length);
    const std::uint32_t crc = checksum::crc32(data, crc_);
    const std::uint32_t stated = be32(file_.ahead(), length);
    file_.skip(std::size_t{length} + 4);
    return crc == stated ? Got::Right : Got::Wrong;
}

// The rest of a chunk of any length, its CRC checked.
Reading::Got Reading::skip_chunk(std::uint32_t length)
{
    // Takes whatever is at hand in each turn, so that even a very long chunk need not be held
    // whole. With length 0 only the CRC is read and compared, which next_run uses once an IDAT
    // chunk's data is used up.
    while (length > 0) {
        if (!file_.hold(1)) {
            return Got::Cut;
        }
        const std::string_view run = file_.ahead().substr(0, length);
        crc_ = checksum::crc32(run, crc_);
        file_.skip(run.size());
        length -= static_cast<std::uint32_t>(run.size());
    }
    if (!file_.hold(4)) {
        return Got::Cut;
    }
    const std::uint32_t stated = be32(file_.ahead(), 0);
    file_.skip(4);
    return crc_ == stated ? Got::Right : Got::Wrong;
}

bool Reading::read_header()
{
    if (stage_ != Stage::Start) {
        // A later call reads nothing and repeats the state of things: false once the reading has
        // ended in a fault, even one met long after the header.
        return stage_ != Stage::Ended || outcome_ == decoded::Outcome::Complete;
    }
    // The result is not needed, as what did arrive is judged below: nothing at all or a wrong byte
    // is another format, while the first five bytes of the signature and no more are a PNG cut
    // short.
    file_.hold(kSignature.size());
    const std::string_view start = file_.ahead().substr(0, kSignature.size());
    if (start.empty() || !kSignature.starts_with(start)) {
        return end(decoded::Outcome::OtherFormat);
    }
    if (start.size() < kSignature.size()) {
        return end(decoded::Outcome::CutShort);
    }
    file_.skip(kSignature.size());
    if (!read_ihdr()) {
        return false;
    }
    // The chunks before the image data: a palette, a transparency, and those that are skipped.
    for (;;) {
        Chunk chunk;
        if (const Got got = read_chunk_header(chunk); got != Got::Right) {
            return end(got);
        }
        if (chunk.type == kIDAT) {
            if (header_.colourType == ColourType::Palette && !paletteRead_) {
                return end(decoded::Outcome::Corrupt);
            }
            // Only the header of this chunk has been taken. Its data stays in the file for
            // next_run, which goes on from idatLeft_ and crc_ as they are left here.
            idatLeft_ = chunk.length;
            start_rows();
            return true;
        }
        if (chunk.type == kPLTE) {
            if (!read_palette(chunk.length)) {
                return false;
            }
        } else if (chunk.type == kTRNS) {
            if (!read_transparency(chunk.length)) {
                return false;
            }
        } else if (is_critical(chunk.type)) {
            // IHDR again, IEND before any image data, or one this reader does not know.
            return end(chunk.type == kIHDR || chunk.type == kIEND ? decoded::Outcome::Corrupt
                                                                  : decoded::Outcome::Unsupported);
        } else if (skip_chunk(chunk.length) == Got::Cut) {
            return end(decoded::Outcome::CutShort);
        }
    }
}

bool Reading::read_ihdr()
{
    Chunk chunk;
    if (const Got got = read_chunk_header(chunk); got != Got::Right) {
        return end(got);
    }
    // The fixed length is what makes every index into `data` below, up to 12, valid.
    if (chunk.type != kIHDR || chunk.length != 13) {
        return end(decoded::Outcome::Corrupt);
    }
    std::string_view data;
    if (const Got got = hold_chunk(chunk.length, data); got != Got::Right) {
        return end(got);
    }
    const std::uint32_t width = be32(data, 0);
    const std::uint32_t height = be32(data, 4);
    const auto depth = static_cast<unsigned char>(data[8]);
    const auto type = static_cast<unsigned char>(data[9]);
    header_ = {{width, height}, depth, static_cast<ColourType>(type), data[12] == 1};
    const bool known = type == 0 || type == 2 || type == 3 || type == 4 || type == 6;
    // `known` is tested before valid_depth, which therefore sees only the listed colour types.
    // Limiting both sides to 31 bits also keeps the product of width and height, tested further
    // down, within 64 bits.
    if (width == 0 || height == 0 || width > kMaxChunkLength || height > kMaxChunkLength || !known ||
        !valid_depth(header_.colourType, depth)) {
        return end(decoded::Outcome::Corrupt);
    }
    if (data[10] != 0 || data[11] != 0 || static_cast<unsigned char>(data[12]) > 1) {
        return end(decoded::Outcome::Unsupported);
    }
    // Tested here, before start_rows sizes its buffers by the width.
    if (width > decoded::kMaxWidth || std::int64_t{width} * height > decoded::kMaxPixels) {
        return end(decoded::Outcome::TooLarge);
    }
    return true;
}

// The palette of a palette picture; in an RGB picture it is a suggestion and in a grey one
// meaningless, so that neither uses it.
bool Reading::read_palette(std::uint32_t length)
{
    if (paletteRead_ || length == 0 || length % 3 != 0 || length > 3 * 256) {
        return end(decoded::Outcome::Corrupt);
    }
    std::string_view data;
    if (const Got got = hold_chunk(length, data); got != Got::Right) {
        return end(got);
    }
    paletteRead_ = true;
    if (header_.colourType == ColourType::Palette) {
        // Entries that no index of this depth can reach are dropped: at 2 bits a palette of 16
        // keeps its first 4. The alpha of each entry is left as it is.
        paletteEntries_ = std::min<std::size_t>(length / 3, std::size_t{1} << header_.bitDepth);
        for (std::size_t k = 0; k < paletteEntries_; ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                palette_[k][c] = decoded::wide8(static_cast<unsigned char>(data[3 * k + c]));
            }
        }
    }
    return true;
}

// tRNS is ancillary: a wrong CRC, a second one, or one that does not fit the picture is skipped.
bool Reading::read_transparency(std::uint32_t length)
{
    // The longest tRNS of use has one byte for each of 256 palette entries. A longer one is
    // skipped in runs instead of being held.
    constexpr std::uint32_t kLongest = 256;
    std::string_view data;
    const Got got = length <= kLongest ? hold_chunk(length, data) : skip_chunk(length);
    if (got == Got::Cut) {
        return end(decoded::Outcome::CutShort);
    }
    if (got == Got::Wrong || length > kLongest || transparencyRead_) {
        return true;
    }
    // Set even when the chunk turns out not to fit below, so that a later one is not used in its
    // place.
    transparencyRead_ = true;
    switch (header_.colourType) {
    case ColourType::Palette:
        // A tRNS that comes before PLTE is ignored, and so is one with more values than the
        // palette has entries.
        if (paletteRead_ && data.size() <= paletteEntries_) {
            for (std::size_t k = 0; k < data.size(); ++k) {
                palette_[k][3] = decoded::wide8(static_cast<unsigned char>(data[k]));
            }
        }
        break;
    case ColourType::Grey:
        if (length == 2) {
            keyed_ = true;
            key_.fill(be16(data, 0));
        }
        break;
    case ColourType::Rgb:
        if (length == 6) {
            keyed_ = true;
            key_ = {be16(data, 0), be16(data, 2), be16(data, 4)};
        }
        break;
    case ColourType::GreyAlpha:
    case ColourType::Rgba:
        break;
    }
    return true;
}

void Reading::start_rows()
{
    const int bits = channels(header_.colourType) * header_.bitDepth;
    // The filters work on whole bytes, so pixels smaller than a byte use the byte before: 3
    // samples of 8 bits give 3, one of 2 bits gives 1.
    pixelBytes_ = static_cast<std::size_t>(std::max(1, bits / 8));
    const auto width = static_cast<std::size_t>(header_.size.width);
    // A full row in whole bytes and one more for the filter type: 5 pixels of 1 bit need (5 + 7) /
    // 8 + 1 = 2. No pass is wider than the picture, so the buffers serve them all.
    const std::size_t widest = (width * static_cast<std::size_t>(bits) + 7) / 8 + 1;
    row_.assign(widest, 0);
    up_.assign(widest, 0);
    wide_.assign(4 * width, 0);
    stage_ = Stage::Rows;
    // The result can be ignored: read_ihdr refused empty pictures, and the first pass starts at
    // row 0 and column 0, so it holds a pixel.
    start_pass(0);
}

// The first pass from `pass` on that holds pixels; false when none is left.
bool Reading::start_pass(std::size_t pass)
{
    const std::size_t passes = header_.interlaced ? kAdam7.size() : 1;
    for (pass_ = pass; pass_ < passes; ++pass_) {
        steps_ = header_.interlaced ? kAdam7[pass_] : kWhole;
        passWidth_ = steps(header_.size.width, steps_.column, steps_.columnStep);
        passRows_ = steps(header_.size.height, steps_.row, steps_.rowStep);
        // An empty pass has no bytes in the stream, not even filter types, and must be passed
        // over. A picture 3 columns wide has nothing in the second pass, which starts at column 4.
        if (passWidth_ > 0 && passRows_ > 0) {
            passRow_ = 0;
            const int bits = channels(header_.colourType) * header_.bitDepth;
            rowBytes_ = (static_cast<std::size_t>(passWidth_) * static_cast<std::size_t>(bits) + 7) / 8;
            // The filters of a pass begin against a row of zeros. Left in place, the last row of
            // the pass before would spoil its first row.
            std::fill_n(up_.begin(), rowBytes_ + 1, std::uint8_t{0});
            return true;
        }
    }
    return false;
}

std::optional<decoded::Row> Reading::next_row()
{
    if (stage_ == Stage::Start && !read_header()) {
        return std::nullopt;
    }
    if (stage_ == Stage::LastRowGiven) {
        everyRowCame_ = true;
        finish();
    }
    if (stage_ != Stage::Rows) {
        return std::nullopt;
    }
    const InflateResult got = inflater_.inflate({row_.data(), rowBytes_ + 1});
    // StreamEnd counts as a fault here too, as rows are still due. If the input ended, idatFault_
    // tells why; without it the IDAT chunks simply gave too little data, which is Corrupt.
    if (got.inflated != Inflated::Filled) {
        end(got.inflated == Inflated::InputEnded ? idatFault_.value_or(decoded::Outcome::Corrupt)
                                                 : decoded::Outcome::Corrupt);
        return std::nullopt;
    }
    if (!unfilter(row_[0], row_.data() + 1, up_.data() + 1, rowBytes_, pixelBytes_)) {
        end(decoded::Outcome::Corrupt);
        return std::nullopt;
    }
    widen(row_.data() + 1);
    // Built before start_pass, which replaces the steps, the pass number and the width. The second
    // row of the third pass, for example, is 4 + 1 * 8 = 12 in the picture.
    const decoded::Row row = {steps_.row + passRow_ * steps_.rowStep, steps_.column, steps_.columnStep,
                              header_.interlaced ? static_cast<int>(pass_) + 1 : 0,
                              {wide_.data(), 4 * static_cast<std::size_t>(passWidth_)}};
    // The unfiltered row becomes the one above the next. This has to come before start_pass, which
    // clears up_; swapped afterwards, the old row would take the place of the zeros.
    std::swap(row_, up_);
    if (++passRow_ == passRows_ && !start_pass(pass_ + 1)) {
        stage_ = Stage::LastRowGiven;
    }
    return row;
}

// The samples of the unfiltered row, widened into wide_: one loop for each form, with what it
// needs of the reader in locals, which no store to the samples can change.
void Reading::widen(const std::uint8_t* row)
{
    std::uint16_t* const out = wide_.data();
    const auto count = static_cast<std::size_t>(passWidth_);
    const int depth = header_.bitDepth;
    const bool keyed = keyed_;
    const std::array<std::uint16_t, 3> key = key_;
    switch (header_.colourType) {
    case ColourType::Palette:
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t bit = k * static_cast<std::size_t>(depth);
            // Pixels are packed from the highest bit down. At 2 bits, pixel 5 begins at bit 10, so
            // byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3. At 8 bits the shift is
            // 0.
            const auto index = static_cast<std::size_t>(row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) &
                               ((std::size_t{1} << depth) - 1);
            std::copy_n(palette_[index].data(), 4, out + 4 * k);
        }
        return;
    case ColourType::Grey:
        for (std::size_t k = 0; k < count; ++k) {
            unsigned sample = 0;
            std::uint16_t grey = 0;
            if (depth == 16) {
                sample = big16(row + 2 * k);
                grey = static_cast<std::uint16_t>(sample);
            } else {
                // 1, 2 and 4 bits repeated to 8 (times 255, 85 or 17), then 8 to 16.
                const std::size_t bit = k * static_cast<std::size_t>(depth);
                const auto mask = static_cast<unsigned>((1 << depth) - 1);
                sample = static_cast<unsigned>(row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & mask;
                // At 2 bits the mask is 3, and a sample of 2 becomes 2 * 85 * 257 = 43690. At 8
                // bits the first factor is 1. The largest sample reaches 65535 at each depth.
                grey = static_cast<std::uint16_t>(sample * (255 / mask) * 257);
            }
            out[4 * k] = out[4 * k + 1] = out[4 * k + 2] = grey;
            out[4 * k + 3] = keyed && sample == key[0] ? 0 : decoded::kOpaque;
        }
        return;
    case ColourType::GreyAlpha:
        for (std::size_t k = 0; k < count; ++k) {
            const bool wide = depth == 16;
            const std::uint16_t grey = wide ? big16(row + 4 * k) : decoded::wide8(row[2 * k]);
            out[4 * k] = out[4 * k + 1] = out[4 * k + 2] = grey;
            out[4 * k + 3] = wide ? big16(row + 4 * k + 2) : decoded::wide8(row[2 * k + 1]);
        }
        return;
    case ColourType::Rgb:
        if (depth == 8) {
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint8_t* at = row + 3 * k;
                out[4 * k] = decoded::wide8(at[0]);
                out[4 * k + 1] = decoded::wide8(at[1]);
                out[4 * k + 2] = decoded::wide8(at[2]);
                // The stored bytes are compared, not the widened samples, because key_ holds the
                // values as tRNS gave them.
                out[4 * k + 3] = keyed && at[0] == key[0] && at[1] == key[1] && at[2] == key[2] ? 0 : decoded::kOpaque;
            }
            return;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* at = row + 6 * k;
            const std::array<std::uint16_t, 3> rgb = {big16(at), big16(at + 2), big16(at + 4)};
            std::copy_n(rgb.data(), 3, out + 4 * k);
            out[4 * k + 3] = keyed && rgb == key ? 0 : decoded::kOpaque;
        }
        return;
    case ColourType::Rgba:
        if (depth == 8) {
            for (std::size_t k = 0; k < 4 * count; ++k) {
                out[k] = decoded::wide8(row[k]);
            }
            return;
        }
        for (std::size_t k = 0; k < 4 * count; ++k) {
            out[k] = big16(row + 2 * k);
        }
        return;
    }
}

// The stream to its end and its checksum, then the chunks to IEND.
void Reading::finish()
{
    std::array<std::uint8_t, 4096> rest;  // image data past the last row, which nothing needs
    // Filled only means that `rest` is full again, so it goes on until the stream ends. Reaching
    // StreamEnd is also what has the Adler-32 checked.
    for (;;) {
        const InflateResult got = inflater_.inflate(rest);
        if (got.inflated == Inflated::StreamEnd) {
            break;
        }
        if (got.inflated != Inflated::Filled) {
            end(got.inflated == Inflated::InputEnded ? idatFault_.value_or(decoded::Outcome::Corrupt)
                                                     : decoded::Outcome::Corrupt);
            return;
        }
    }
    // next_run may have met a cut or a wrong CRC although the compressed stream itself ended
    // right. That fault still decides the outcome.
    if (idatFault_) {
        end(*idatFault_);
        return;
    }
    // Without a header in afterIdat_ the file still stands inside the last IDAT chunk, whose
    // remaining data and CRC are taken here. With one, next_run has checked that CRC already.
    if (!afterIdat_) {
        if (const Got got = skip_chunk(idatLeft_); got != Got::Right) {
            end(got);
            return;
        }
    }
    walk_to_iend(afterIdat_);
}

void Reading::walk_to_iend(std::optional<Chunk> pending)
{
    for (;;) {
        Chunk chunk;
        if (pending) {
            // The header next_run read ahead is used once, in place of reading one. crc_ still
            // belongs to it, as nothing has been read since.
            chunk = *std::exchange(pending, std::nullopt);
        } else if (const Got got = read_chunk_header(chunk); got != Got::Right) {
            end(got);
            return;
        }
        const bool known = chunk.type == kIHDR || chunk.type == kPLTE || chunk.type == kIDAT || chunk.type == kIEND;
        if (is_critical(chunk.type) && !known) {
            end(decoded::Outcome::Unsupported);
            return;
        }
        // IHDR and PLTE may not follow the image data, and IEND carries no data. Further IDAT
        // chunks are let through and skipped, with their CRC checked.
        if (chunk.type == kIHDR || chunk.type == kPLTE || (chunk.type == kIEND && chunk.length != 0)) {
            end(decoded::Outcome::Corrupt);
            return;
        }
        const Got got = skip_chunk(chunk.length);
        // A wrong CRC matters only in a critical chunk, while a cut matters in any.
        if (got == Got::Cut || (got == Got::Wrong && is_critical(chunk.type))) {
            end(got);
            return;
        }
        if (chunk.type == kIEND) {
            end(decoded::Outcome::Complete);
            return;
        }
    }
}

// The image data of IDAT after IDAT, each chunk's CRC checked once its data is taken.
std::span<const std::uint8_t> Reading::next_run()
{
    // A loop, because an IDAT chunk may be empty: its CRC is checked and the next header read
    // until there is data or an end. An empty run would tell the inflater that the input is over.
    while (idatLeft_ == 0) {
        // Once the data has ended, further calls must not touch the file: skip_chunk(0) would take
        // four bytes of the following chunk for a CRC.
        if (afterIdat_ || idatFault_) {
            return {};
        }
        Chunk chunk;
        Got got = skip_chunk(0);
        if (got == Got::Right) {
            got = read_chunk_header(chunk);
        }
        if (got != Got::Right) {
            idatFault_ = got == Got::Cut ? decoded::Outcome::CutShort : decoded::Outcome::Corrupt;
            return {};
        }
        if (chunk.type != kIDAT) {
            afterIdat_ = chunk;
            return {};
        }
        idatLeft_ = chunk.length;
    }
    if (!file_.hold(1)) {
        idatFault_ = decoded::Outcome::CutShort;
        return {};
    }
    // The run stops at the end of the chunk or of what is at hand, whichever comes first. It is
    // handed out before the chunk's CRC can be compared, so rows may already have been given from
    // a chunk that then proves wrong.
    const std::string_view run = file_.ahead().substr(0, idatLeft_);
    crc_ = checksum::crc32(run, crc_);
    file_.skip(run.size());
    idatLeft_ -= static_cast<std::uint32_t>(run.size());
    return {reinterpret_cast<const std::uint8_t*>(run.data()), run.size()};
}

}  // namespace

// The header is not parsed here but by read_header, or by the first next_row if that was not
// called. `in` must outlive the reader.
std::unique_ptr<PngReader> make_reader(std::streambuf& in)
{
    return std::make_unique<Reading>(in);
}

}  // namespace png
