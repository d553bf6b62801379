// The end check on files that ImageMagick writes at test time (JPEG baseline and progressive, PNG,
// an animated GIF, WebP, AVIF and HEIC through their own encoders): each is whole, each of its
// prefixes is cut short once it is long enough to be recognised; and on files changed here in one
// way each: an EXIF thumbnail's end marker, restart markers, fill bytes, data after the end,
// ISOBMFF's large and open-ended box sizes, and structures that break their format.
#include "format/file_end.h"

#include "tool_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace format {
namespace {

FileEnd check(const std::string& file)
{
    std::stringbuf in(file);
    return find_end(in);
}

// Names in the order of the enumerations, so that a failure reads as words.
const char* name_of(Format format)
{
    // A value inserted in the enumeration needs its name at the same place here. at() throws for a
    // value without a name, where plain indexing would read past the array.
    constexpr std::array<const char*, 7> kNames = {"NotRecognised", "Jpeg", "Png", "Gif", "WebP", "Avif", "Heif"};
    return kNames.at(static_cast<std::size_t>(format));
}

const char* name_of(Ending ending)
{
    constexpr std::array<const char*, 3> kNames = {"Whole", "CutShort", "Malformed"};
    return kNames.at(static_cast<std::size_t>(ending));
}

std::string be32(std::uint32_t value)
{
    // Most significant byte first, as PNG and ISOBMFF store sizes. The braces make a string of
    // exactly four characters, so zero bytes are kept: 48 gives 00 00 00 30 in hex.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string box(const std::string& type, const std::string& payload)
{
    // A box's size counts its own 8 bytes of size and type, so 40 bytes of payload give 48. This
    // holds only for a type of four characters.
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// A small HEIF structure by hand: ftyp, a meta box whose iloc names `extent` bytes from `offset`
// of the file, and mdat.
std::string isobmff(const std::string& brand, std::uint32_t offset, std::uint32_t extent, std::string mdat)
{
    // ftyp takes 8 + 16 = 24 bytes, the offset at which cases() cuts and splices these files.
    const std::string ftyp = box("ftyp", brand + be32(0) + brand + "mif1");
    // iloc version 0: offset and length 4 bytes each, no base offset; one item of one extent.
    const std::string iloc = box("iloc", std::string("\0\0\0\0\x44\x00", 6) + std::string("\0\1\0\1\0\0\0\1", 8) +
                                             be32(offset) + be32(extent));
    // Four bytes of version and flags come before the child boxes. The box takes 74 bytes whatever
    // the offset and extent are.
    const std::string meta = box("meta", std::string(4, '\0') + box("hdlr", std::string(24, '\0')) + iloc);
    return ftyp + meta + box("mdat", std::move(mdat));
}

struct Written {
    const char* name;
    std::vector<std::string> arguments;  // of convert, before the file it writes
    Format format;
};

TEST(FileEnd, EveryPrefixOfARealFileIsCutShort)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    testing_support::ToolFolder folder;
    // "logo:" is a picture built into ImageMagick, so no input file is needed. Size matters here:
    // the loop below checks each prefix from its start, and the work grows with the square of the
    // file's length.
    const std::vector<std::string> small = {"logo:", "-resize", "64x48"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = small;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<Written> files = {
        {"bild.jpg", small, Format::Jpeg},
        {"progressiv.jpg", with({"-interlace", "JPEG"}), Format::Jpeg},
        {"bild.png", small, Format::Png},
        {"bewegt.gif", {"-delay", "10", "logo:", "-resize", "40x30", "rose:", "-resize", "40x30", "-loop", "0"},
         Format::Gif},
        {"bild.webp", small, Format::WebP},
        {"bild.avif", small, Format::Avif},
        {"bild.heic", small, Format::Heif},
    };
    for (const Written& w : files) {
        SCOPED_TRACE(w.name);
        // convert picks the encoder from the suffix of the output name, which has to be the last
        // argument.
        std::vector<std::string> arguments = w.arguments;
        arguments.push_back(w.name);
        const testing_support::ToolRun made = folder.run("", {.command = {"convert"}, .arguments = arguments});
        ASSERT_EQ(made.status, 0) << made.errors;
        const std::string file = folder.read(w.name);
        ASSERT_GT(file.size(), 100U);
        const FileEnd whole = check(file);
        // Compares the names by content; EXPECT_EQ would compare the pointers.
        EXPECT_STREQ(name_of(whole.format), name_of(w.format));
        EXPECT_STREQ(name_of(whole.ending), "Whole");
        // 0xFF also starts a JPEG marker, so the end must be found from the file's structure and
        // not from its last bytes.
        EXPECT_STREQ(name_of(check(file + std::string(3000, '\xFF')).ending), "Whole") << "with bytes after its end";
        bool recognised = false;
        for (std::size_t length = 0; length < file.size(); ++length) {
            const FileEnd cut = check(file.substr(0, length));
            // The shortest prefixes do not show their format yet. Once one does, each longer
            // prefix must too, and none may count as whole, even with a single byte missing.
            if (cut.format == Format::NotRecognised) {
                ASSERT_FALSE(recognised) << "a longer prefix was recognised: " << length;
                continue;
            }
            recognised = true;
            ASSERT_STREQ(name_of(cut.format), name_of(w.format)) << length;
            ASSERT_STREQ(name_of(cut.ending), "CutShort") << length;
        }
        // Without this, a loop in which no prefix was ever recognised would pass.
        EXPECT_TRUE(recognised);
    }
}

struct Case {
    const char* what;
    std::string file;
    Format format;
    Ending ending;
};

std::vector<Case> cases()
{
    const std::string soi = "\xFF\xD8";
    const std::string eoi = "\xFF\xD9";
    const auto segment = [](char marker, const std::string& payload) {
        // The length counts its own two bytes but not the marker: the 14 bytes of app0's payload
        // give 16, written 00 10.
        const auto length = static_cast<std::uint32_t>(payload.size() + 2);
        return std::string{'\xFF', marker, static_cast<char>(length >> 8), static_cast<char>(length)} + payload;
    };
    const std::string app0 = segment('\xE0', std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    // An EXIF block holding a thumbnail, a JPEG with its own end marker.
    const std::string exif = segment('\xE1', std::string("Exif\0\0", 6) + soi + std::string("\xFF\xDB\x00\x03x", 5) + eoi + "tail");
    const std::string sos = segment('\xDA', std::string("\1\1\0\0\x3F\0", 6));
    // Within a scan FF 00 is a data byte of FF, and FF D0 and FF D7 are restart markers; none of
    // them ends the scan. The length is passed because the zero byte would otherwise end the
    // string.
    const std::string scan = std::string("\x12\x34\xFF\x00\x56\xFF\xD0\x78\xFF\xD7\x9A", 11);
    const std::string png = "\x89PNG\r\n\x1A\n";
    // The length counts the data alone, without type and checksum. The checksum is the text
    // "CRC!", not a computed one, so the Whole expected for the PNG with IEND relies on checksums
    // not being verified.
    const auto chunk = [](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
    };
    const std::string ihdr = chunk("IHDR", std::string(13, '\1'));
    // Signature and a screen descriptor of 1 x 1 whose flags are 0, so no colour table follows.
    const std::string gif = std::string("GIF89a\1\0\1\0\0\0\0", 13);
    // A 10-byte image descriptor, the code size 2, one data block of 2 bytes and the empty block
    // that ends the data.
    const std::string image = std::string("\x2C\0\0\0\0\1\0\1\0\0\2\2\x4C\x01\0", 15);
    // The RIFF size is little-endian and leaves out the first 8 bytes: 16 covers "WEBP", "VP8L", a
    // 4-byte size and 4 data bytes, so the file has 24.
    const std::string riff = "RIFF" + std::string("\x10\0\0\0", 4) + "WEBPVP8L" + std::string("\4\0\0\0abcd", 8);
    const std::string mdat(40, 'x');
    // Built with offset and extent 0 to measure the layout; both fields have a fixed width, so the
    // real values move nothing.
    const std::string avif = isobmff("avif", 0, 0, mdat);
    // 24 + 74 + 8 = 106, the first payload byte of mdat. An extent of 40 ends at 146, the file's
    // size; 41 reaches one byte past it.
    const auto at_mdat = static_cast<std::uint32_t>(avif.size() - mdat.size());
    // A size of 1 says that a 64-bit size follows the type: 0x18 = 24, for 16 bytes of header and
    // 8 of data.
    const std::string large = std::string("\0\0\0\1mdat", 8) + std::string("\0\0\0\0\0\0\0\x18", 8) + "12345678";
    // 146 + 16 = 162, so the 8 data bytes end at 170; with the box cut to 23 bytes the file ends
    // at 169.
    const auto inLarge = static_cast<std::uint32_t>(avif.size() + 16);
    // Cut right before mdat, at byte 98, an AVIF consists of complete boxes, and only the extent
    // in iloc tells that data is missing. With the item's data present, stray bytes or a broken
    // second meta box at the end leave the file whole. A box size of 0 means that the box runs to
    // the file's end. Files of no recognised format are expected as Whole, so that a bitmap or an
    // empty file is not reported as cut.
    return {
        {"a JPEG whose EXIF thumbnail ends before it", soi + app0 + exif + sos + scan + eoi, Format::Jpeg,
         Ending::Whole},
        {"a JPEG cut after its thumbnail's end marker", soi + app0 + exif + sos + scan, Format::Jpeg,
         Ending::CutShort},
        {"a JPEG with fill bytes and stray bytes before markers",
         soi + "\xFF\xFF" + app0 + "junk" + sos + scan + "\xFF\xFF\xFF\xD9", Format::Jpeg, Ending::Whole},
        {"a JPEG with a standalone restart marker outside a scan", soi + "\xFF\xD3" + sos + scan + eoi, Format::Jpeg,
         Ending::Whole},
        {"a JPEG with a second SOI", soi + app0 + soi + eoi, Format::Jpeg, Ending::Malformed},
        {"a JPEG segment of length 1", soi + std::string("\xFF\xE0\x00\x01", 4) + eoi, Format::Jpeg,
         Ending::Malformed},
        {"a PNG ends at IEND", png + ihdr + chunk("IDAT", "zz") + chunk("IEND", ""), Format::Png, Ending::Whole},
        {"a PNG without IEND", png + ihdr + chunk("IDAT", "zz"), Format::Png, Ending::CutShort},
        {"a PNG chunk longer than the format allows", png + ihdr + std::string("\x80\0\0\0IDAT", 8), Format::Png, Ending::Malformed},
        {"a PNG chunk whose type is not four letters", png + ihdr + chunk("ID4T", "") + chunk("IEND", ""),
         Format::Png, Ending::Malformed},
        {"a GIF with its trailer", gif + image + ";", Format::Gif, Ending::Whole},
        {"a GIF without its trailer", gif + image, Format::Gif, Ending::CutShort},
        {"a GIF block that is none", gif + image + "\x99;", Format::Gif, Ending::Malformed},
        {"a WebP as long as its RIFF size", riff, Format::WebP, Ending::Whole},
        {"a WebP shorter", riff.substr(0, riff.size() - 1), Format::WebP, Ending::CutShort},
        {"a WebP whose RIFF size is too small", "RIFF" + std::string("\x08\0\0\0", 4) + "WEBPVP8L", Format::WebP,
         Ending::Malformed},
        {"an AVIF whose item lies in mdat", isobmff("avif", at_mdat, 40, mdat), Format::Avif, Ending::Whole},
        {"an AVIF whose item reaches past the file", isobmff("avif", at_mdat, 41, mdat), Format::Avif,
         Ending::CutShort},
        {"an AVIF cut at the box before mdat, as its item says",
         isobmff("avif", at_mdat, 40, mdat).substr(0, at_mdat - 8), Format::Avif, Ending::CutShort},
        {"an AVIF cut at the box before meta", avif.substr(0, 24), Format::Avif, Ending::CutShort},
        {"an AVIF with bytes after its last box", isobmff("avif", at_mdat, 40, mdat) + "\1\2\3\4\5\6\7\x08\x09",
         Format::Avif, Ending::Whole},
        {"a HEIC whose last box reaches the file's end", isobmff("heic", 0, 0, "") + std::string("\0\0\0\0mdat", 8) +
                                                              "any length",
         Format::Heif, Ending::Whole},
        {"a second meta box, broken, after the file's own", avif + box("meta", "\1"), Format::Avif, Ending::Whole},
        {"a box with a 64-bit size", avif + large, Format::Avif, Ending::Whole},
        {"an item in a box with a 64-bit size, cut", isobmff("avif", inLarge, 8, mdat) + large.substr(0, 23),
         Format::Avif, Ending::CutShort},
        {"the same box whole", isobmff("avif", inLarge, 8, mdat) + large, Format::Avif, Ending::Whole},
        {"a box smaller than its header before meta", avif.substr(0, 24) + std::string("\0\0\0\4free", 8) +
                                                          avif.substr(24),
         Format::Avif, Ending::Malformed},
        {"a box in meta larger than meta", avif.substr(0, 24 + 8 + 4) + "\xFF" + avif.substr(24 + 8 + 5),
         Format::Avif, Ending::Malformed},
        {"an ftyp of other brands", box("ftyp", "isom" + be32(0) + "isomiso2") + box("mdat", ""),
         Format::NotRecognised, Ending::Whole},
        {"a bitmap", "BM" + std::string(60, '\0'), Format::NotRecognised, Ending::Whole},
        {"an empty file", "", Format::NotRecognised, Ending::Whole},
        {"SOI alone", soi, Format::NotRecognised, Ending::Whole},
    };
}

TEST(FileEnd, FilesChangedInOneWay)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const FileEnd end = check(c.file);
        // The format is checked for damaged files as well: CutShort and Malformed still have to
        // name the format that was recognised.
        EXPECT_STREQ(name_of(end.format), name_of(c.format));
        EXPECT_STREQ(name_of(end.ending), name_of(c.ending));
    }
}

}  // namespace
}  // namespace format
