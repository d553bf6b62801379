#include "format/file_end.h"

#include "blocks/blocks.h"
#include "png/png_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace format {
namespace {

std::uint64_t big_endian(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (const char byte : bytes) {
        value = value << 8 | static_cast<unsigned char>(byte);
    }
    return value;
}

std::uint32_t little32(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t k = 4; k-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[k]);
    }
    return value;
}

// The file from the front, in the blocks of a source.
class Walk {
public:
    explicit Walk(std::streambuf& in) : file_(in) {}

    // The first `count` bytes ahead without taking them, fewer where the file is shorter.
    std::string_view peek(std::size_t count)
    {
        file_.hold(count);
        return file_.ahead().substr(0, count);
    }

    // The next `count` bytes, at most a block's; nothing when the file ends first. They hold until
    // the next call.
    std::optional<std::string_view> take(std::size_t count)
    {
        if (!file_.hold(count)) {
            return std::nullopt;
        }
        const std::string_view bytes = file_.ahead().substr(0, count);
        file_.skip(count);
        return bytes;
    }

    int byte()
    {
        const auto bytes = take(1);
        return bytes ? static_cast<unsigned char>((*bytes)[0]) : -1;
    }

    // Past the next `count` bytes; false when the file ends first.
    bool skip(std::uint64_t count)
    {
        while (count > 0) {
            if (!file_.hold(1)) {
                return false;
            }
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(count, file_.ahead().size()));
            file_.skip(run);
            count -= run;
        }
        return true;
    }

    bool at_end() { return !file_.hold(1); }

    // Past the next 0xFF byte; false when the file ends first.
    bool past_ff()
    {
        while (file_.hold(1)) {
            const std::string_view ahead = file_.ahead();
            const void* found = std::memchr(ahead.data(), 0xFF, ahead.size());
            if (found != nullptr) {
                file_.skip(static_cast<std::size_t>(static_cast<const char*>(found) - ahead.data()) + 1);
                return true;
            }
            file_.skip(ahead.size());
        }
        return false;
    }

    [[nodiscard]] std::int64_t position() const { return file_.position(); }

private:
    blocks::Source file_;
};

// The next marker's code after 0xFF and any fill bytes 0xFF; -1 at the file's end. Bytes that are
// no marker are passed over, as libjpeg passes them, and with them 0xFF 0x00: so the entropy-coded
// data after a scan's header, with its stuffed bytes, is passed over up to the marker that ends
// it, and restart markers stand alone.
int next_marker(Walk& file)
{
    for (;;) {
        if (!file.past_ff()) {
            return -1;
        }
        int code = file.byte();
        while (code == 0xFF) {
            code = file.byte();
        }
        if (code != 0) {
            return code;
        }
    }
}

// From SOI to the first EOI outside a segment: each segment skipped by its length, so that an
// EXIF thumbnail's own markers are never seen.
Ending jpeg(Walk& file)
{
    file.skip(2);
    int marker = next_marker(file);
    for (;;) {
        if (marker < 0) {
            return Ending::CutShort;
        }
        if (marker == 0xD9) {
            return Ending::Whole;
        }
        if (marker == 0xD8) {
            return Ending::Malformed;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            marker = next_marker(file);
            continue;
        }
        const auto length = file.take(2);
        if (!length) {
            return Ending::CutShort;
        }
        const std::uint64_t size = big_endian(*length);
        if (size < 2) {
            return Ending::Malformed;
        }
        if (!file.skip(size - 2)) {
            return Ending::CutShort;
        }
        marker = next_marker(file);
    }
}

bool is_chunk_type(std::string_view type)
{
    return std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

Ending png(Walk& file)
{
    file.skip(png::kSignature.size());
    for (;;) {
        const auto header = file.take(8);
        if (!header) {
            return Ending::CutShort;
        }
        const std::uint64_t length = big_endian(header->substr(0, 4));
        const bool end = header->substr(4) == "IEND";
        if (length > 0x7FFFFFFF || !is_chunk_type(header->substr(4))) {
            return Ending::Malformed;
        }
        if (!file.skip(length + 4)) {
            return Ending::CutShort;
        }
        if (end) {
            return Ending::Whole;
        }
    }
}

// Data sub-blocks to the empty one that ends them.
bool gif_sub_blocks(Walk& file)
{
    for (;;) {
        const int size = file.byte();
        if (size <= 0) {
            return size == 0;
        }
        if (!file.skip(static_cast<std::uint64_t>(size))) {
            return false;
        }
    }
}

Ending gif(Walk& file)
{
    const auto screen = file.take(13);  // the signature and the logical screen descriptor
    if (!screen) {
        return Ending::CutShort;
    }
    const auto table_size = [](int flags) { return (flags & 0x80) != 0 ? std::uint64_t{3} << ((flags & 7) + 1) : 0; };
    if (!file.skip(table_size(static_cast<unsigned char>((*screen)[10])))) {
        return Ending::CutShort;
    }
    for (;;) {
        const int introducer = file.byte();
        if (introducer == 0x3B) {
            return Ending::Whole;
        }
        if (introducer == 0x2C) {
            const auto image = file.take(9);
            if (!image || !file.skip(table_size(static_cast<unsigned char>((*image)[8]))) || file.byte() < 0 ||
                !gif_sub_blocks(file)) {
                return Ending::CutShort;
            }
        } else if (introducer == 0x21) {
            if (file.byte() < 0 || !gif_sub_blocks(file)) {
                return Ending::CutShort;
            }
        } else {
            return introducer < 0 ? Ending::CutShort : Ending::Malformed;
        }
    }
}

// The RIFF chunk's size counts from "WEBP" on: the file holds 8 bytes more than it says.
Ending webp(Walk& file)
{
    const std::uint32_t size = little32(file.take(12)->substr(4, 4));
    if (size < 12) {  // "WEBP" and at least one chunk's header
        return Ending::Malformed;
    }
    return file.skip(std::uint64_t{size} - 4) ? Ending::Whole : Ending::CutShort;
}

// An ISOBMFF box's header: its type, its header's size and the bytes after the header; no
// payload size for a box that reaches the file's end.
struct Box {
    std::array<char, 4> type{};
    std::uint64_t headerSize = 8;
    std::optional<std::uint64_t> payload;
    bool malformed = false;

    [[nodiscard]] bool is(std::string_view name) const { return std::string_view(type.data(), type.size()) == name; }
};

// Reads a box's header of 8 or 16 bytes; nothing when the file ends inside it. `room` bounds a
// box inside another, which cannot reach the file's end.
std::optional<Box> read_box(Walk& file, std::optional<std::uint64_t> room = std::nullopt)
{
    const auto header = file.take(8);
    if (!header) {
        return std::nullopt;
    }
    Box box;
    std::copy_n(header->data() + 4, 4, box.type.begin());
    std::uint64_t size = big_endian(header->substr(0, 4));
    if (size == 1) {
        const auto large = file.take(8);
        if (!large) {
            return std::nullopt;
        }
        size = big_endian(*large);
        box.headerSize = 16;
    }
    if (size == 0) {
        box.malformed = room.has_value();
        return box;
    }
    box.malformed = size < box.headerSize || (room && size > *room);
    box.payload = size - box.headerSize;
    return box;
}

// Big-endian fields of 0, 2, 4 or 8 bytes from a held box, noting a read past its end.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t next(std::size_t size)
    {
        if (size > bytes_.size()) {
            overrun_ = true;
            bytes_ = {};
            return 0;
        }
        const std::uint64_t value = big_endian(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return value;
    }

    [[nodiscard]] bool overrun() const { return overrun_; }

private:
    std::string_view bytes_;
    bool overrun_ = false;
};

// The end of the furthest extent in this file that an iloc box's payload names (by file offsets,
// construction method 0, data reference 0); nothing for a malformed box.
std::optional<std::uint64_t> furthest_extent(std::string_view iloc)
{
    Fields fields(iloc);
    const std::uint64_t version = fields.next(1);
    fields.next(3);
    const std::uint64_t sizes = fields.next(2);
    const auto offsetSize = static_cast<std::size_t>(sizes >> 12);
    const auto lengthSize = static_cast<std::size_t>(sizes >> 8 & 15);
    const auto baseSize = static_cast<std::size_t>(sizes >> 4 & 15);
    const auto indexSize = version >= 1 ? static_cast<std::size_t>(sizes & 15) : 0;
    const auto valid = [](std::size_t size) { return size == 0 || size == 4 || size == 8; };
    if (version > 2 || !valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) || !valid(indexSize)) {
        return std::nullopt;
    }
    const std::size_t idSize = version == 2 ? 4 : 2;
    const std::uint64_t items = fields.next(idSize);
    std::uint64_t furthest = 0;
    constexpr std::uint64_t kQuarter = std::uint64_t{1} << 62;  // three of them add up without overflow
    for (std::uint64_t item = 0; item < items && !fields.overrun(); ++item) {
        fields.next(idSize);
        const std::uint64_t method = version >= 1 ? fields.next(2) & 15 : 0;
        const std::uint64_t reference = fields.next(2);
        const std::uint64_t base = fields.next(baseSize);
        const std::uint64_t extents = fields.next(2);
        for (std::uint64_t extent = 0; extent < extents && !fields.overrun(); ++extent) {
            fields.next(indexSize);
            const std::uint64_t offset = fields.next(offsetSize);
            const std::uint64_t length = fields.next(lengthSize);
            if (method == 0 && reference == 0) {
                if (base >= kQuarter || offset >= kQuarter || length >= kQuarter) {
                    return std::nullopt;
                }
                furthest = std::max(furthest, base + offset + length);
            }
        }
    }
    if (fields.overrun()) {
        return std::nullopt;
    }
    return furthest;
}

// The largest iloc box read whole; a larger one is passed over unread.
constexpr std::uint64_t kLargestIloc = blocks::kBlockSize;

// A meta box's payload, its boxes walked: the furthest extent its iloc names (0 without one), or
// the ending that stopped the walk.
struct Meta {
    std::uint64_t furthest = 0;
    std::optional<Ending> stopped;
};

Meta read_meta(Walk& file, std::uint64_t payload)
{
    constexpr std::uint64_t kFullBoxHeader = 4;  // version and flags
    if (payload < kFullBoxHeader) {
        return {0, Ending::Malformed};
    }
    if (!file.skip(kFullBoxHeader)) {
        return {0, Ending::CutShort};
    }
    Meta meta;
    for (std::uint64_t left = payload - kFullBoxHeader; left > 0;) {
        const std::optional<Box> box = read_box(file, left);
        if (!box) {
            return {0, Ending::CutShort};
        }
        if (box->malformed) {
            return {0, Ending::Malformed};
        }
        left -= box->headerSize + *box->payload;
        if (box->is("iloc") && *box->payload <= kLargestIloc) {
            const auto iloc = file.take(static_cast<std::size_t>(*box->payload));
            if (!iloc) {
                return {0, Ending::CutShort};
            }
            const std::optional<std::uint64_t> furthest = furthest_extent(*iloc);
            if (!furthest) {
                return {0, Ending::Malformed};
            }
            meta.furthest = std::max(meta.furthest, *furthest);
        } else if (!file.skip(*box->payload)) {
            return {0, Ending::CutShort};
        }
    }
    return meta;
}

// The top-level boxes, each skipped by its size, to the file's end. The file is whole when it holds
// a meta box and every extent its iloc names: a box after them that breaks off or is no box at
// all (bytes appended to the file) takes nothing from the picture.
Ending isobmff(Walk& file)
{
    bool metaRead = false;
    std::uint64_t furthest = 0;
    while (!file.at_end()) {
        const std::optional<Box> box = read_box(file);
        if (!box) {
            break;
        }
        if (box->malformed) {
            if (!metaRead) {
                return Ending::Malformed;
            }
            break;
        }
        if (!box->payload) {
            break;
        }
        if (box->is("meta") && !metaRead) {  // the file's one meta box; another is passed over
            const Meta meta = read_meta(file, *box->payload);
            if (meta.stopped) {
                return *meta.stopped;
            }
            metaRead = true;
            furthest = std::max(furthest, meta.furthest);
        } else if (!file.skip(*box->payload)) {
            break;
        }
    }
    file.skip(UINT64_MAX);
    return metaRead && furthest <= static_cast<std::uint64_t>(file.position()) ? Ending::Whole : Ending::CutShort;
}

// The format an ISOBMFF ftyp box names by its major and compatible brands, AVIF before HEIF.
Format isobmff_format(std::string_view start)
{
    if (start.size() < 16 || start.substr(4, 4) != "ftyp") {
        return Format::NotRecognised;
    }
    const std::uint64_t size = big_endian(start.substr(0, 4));
    if (size < 16 || size > start.size()) {
        return Format::NotRecognised;
    }
    const auto has = [&](std::initializer_list<std::string_view> brands) {
        for (std::size_t at = 8; at + 4 <= size; at += at == 8 ? 8 : 4) {  // past the minor version
            if (std::find(brands.begin(), brands.end(), start.substr(at, 4)) != brands.end()) {
                return true;
            }
        }
        return false;
    };
    if (has({"avif", "avis"})) {
        return Format::Avif;
    }
    if (has({"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})) {
        return Format::Heif;
    }
    return Format::NotRecognised;
}

// An ftyp box of up to this many bytes is read to tell AVIF from HEIF: room for 60 brands.
constexpr std::size_t kLargestFtyp = 256;

}  // namespace

FileEnd find_end(std::streambuf& in)
{
    Walk file(in);
    const std::string_view start = file.peek(kLargestFtyp);
    if (start.starts_with("\xFF\xD8\xFF")) {
        return {Format::Jpeg, jpeg(file)};
    }
    if (start.starts_with(png::kSignature)) {
        return {Format::Png, png(file)};
    }
    if (start.starts_with("GIF87a") || start.starts_with("GIF89a")) {
        return {Format::Gif, gif(file)};
    }
    if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP") {
        return {Format::WebP, webp(file)};
    }
    if (const Format format = isobmff_format(start); format != Format::NotRecognised) {
        return {format, isobmff(file)};
    }
    return {};
}

}  // namespace format
