// The bitmap decoder on the BMP Suite (BMP2S65_BMPSUITE): every good and questionable file against
// the format's own rules in Python (tests/bitmap/bmp_reference.py) and against ImageMagick, where
// ImageMagick reads the file by those rules; the bad files without a crash; every prefix of a file
// cut short. And on bitmaps written here, one header field or code each, with their pixels worked
// out by hand.
#include "bitmap/bitmap_decoder.h"

#include "gathered_rows.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bitmap {
namespace {

using decoded::Outcome;
using testing_support::outcome_name;

// Runs the decoder over a whole file held in memory and collects what it delivers. The stream
// buffer is declared before the decoder and so is destroyed after it.
testing_support::Gathered decode(const std::string& file)
{
    std::stringbuf in(file);
    const auto decoder = make_decoder(in);
    return testing_support::gather(*decoder);
}

// ImageMagick's samples and ours are the same, but for the colour under a transparent pixel.
testing::AssertionResult same_pixels(const std::vector<std::uint16_t>& ours, const std::vector<std::uint16_t>& theirs)
{
    // The loop below indexes both vectors by the length of ours, so the sizes must agree first.
    // This is also where a file ImageMagick refused shows up, as 0 samples.
    if (ours.size() != theirs.size()) {
        return testing::AssertionFailure() << ours.size() << " samples for " << theirs.size();
    }
    // Four samples make a pixel, red, green, blue and alpha, so `at` is a pixel's red and `at` + 3
    // its alpha.
    for (std::size_t at = 0; at < ours.size(); at += 4) {
        // Alpha has to be 0 on both sides: 0,0,0,0 and 65535,65535,65535,0 count as the same
        // pixel, but with alpha 0 against 1 all four samples are compared and the pixel differs.
        const bool bothClear = ours[at + 3] == 0 && theirs[at + 3] == 0;
        if (!bothClear && !std::equal(ours.begin() + static_cast<std::ptrdiff_t>(at),
                                      ours.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      theirs.begin() + static_cast<std::ptrdiff_t>(at))) {
            return testing::AssertionFailure() << "pixel " << at / 4 << ": " << ours[at] << " " << ours[at + 1] << " "
                                               << ours[at + 2] << " " << ours[at + 3] << " for " << theirs[at] << " "
                                               << theirs[at + 1] << " " << theirs[at + 2] << " " << theirs[at + 3];
        }
    }
    return testing::AssertionSuccess();
}

// The files ImageMagick reads otherwise than the format says, and why.
const std::map<std::string, const char*>& imagemagick_departs()
{
    // The keys are bare file names, while kSamePicture's carry the folder too. A file listed here
    // and not there is checked against the Python reference alone. The reason is shown in the
    // trace when a comparison by way of the other file fails.
    static const std::map<std::string, const char*> files = {
        {"pal2.bmp", "it reads no 2-bit palette"},
        {"pal2color.bmp", "it reads no 2-bit palette"},
        {"pal8oversizepal.bmp", "it refuses a palette longer than the depth reaches"},
        {"pal8os2v2.bmp", "it reads OS/2 2.x's header of 64 bytes otherwise"},
        {"rgba32abf.bmp", "it reads no alpha bit fields after a header of 40 bytes"},
        {"rgb32fakealpha.bmp", "it takes the fourth byte of a 32-bit pixel without bit fields as alpha"},
        {"pal4rletrns.bmp", "it paints the pixels RLE skips opaque"},
        {"pal4rlecut.bmp", "it refuses RLE whose end of bitmap comes before the last row"},
        {"pal8rlecut.bmp", "it refuses RLE whose end of bitmap comes before the last row"},
        {"pal8os2-hs.bmp", "it refuses a header whose sizes do not match the file"},
        {"pal8os2-sz.bmp", "it refuses a header whose sizes do not match the file"},
        {"pal8os2v2-sz.bmp", "it refuses a header whose sizes do not match the file"},
        {"pal8os2v2-40sz.bmp", "it refuses a header whose sizes do not match the file"},
        {"pal8rletrns.bmp", "it paints the pixels RLE skips opaque"},
        {"rgb16-231.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgb16-3103.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgb32-111110.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgb32-7187.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba16-1924.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba16-4444.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba16-5551.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba32-1010102.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba32-61754.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
        {"rgba32-81284.bmp", "it does not repeat the bits of a mask of another width than 5, 6 or 8"},
    };
    return files;
}

// Files of the suite that hold another file's picture in a form ImageMagick misreads: the other
// file, which it reads right, must decode to the same pixels.
const std::map<std::string, std::string> kSamePicture = {
    {"q/pal8os2v2.bmp", "g/pal8.bmp"},
    {"q/pal8oversizepal.bmp", "g/pal8.bmp"},
    {"q/rgba32abf.bmp", "q/rgba32-1.bmp"},
    {"q/rgb32fakealpha.bmp", "g/rgb32.bmp"},
    {"q/pal8os2-hs.bmp", "g/pal8.bmp"},
    {"q/pal8os2-sz.bmp", "g/pal8.bmp"},
    {"q/pal8os2v2-sz.bmp", "g/pal8.bmp"},
    {"q/pal8os2v2-40sz.bmp", "g/pal8.bmp"},
};

// Bare names, as in imagemagick_departs. The decoder has to answer these with Unsupported and no
// rows, and they do not count as compared.
const std::set<std::string> kUnsupported = {"pal1huffmsb.bmp", "rgb24jpeg.bmp", "rgb24png.bmp", "rgb24rle24.bmp",
                                            "rgba64.bmp"};

// Finds the suite and runs the two other decoders on its files. Both write to the same out.rgba in
// the work folder, so each result is read back before the next run starts.
class BmpSuite : public testing::Test {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("BMP2S65_BMPSUITE");
        // The null test comes first because a path cannot be made from a null pointer.
        if (folder == nullptr || !std::filesystem::is_directory(folder)) {
            GTEST_SKIP() << "BMP2S65_BMPSUITE does not name the BMP Suite's folder: suite not run";
        }
        // The shell's status is 0 only if both commands are found, since && stops at the first
        // that is missing.
        if (std::system("command -v python3 >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "python3 or ImageMagick's convert is not installed";
        }
        suite_ = folder;
    }

    // A decoding of the file into 16-bit RGBA, high byte first; empty when the tool refuses it.
    std::vector<std::uint16_t> decoded_by(const std::vector<std::string>& command, const std::string& file)
    {
        // The first element of the command is the program, the rest its arguments, among which the
        // input file still has to be placed.
        std::vector<std::string> arguments(command.begin() + 1, command.end());
        // The place of the input differs: convert takes it ahead of the options, as in "convert
        // file -depth 16 ... out.rgba", while python3 needs its script first, as in "python3
        // bmp_reference.py file out.rgba".
        arguments.insert(arguments.begin() + (command.front() == "convert" ? 0 : 1), (suite_ / file).string());
        // Without this, a run that reports success but writes nothing would hand back the picture
        // of the run before.
        std::filesystem::remove(work_.work() / "out.rgba");
        // The empty vector makes the caller's comparison with a decoded picture fail, so a refusal
        // is not passed over in silence.
        if (work_.run("", {.command = {command.front()}, .arguments = arguments}).status != 0) {
            return {};
        }
        return testing_support::samples_of(work_.read("out.rgba"));
    }

    // The picture by the format's own rules. Its samples must equal the decoder's exactly, also
    // under transparent pixels.
    std::vector<std::uint16_t> reference(const std::string& file)
    {
        return decoded_by({"python3", BMP2S65_SOURCE_DIR "/tests/bitmap/bmp_reference.py",
                           (work_.work() / "out.rgba").string()},
                          file);
    }

    // The options ask for 16-bit samples with the high byte first, and the ending .rgba for bare
    // samples without a header, which is the form samples_of is given for the Python output as
    // well.
    std::vector<std::uint16_t> imagemagick(const std::string& file)
    {
        return decoded_by({"convert", "-depth", "16", "-endian", "MSB", (work_.work() / "out.rgba").string()},
                          file);
    }

    // Holds the subfolders g, q and b. It is set only after SetUp's checks have passed, so a
    // skipped test leaves it empty.
    std::filesystem::path suite_;
    testing_support::ToolFolder work_;
};

TEST_F(BmpSuite, GoodAndQuestionableFilesAsTheFormatDefinesThem)
{
    // Counts only the files whose pixels were compared; the unsupported ones leave the loop body
    // before the increment.
    int compared = 0;
    for (const char* kind : {"g", "q"}) {
        for (const auto& entry : std::filesystem::directory_iterator(suite_ / kind)) {
            const std::string name = entry.path().filename().string();
            const std::string file = std::string(kind) + "/" + name;
            SCOPED_TRACE(file);
            const testing_support::Gathered got = decode(testing_support::file_bytes(entry.path()));
            // Asked before the unsupported files are sorted out, so it holds for those too.
            EXPECT_EQ(got.fault, "");
            if (kUnsupported.contains(name)) {
                EXPECT_STREQ(outcome_name(got.outcome), "Unsupported");
                EXPECT_EQ(got.rows, 0);
                continue;
            }
            // A fatal check: the comparisons below need a complete picture, and the first file
            // without one ends the test.
            ASSERT_STREQ(outcome_name(got.outcome), "Complete");
            EXPECT_TRUE(got.each_pixel_once());
            EXPECT_TRUE(got.rgba == reference(file)) << "the Python reference differs";
            // Two lookups decide what ImageMagick is asked. A name not in imagemagick_departs is
            // compared directly. A listed one is compared by way of its partner in kSamePicture,
            // if it has one: for q/pal8os2v2.bmp, ImageMagick reads g/pal8.bmp, and its pixels
            // must be those decoded from the q file.
            if (const auto departs = imagemagick_departs().find(name); departs != imagemagick_departs().end()) {
                SCOPED_TRACE(departs->second);
                if (const auto same = kSamePicture.find(file); same != kSamePicture.end()) {
                    EXPECT_TRUE(same_pixels(got.rgba, imagemagick(same->second))) << "the picture of " << same->second;
                }
            } else {
                EXPECT_TRUE(same_pixels(got.rgba, imagemagick(file)));
            }
            ++compared;
        }
    }
    // Guards against a folder that is there but nearly empty, where the loops would pass without
    // having compared much.
    EXPECT_GE(compared, 60);
}

// Bad files have no reference picture, so the test asks only for an orderly end: some outcome, no
// fault and, if the outcome is Complete, every pixel delivered once.
TEST_F(BmpSuite, BadFilesEndInAnOutcome)
{
    for (const auto& entry : std::filesystem::directory_iterator(suite_ / "b")) {
        SCOPED_TRACE(entry.path().filename().string());
        const testing_support::Gathered got = decode(testing_support::file_bytes(entry.path()));
        EXPECT_EQ(got.fault, "");
        EXPECT_TRUE(got.outcome != Outcome::Complete || got.each_pixel_once());
        // The one bad file whose outcome is fixed: the rows before its end must still be
        // delivered.
        if (entry.path().filename() == "shortfile.bmp") {
            EXPECT_STREQ(outcome_name(got.outcome), "CutShort");
            EXPECT_GT(got.rows, 0);
        }
    }
}

// Each prefix is cut short, and the rows before the cut are the whole file's.
TEST_F(BmpSuite, EveryPrefixIsCutShort)
{
    for (const char* file : {"g/pal4rle.bmp", "q/pal8rletrns.bmp", "g/pal8os2.bmp", "g/rgb16-565.bmp"}) {
        SCOPED_TRACE(file);
        const std::string whole = testing_support::file_bytes(suite_ / file);
        const testing_support::Gathered all = decode(whole);
        ASSERT_EQ(all.outcome, Outcome::Complete);
        // Every length is tried up to 2000, then every thirteenth. The file header, an information
        // header of 124 bytes and 256 palette entries of four bytes come to 14 + 124 + 1024 = 1162
        // bytes, so cuts inside headers and palettes of that size are all met. Length 0 is left
        // out because an empty file is OtherFormat, not CutShort, and the whole file because it is
        // Complete.
        for (std::size_t length = 1; length < whole.size(); length += length < 2000 ? 1 : 13) {
            SCOPED_TRACE(length);
            const testing_support::Gathered got = decode(whole.substr(0, length));
            ASSERT_STREQ(outcome_name(got.outcome), "CutShort");
            // `came` holds a count for each pixel, and pixel `at` has its samples from 4 * `at`
            // on. A pixel may be missing from a prefix, but none may come twice, and one that came
            // must already have its final value.
            for (std::size_t at = 0; at < got.came.size(); ++at) {
                ASSERT_LE(got.came[at], 1);
                if (got.came[at] == 1) {
                    ASSERT_TRUE(std::equal(got.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at),
                                           got.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at + 4),
                                           all.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at)));
                }
            }
        }
    }
}

// The low `bytes` bytes of the value, lowest first, as BMP stores its numbers: le(0x0821, 2) gives
// 21 08. At most 8 bytes can be asked for, as a shift by 64 bits or more is undefined. le(0, 8)
// serves as two empty masks in a row.
std::string le(std::uint64_t value, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k) {
        out.push_back(static_cast<char>(value >> (8 * k)));
    }
    return out;
}

// A bitmap: file header, an information header of `headerSize` bytes (masks at 40 from 52 bytes
// on), then `extra` (masks after a 40-byte header, the palette) and the pixels.
struct Bitmap {
    // The defaults describe one 24-bit pixel, so a test names only what it changes. Designated
    // initialisers must follow the order in which these members are declared, so moving one breaks
    // the tables below.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    // Negative for a picture stored from the top row down.
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    // The number of palette entries; 0 stands for as many as the depth can index, 256 at 8 bits.
    std::uint32_t used = 0;
    // Written straight after the first 40 bytes, so these need a headerSize with room for them;
    // with a 40-byte header the masks belong in `extra`.
    std::vector<std::uint32_t> masks;  // in the header
    std::string extra;
    std::string pixels;
    std::int64_t offset = -1;  // the header's data offset; -1 for where the pixels start

    [[nodiscard]] std::string bytes() const
    {
        const int side = headerSize == 12 ? 2 : 4;  // OS/2 1.x's sides are 16 bits
        // The casts turn a negative height into its two's complement, so -2 is written as FE FF FF
        // FF. With 16-bit sides this part is exactly 12 bytes long, otherwise 16.
        std::string info = le(headerSize, 4) + le(static_cast<std::uint32_t>(width), side) +
                           le(static_cast<std::uint32_t>(height), side) + le(1, 2) + le(bits, 2);
        // These six fields take 24 bytes and bring the 16 written so far to 40. A 12-byte header
        // ends before them.
        if (headerSize > 16) {
            info += le(compression, 4) + le(0, 4) + le(2835, 4) + le(2835, 4) + le(used, 4) + le(0, 4);
        }
        for (const std::uint32_t mask : masks) {
            info += le(mask, 4);
        }
        // Fills a longer header with zeros: at 124 bytes, four masks end at 56 and 68 zero bytes
        // follow. It would also cut off whatever exceeds headerSize, such as masks in a 40-byte
        // header.
        info.resize(headerSize, '\0');
        // 14 is the length of the file header: 2 bytes of signature and three fields of 4. With a
        // 40-byte header and three palette entries, the pixels start at 14 + 40 + 12 = 66.
        const auto start = static_cast<std::uint32_t>(14 + info.size() + extra.size());
        // A given offset changes only what the header says; the pixels stay where they are. That
        // is how a test makes the header point to a wrong place.
        const auto at = offset < 0 ? start : static_cast<std::uint32_t>(offset);
        return "BM" + le(static_cast<std::uint32_t>(start + pixels.size()), 4) + le(0, 4) + le(at, 4) + info + extra +
               pixels;
    }
};

// Takes colours as red, green, blue and writes them the way the file has them, blue first with a
// fourth byte of 0: {10, 20, 30} becomes 1E 14 0A 00. The 3-byte entries of OS/2 1.x are written
// out by their test instead.
std::string palette(std::initializer_list<std::array<int, 3>> colours)
{
    std::string bytes;
    for (const auto& [red, green, blue] : colours) {
        bytes += {static_cast<char>(blue), static_cast<char>(green), static_cast<char>(red), '\0'};
    }
    return bytes;
}

using Pixel = std::array<std::uint16_t, 4>;
// What the decoder has to deliver for a pixel that no RLE code paints.
constexpr Pixel kClear = {0, 0, 0, 0};

// Times 257 repeats the byte in both halves of the 16-bit sample, so 10 becomes 0x0A0A = 2570 and
// 255 becomes exactly 65535.
Pixel opaque(int red, int green, int blue)
{
    return {static_cast<std::uint16_t>(red * 257), static_cast<std::uint16_t>(green * 257),
            static_cast<std::uint16_t>(blue * 257), 65535};
}

// `pixels` holds width times height entries in the order they are seen, although a bitmap of
// positive height stores its bottom row first.
struct Worked {
    const char* what;
    Bitmap bitmap;
    std::vector<Pixel> pixels;  // top row first
};

// The first case, traced: 2 1 paints two pixels of index 1 in the bottom row, ending at column 2;
// 0 2 1 1 moves one right and one up, to column 3; 1 2 paints index 2 there; 0 0 goes to the start
// of the top row; 0 3 0 2 1 0 paints indices 0, 2, 1 and skips a pad byte; 0 1 ends the bitmap.
// Strings with zero bytes are given their length, since a bare literal would end at the first
// zero.
std::vector<Worked> worked()
{
    // Shared by the RLE cases, each of which sets `used` to 3 to match. With `used` left at 0 the
    // header would announce a full palette.
    const std::string three = palette({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    // c0, c1 and c2 are what indices 0, 1 and 2 of `three` decode to, so they change together with
    // it.
    const Pixel c0 = opaque(10, 20, 30);
    const Pixel c1 = opaque(40, 50, 60);
    const Pixel c2 = opaque(70, 80, 90);
    // The colour of an index that has no palette entry. With two entries before the pixels, the
    // indices 0 1 2 3 give two colours and then two black pixels.
    const Pixel black = opaque(0, 0, 0);
    return {
        {"RLE8: a run, a delta to the next row that keeps its column, a run there, a line end, an absolute "
         "run of three with its pad byte, the end of the bitmap",
         {.width = 4, .height = 3, .bits = 8, .compression = 1, .used = 3, .extra = three,
          .pixels = std::string("\2\1\0\2\1\1\1\2\0\0\0\3\0\2\1\0\0\1", 18)},
         {c0, c2, c1, kClear, kClear, kClear, kClear, c2, c1, c1, kClear, kClear}},
        {"RLE8: the end of the bitmap leaves the rows after it transparent",
         {.width = 2, .height = 3, .bits = 8, .compression = 1, .used = 3, .extra = three,
          .pixels = std::string("\2\2\0\1", 4)},
         {kClear, kClear, kClear, kClear, c2, c2}},
        {"RLE4: a run of alternating nibbles, an absolute run of three, a line end",
         {.width = 6, .height = 1, .bits = 4, .compression = 2, .used = 3, .extra = three,
          .pixels = std::string("\3\x12\0\3\x20\x10\0\0", 8)},
         {c1, c2, c1, c2, c0, c1}},
        {"an index past the palette, opaque black",
         {.width = 2, .height = 1, .bits = 8, .used = 1, .extra = palette({{1, 2, 3}}),
          .pixels = std::string("\0\5\0\0", 4)},
         {opaque(1, 2, 3), black}},
        {"a palette of 256 entries by the header, of which two lie before the pixels",
         {.width = 4, .height = 1, .bits = 8, .extra = palette({{1, 2, 3}, {4, 5, 6}}),
          .pixels = std::string("\0\1\2\3", 4)},
         {opaque(1, 2, 3), opaque(4, 5, 6), black, black}},
        {"5-6-5 bit fields: 1 of 5 bits is 8 of 8, 1 of 6 bits 4",
         {.width = 2, .height = 1, .bits = 16, .compression = 3,
          .extra = le(0xF800, 4) + le(0x07E0, 4) + le(0x001F, 4), .pixels = le(0x0821, 2) + le(0xFFFF, 2)},
         {{8 * 257, 4 * 257, 8 * 257, 65535}, {65535, 65535, 65535, 65535}}},
        {"10-bit fields repeat to 16 bits, 2-bit alpha to 8 and then times 257",
         {.headerSize = 124, .width = 1, .height = 1, .bits = 32, .compression = 3,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
          .pixels = le(0x40000000 | 1U << 20 | 0x200U << 10 | 0x3FF, 4)},
         {{64, 32800, 65535, 85 * 257}}},
        {"alpha bit fields in a header of 54 bytes, which holds no alpha mask",
         {.headerSize = 54, .width = 1, .height = 1, .bits = 32, .compression = 6, .masks = {0xFF0000, 0xFF00, 0xFF},
          .pixels = std::string("\3\2\1\x80", 4)},
         {opaque(1, 2, 3)}},
        {"32 bits without bit fields: the fourth byte is no alpha",
         {.width = 1, .height = 1, .bits = 32, .pixels = std::string("\3\2\1\x80", 4)},
         {opaque(1, 2, 3)}},
        {"top-down 24 bits, rows padded to four bytes",
         {.width = 1, .height = -2, .pixels = std::string("\1\2\3\0\4\5\6\0", 8)},
         {opaque(3, 2, 1), opaque(6, 5, 4)}},
        {"OS/2 1.x: 3-byte palette entries, as many as lie before the pixels",
         {.headerSize = 12, .width = 2, .height = 1, .bits = 1, .extra = std::string("\1\2\3\4\5\6", 6),
          .pixels = std::string("\x40\0\0\0", 4)},
         {opaque(3, 2, 1), opaque(6, 5, 4)}},
    };
}

// Bit fields are widened by repeating their bits. In 0x0821 each field is 1: 00001 becomes
// 00001000 = 8 and 000001 becomes 00000100 = 4, then times 257. Ten bits go straight to 16: 1
// becomes 0000000001 000000 = 64, and 0x200 becomes 1000000000 100000 = 32800. The 2-bit alpha 01
// becomes 01010101 = 85, then times 257.
TEST(BitmapDecoder, WorkedPixels)
{
    for (const Worked& w : worked()) {
        SCOPED_TRACE(w.what);
        const testing_support::Gathered got = decode(w.bitmap.bytes());
        ASSERT_STREQ(outcome_name(got.outcome), "Complete");
        // Holds for the RLE cases too: a skipped pixel is still delivered, as a transparent one.
        EXPECT_TRUE(got.each_pixel_once());
        // Laid out as the decoder's output is, four samples a pixel in one run, so that the two
        // vectors can be compared whole.
        std::vector<std::uint16_t> expected;
        for (const Pixel& pixel : w.pixels) {
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        EXPECT_EQ(got.rgba, expected);
    }
}

// Damaged, unsupported, oversized and foreign files must be told apart, and none of them may
// deliver a row.
TEST(BitmapDecoder, HeadersRefused)
{
    struct Case {
        const char* what;
        std::string file;
        Outcome outcome;
    };
    // Four bytes are one whole row of the default bitmap: three for the pixel and one of padding.
    // With them there, a refusal comes from the header and not from missing pixels.
    const std::string pixel(4, '\0');
    // The limits are met from both sides. 32768 by 32768 is 2^30 pixels and passes the size check,
    // so only its missing pixels end it, as CutShort; one column more is TooLarge although its
    // width is far below 2^18. INT32_MIN is refused as a height because its positive counterpart
    // does not fit in 32 bits. The mask 0x0F0F has a gap between its two runs, and 0x10000 is the
    // first bit past a 16-bit pixel. Offset 30 lies before 54, where the headers end.
    const Case cases[] = {
        {"a width of 0", Bitmap{.width = 0, .pixels = pixel}.bytes(), Outcome::Corrupt},
        {"a height of 0", Bitmap{.height = 0, .pixels = pixel}.bytes(), Outcome::Corrupt},
        {"the most negative height", Bitmap{.height = INT32_MIN, .pixels = pixel}.bytes(), Outcome::Corrupt},
        {"RLE8 top-down", Bitmap{.height = -1, .bits = 8, .compression = 1, .pixels = "\0\1"}.bytes(),
         Outcome::Corrupt},
        {"RLE8 at 4 bits", Bitmap{.bits = 4, .compression = 1, .pixels = "\0\1"}.bytes(), Outcome::Corrupt},
        {"3 bits a pixel", Bitmap{.bits = 3, .pixels = pixel}.bytes(), Outcome::Corrupt},
        {"bit fields at 8 bits", Bitmap{.bits = 8, .compression = 3, .extra = std::string(12, '\1'), .pixels = pixel}.bytes(),
         Outcome::Corrupt},
        {"a mask of two runs", Bitmap{.bits = 16, .compression = 3, .extra = le(0x0F0F, 4) + le(0, 8), .pixels = pixel}.bytes(),
         Outcome::Corrupt},
        {"a mask past the pixel's 16 bits",
         Bitmap{.bits = 16, .compression = 3, .extra = le(0x10000, 4) + le(0, 8), .pixels = pixel}.bytes(),
         Outcome::Corrupt},
        {"a data offset inside the header", Bitmap{.pixels = pixel, .offset = 30}.bytes(), Outcome::Corrupt},
        {"a header of 200 bytes", Bitmap{.headerSize = 200, .pixels = pixel}.bytes(), Outcome::Corrupt},
        {"OS/2 2.x's Huffman", Bitmap{.headerSize = 64, .bits = 1, .compression = 3, .pixels = pixel}.bytes(),
         Outcome::Unsupported},
        {"JPEG inside", Bitmap{.bits = 0, .compression = 4, .pixels = "\xFF\xD8"}.bytes(), Outcome::Unsupported},
        {"PNG inside", Bitmap{.bits = 0, .compression = 5, .pixels = "\x89PNG"}.bytes(), Outcome::Unsupported},
        {"CMYK", Bitmap{.bits = 32, .compression = 11, .pixels = pixel}.bytes(), Outcome::Unsupported},
        {"a compression of all bits set", Bitmap{.bits = 16, .compression = 0xFFFFFFFF, .pixels = pixel}.bytes(),
         Outcome::Unsupported},
        {"64 bits a pixel", Bitmap{.bits = 64, .pixels = pixel + pixel}.bytes(), Outcome::Unsupported},
        {"one pixel wider than taken", Bitmap{.width = (1 << 18) + 1, .bits = 1}.bytes(), Outcome::TooLarge},
        {"the tallest picture the format allows", Bitmap{.height = INT32_MAX}.bytes(), Outcome::TooLarge},
        {"one column more than the pixels taken", Bitmap{.width = 32769, .height = 32768, .bits = 1}.bytes(),
         Outcome::TooLarge},
        {"as many pixels as taken, with none in the file", Bitmap{.width = 32768, .height = 32768, .bits = 1}.bytes(),
         Outcome::CutShort},
        {"the signature alone", "BM", Outcome::CutShort},
        {"its first byte", "B", Outcome::CutShort},
        {"no bitmap", "GIF89a", Outcome::OtherFormat},
        {"nothing", "", Outcome::OtherFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing_support::Gathered got = decode(c.file);
        // The names are compared rather than the enum values, so that a failure prints words.
        EXPECT_STREQ(outcome_name(got.outcome), outcome_name(c.outcome));
        EXPECT_EQ(got.rows, 0);
    }
    // The widest picture taken: one row of 2^18 one-bit pixels.
    const testing_support::Gathered widest =
        decode(Bitmap{.width = 1 << 18, .bits = 1, .extra = palette({{0, 0, 0}, {255, 255, 255}}),
                      .pixels = std::string(1 << 15, '\xFF')}
                   .bytes());
    // Shows that the width limit is inclusive: 2^18 is taken, while 2^18 + 1 is refused above. The
    // row is 2^18 / 8 = 2^15 bytes long, a multiple of four, and needs no padding.
    EXPECT_EQ(widest.outcome, Outcome::Complete);
    EXPECT_EQ(widest.rows, 1);
}

}  // namespace
}  // namespace bitmap
