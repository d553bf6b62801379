// The web page's decisions without a browser: what it makes of bitmaps, tables and pictures the
// browser decoded, for every fitting, target, turn, mirror and dither, the working copy it wants,
// every message, the name rules, and when a table is offered.
#include "page/page.h"
#include "page/settings.h"

#include "bmp_builder.h"
#include "same_bytes.h"

#include "conversion/conversion.h"
#include "framing/fit.h"
#include "messages/conversion_texts.h"
#include "messages/preview_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace page {
namespace {

using conversion::Packing;
using framing::Scaling;
using framing::Size;
using framing::Turn;
using testing_support::encode_bmp;
using testing_support::expected_table;
using testing_support::Picture;
using testing_support::same_bytes;
using testing_support::test_pattern;

// Lets a test hand over bytes without a file on disk. The name travels apart from the content, so
// the same bytes can be tried under several names.
File file_of(const std::string& name, const std::string& bytes)
{
    std::istringstream in(bytes);
    return read_file(in, name);
}

// A picture as the browser decodes one: red, green, blue, alpha, top row first.
struct Decoded {
    Size size;
    // Four bytes for each pixel without padding between rows, so the length must be 4 x width x
    // height; make_as_the_worker cuts its strips by that reckoning.
    std::vector<std::uint8_t> rgba;
};

// Swaps the test picture's blue, green, red order into the browser's and makes each pixel opaque,
// so that no background shows through and expected tables can be taken from the same Picture.
Decoded decoded_of(const Picture& picture)
{
    Decoded decoded{{picture.width, picture.height}, {}};
    for (const testing_support::Bgr& pixel : picture.pixels) {
        decoded.rgba.insert(decoded.rgba.end(), {pixel.red, pixel.green, pixel.blue, 255});
    }
    return decoded;
}

// A WebP as its structure goes, whole: the browser's to read.
const std::string kWebP("RIFF\x0c\0\0\0WEBPVP8 \0\0\0\0", 20);

// The steps of the page's worker: the working copy filled unless the decoding holds it, from the
// core's own decoder of the file's bytes, or from the browser's decoding in strips (without one,
// the browser could not read the file); then make.
Result make_as_the_worker(const File& file, Decoding& held, const std::optional<Decoded>& decoded,
                          const Settings& settings, const std::string& bytes = "")
{
    // Without a reader, as for an empty file or one cut short, both branches are passed over and
    // make is called with the decoding as it stands; the reason for the refusal is then make's to
    // word.
    const std::optional<Reader> reader = reader_of(file);
    if (reader == Reader::Core) {
        std::istringstream in(bytes);
        const std::unique_ptr<decoded::Decoder> decoder = decoder_of(file, *in.rdbuf());
        // The header must be read before the size is asked for. When that fails an empty size goes
        // into wanted_copy, which answers with an empty Copy.
        const Copy copy = wanted_copy(settings, decoder->read_header() ? decoder->size() : Size{});
        // Asking holds first is what lets one decoding serve several settings: rows are read again
        // only when the wanted copy differs from the one at hand.
        if (!held.holds(copy) && held.start(copy)) {
            // The call does the work and its result says whether to go on, so the body stays
            // empty.
            while (held.read(*decoder, 1000)) {
            }
        }
    } else if (reader) {
        const Copy copy = wanted_copy(settings, decoded ? decoded->size : Size{});
        // The decoding is tested last, so start is called even when the browser gave nothing. No
        // rows follow then, and make finds a copy that was begun and not filled.
        if (!held.holds(copy) && held.start(copy) && decoded) {
            // In strips of three rows, as the worker hands them over.
            const auto strip = static_cast<std::size_t>(12 * decoded->size.width);
            // A strip is 12 bytes for each column, three rows of four bytes. At width 2 it is 24
            // bytes, so offset 48 is the third strip and begins at row 6. The last strip may hold
            // fewer rows, which the min allows for. An empty picture never enters the loop.
            for (std::size_t at = 0; at < decoded->rgba.size(); at += strip) {
                held.add_rows(static_cast<std::int64_t>(at / strip * 3),
                              std::span(decoded->rgba).subspan(at, std::min(strip, decoded->rgba.size() - at)));
            }
        }
    }
    return make(file, held, settings);
}

// Starts from a new Decoding each time, so the result cannot depend on an earlier call. It passes
// no bytes on: a file whose reader is the core would find an empty stream here and has to go
// through make_read.
Result make_once(const File& file, const std::optional<Decoded>& decoded, const Settings& settings = {})
{
    Decoding held;
    return make_as_the_worker(file, held, decoded, settings);
}

// What the page makes of a file the core reads itself, from its bytes.
Result make_read(const std::string& name, const std::string& bytes, const Settings& settings = {})
{
    Decoding held;
    // The bytes are used twice, first by file_of to judge what the file is, then by the core's
    // decoder to read the pixels. A test of a damaged file therefore damages both in the same way.
    return make_as_the_worker(file_of(name, bytes), held, std::nullopt, settings, bytes);
}

// Takes the settings by value, so the caller's stay as they were: with_fit(Fit::Cover, typed)
// keeps the typed target and leaves typed itself on its own fit.
Settings with_fit(Fit fit, Settings settings = {})
{
    settings.fit = fit;
    return settings;
}

// The tests' own turning and mirroring, written apart from the code under test so that the two can
// disagree. Turns come first and the mirror last; swapped, a quarter turn with a mirror would give
// another picture.
Picture turned(const Picture& picture, int quarters, bool mirrored = false)
{
    Picture out = picture;
    for (int k = 0; k < quarters; ++k) {
        // A quarter turn swaps the sides, so 30 x 20 becomes 20 x 30.
        Picture next{out.height, out.width, {}};
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                // Clockwise: the new pixel at x, y comes from old column y, counted x rows up from
                // the bottom. With 30 x 20, the new top left is the old bottom left (row 19,
                // column 0), and the new top right, x 19, is the old top left.
                next.pixels.push_back(out.pixels[static_cast<std::size_t>((out.height - 1 - x) * out.width + y)]);
            }
        }
        out = next;
    }
    if (mirrored) {
        for (int y = 0; y < out.height; ++y) {
            // Reversing each row in place swaps left and right and leaves the order of the rows
            // alone.
            const auto row = out.pixels.begin() + y * out.width;
            std::reverse(row, row + out.width);
        }
    }
    return out;
}

// The table bmp2s65's own conversion writes for a file, and what s65vorschau makes of it.
struct Bmp2s65 {
    std::string table;
    std::string report;
    std::string said;  // the report and the closing line
    std::string preview;
};

// Gives the expected values for the page's tests by calling the conversion directly, past the
// page's code. The preview is made from the finished table, not from the bitmap, so a fault in the
// table shows in the preview too.
Bmp2s65 bmp2s65(const std::string& file)
{
    const auto stores = std::make_unique<stores::Stores>();
    std::istringstream in(file);
    std::ostringstream table;
    const bitmap::BitmapRead read = conversion::convert(in, table, *stores);
    const std::string report = messages::report(read);
    // Copies the table's text out before the second conversion, which works with the same stores.
    Bmp2s65 run{table.str(), report, report + "\n" + messages::closing_line(read.reading) + "\n", {}};
    std::istringstream back(run.table);
    std::ostringstream preview;
    conversion::preview(back, preview, *stores);
    run.preview = preview.str();
    return run;
}

// The words of a table as bmp2s65 writes it, top row first.
std::vector<int> words_of(const std::string& table)
{
    std::vector<int> words;
    // A word is written as two bytes, high byte first: in "0x12, 0x34" the digits stand at offsets
    // 2 and 8, giving 0x1234. The search goes on at offset 10, past the second byte, or that byte
    // would be taken for the start of the next word. Both bytes must stand on one line with a
    // comma and one space between them.
    for (std::size_t at = table.find("0x"); at != std::string::npos; at = table.find("0x", at + 10)) {
        const auto byte = [&](std::size_t from) { return std::stoi(table.substr(from, 2), nullptr, 16); };
        words.push_back(byte(at + 2) << 8 | byte(at + 8));
    }
    return words;
}

// A refusal must leave nothing behind that could be downloaded: beside the alarm and the exact
// status, the table, the preview and the three offers are checked to be empty or off.
void expect_no_table(const Result& result, const std::string& status)
{
    EXPECT_FALSE(result.made);
    EXPECT_TRUE(result.alarm);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.table, "");
    EXPECT_EQ(result.preview, "");
    EXPECT_FALSE(result.offer.table);
    EXPECT_FALSE(result.offer.copy);
    EXPECT_FALSE(result.offer.preview);
}

// A table offered, with what s65vorschau makes of it as the display's picture and bitmap.
void expect_offered(const Result& result, const std::string& status, const std::string& table)
{
    // Fits results made under the default name, since the two file names are fixed below. The
    // expected preview is worked out anew from the expected table, not taken from the result.
    EXPECT_TRUE(result.made);
    EXPECT_FALSE(result.alarm);
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(same_bytes(result.table, table));
    EXPECT_TRUE(result.offer.table);
    EXPECT_TRUE(result.offer.copy);
    EXPECT_EQ(result.offer.tableName, "S65.h");
    EXPECT_EQ(result.offer.previewName, "S65.vorschau.bmp");
    const auto stores = std::make_unique<stores::Stores>();
    std::istringstream back(table);
    std::ostringstream preview;
    const display::TableRead shown = conversion::preview(back, preview, *stores);
    EXPECT_TRUE(same_bytes(result.preview, preview.str()));
    // A picture without pixels has a table and no bitmap, so the preview's offer follows from
    // whether any bytes came out.
    EXPECT_EQ(result.offer.preview, !preview.str().empty());
    EXPECT_EQ(result.size, (Size{shown.picture.xPixel, shown.picture.yPixel}));
    // The display's picture: the bitmap's rows, bottom row first after 54 bytes, top row first.
    const auto [width, height] = result.size;
    ASSERT_EQ(result.display.size(), static_cast<std::size_t>(4 * width * height));
    // Bitmap rows are padded to a multiple of four bytes: width 5 needs 15 bytes and takes 16,
    // width 4 needs 12 and takes 12.
    const auto row = static_cast<std::size_t>((3 * width + 3) / 4 * 4);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            // Turns the row round, since the bitmap begins with the bottom one. With height 132,
            // the display's row 0 is the bitmap's row 131.
            const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * row + static_cast<std::size_t>(3 * x);
            const std::size_t pixel = 4 * static_cast<std::size_t>(y * width + x);
            // The bitmap stores blue, green, red, so offset 2 is the red that comes first in the
            // display's picture. The other two channels are not compared here; the fourth byte
            // must be opaque.
            ASSERT_EQ(result.display[pixel], static_cast<std::uint8_t>(result.preview[at + 2])) << x << ", " << y;
            ASSERT_EQ(result.display[pixel + 3], 255);
        }
    }
}

// Each bitmap goes through the page and through the conversion on its own, and status, table,
// preview and source must agree. The cases cover how a bitmap may be stored: padding, row order, a
// gap before the pixels, missing or extra bytes, the largest size and no pixels at all.
TEST(PageBitmap, ConvertedAsBmp2s65WithItsReports)
{
    const Picture display = test_pattern(176, 132);
    struct Case {
        const char* name;
        std::string file;
        const char* closing;
    };
    std::vector<Case> cases;
    // Widths 1 to 5 meet each possible padding: 3, 6, 9, 12 and 15 bytes of pixels need 1, 2, 3, 0
    // and 1 more.
    for (int width = 1; width <= 5; ++width) {
        cases.push_back({"breite.bmp", encode_bmp(test_pattern(width, 3)), "fertig "});
    }
    cases.push_back({"display.bmp", encode_bmp(display), "fertig "});
    cases.push_back({"oben.bmp", encode_bmp(display, {.topDown = true}), "fertig "});
    cases.push_back({"versatz.bmp", encode_bmp(display, {.dataOffset = 138}), "fertig "});
    // The whole file has 54 + 528 x 132 = 69750 bytes, so 40000 ends well inside the pixels.
    cases.push_back({"kurz.bmp", encode_bmp(display).substr(0, 40000),
                     "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!"});
    // The size field is raised by 7, the length of the trailer "profile", so the header agrees
    // with the longer file.
    cases.push_back({"profil.bmp", encode_bmp(display, {.sizeFieldExtra = 7, .trailer = "profile"}), "fertig "});
    // 220 x 176 is 38720 pixels, the most a table may have.
    cases.push_back({"voll.bmp", encode_bmp(test_pattern(220, 176)), "fertig "});
    cases.push_back({"leer.bmp", encode_bmp(Picture{0, 4, {}}), "fertig "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = file_of(c.name, c.file);
        ASSERT_EQ(file.kind, Kind::Bitmap);
        const Bmp2s65 tool = bmp2s65(c.file);
        // Checks the expected text itself first. Should a case no longer bring about what its name
        // says, it fails here and does not pass by comparing two wrong results.
        ASSERT_NE(tool.said.find(c.closing), std::string::npos);
        const Result result = make_once(file, std::nullopt);
        expect_offered(result, std::string(c.name) + ": wie bmp2s65\n" + tool.said, tool.table);
        EXPECT_EQ(result.source, file.pixels);
        // Just the bitmap with bytes after its pixels may report a decoding error. The std::string
        // makes this a comparison of the letters and not of two pointers.
        EXPECT_EQ(tool.said.find("Decodierungsfehler!!") != std::string::npos, c.name == std::string("profil.bmp"));
    }
}

// A PNG of 8-bit RGBA, its image data in stored deflate blocks, as the core's reader takes it.
std::string png_of(const Decoded& picture)
{
    // The CRC-32 that PNG asks for, taken bit by bit: it starts with all bits set and is inverted
    // at the end. Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
    // polynomial is applied only when that bit was set.
    const auto crc = [](std::string_view bytes) {
        std::uint32_t value = 0xFFFFFFFF;
        for (const char byte : bytes) {
            value ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) {
                value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
            }
        }
        return ~value;
    };
    // PNG writes its numbers with the highest byte first, so 30 becomes 00 00 00 1E.
    const auto big = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)};
    };
    const auto chunk = [&](std::string_view kind, const std::string& data) {
        const std::string body = std::string(kind) + data;
        // The length counts the data alone, while the CRC covers the kind and the data. Mixing the
        // two up makes a chunk that a reader refuses.
        return big(static_cast<std::uint32_t>(data.size())) + body + big(crc(body));
    };
    std::string raw;
    const auto row = static_cast<std::size_t>(4 * picture.size.width);
    for (std::size_t at = 0; at < picture.rgba.size(); at += row) {
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(picture.rgba.data() + at), row);
    }
    // The two bytes of the zlib header, read as one number, must divide by 31: 0x7801 is 30721, or
    // 31 x 991.
    std::string zlib = "\x78\x01";
    // A stored block holds at most 65535 bytes, since its length has 16 bits. The 1000 x 750
    // picture has 750 x 4001 = 3000750 bytes with its filter bytes and needs 46 blocks; 40 x 30
    // fits into one. The test for 0 writes one block even for a picture without rows, as the
    // stream needs a last one.
    for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
        // The lowest bit marks the last block, and the zeros above it say that the block is stored
        // and not compressed.
        zlib += static_cast<char>(at + length >= raw.size() ? 1 : 0);
        // The length comes low byte first, unlike PNG's own numbers, and is followed by its
        // complement, which a reader checks against it.
        zlib += {static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(~length),
                 static_cast<char>(~length >> 8)};
        zlib += raw.substr(at, length);
    }
    // Adler-32, which ends a zlib stream: it is taken over the raw rows with their filter bytes,
    // not over the blocks. The first sum starts at 1, both stay below 65521, and the second goes
    // into the high half.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    zlib += big(b << 16 | a);
    // After the two sides come depth 8, colour type 6 for RGBA, and zeros for compression, filter
    // and interlace. The length is given because a literal with zero bytes would otherwise end at
    // the first of them.
    const std::string header = big(static_cast<std::uint32_t>(picture.size.width)) +
                               big(static_cast<std::uint32_t>(picture.size.height)) + std::string("\x08\x06\0\0\0", 5);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

TEST(PagePng, ReadByTheCoreAsTheSamePixelsDecodedElsewhere)
{
    // The same pixels as a PNG the core reads and as a decoding handed over give the same table,
    // for every fitting, scaling and turn, also where the copy is made of blocks.
    for (const Size size : {Size{40, 30}, Size{1000, 750}}) {
        // One picture takes both ways: as a PNG through the core's decoder, and as pixels handed
        // over in strips under a WebP's name. The WebP's own content plays no part beyond being
        // whole.
        const Decoded picture = decoded_of(test_pattern(static_cast<int>(size.width), static_cast<int>(size.height)));
        const std::string png = png_of(picture);
        const File file = file_of("bild.png", png);
        ASSERT_EQ(file.kind, Kind::Picture);
        ASSERT_EQ(reader_of(file), Reader::Core);
        const File decodedElsewhere = file_of("bild.webp", kWebP);
        for (const Fit fit : {Fit::Auto, Fit::Contain, Fit::Stretch}) {
            for (const Scaling scaling : {Scaling::Area, Scaling::Nearest}) {
                Settings settings = with_fit(fit);
                settings.scaling = scaling;
                // Each run has a quarter turn, and Contain is mirrored as well, so turning and
                // mirroring are both met without two more loops.
                settings.orientation = {Turn::Quarter, fit == Fit::Contain};
                SCOPED_TRACE(testing::Message() << size.width << ", " << static_cast<int>(fit) << ", "
                                                << static_cast<int>(scaling));
                const Result read = make_read("bild.png", png, settings);
                EXPECT_TRUE(read.made);
                EXPECT_EQ(read.table, make_once(decodedElsewhere, picture, settings).table);
                // Compares the status up to its first line end alone; what the lines after it say
                // about fitting is left to the PageFits tests.
                EXPECT_EQ(read.status.substr(0, read.status.find('\n') + 1),
                          "bild.png: PNG, " + std::to_string(size.width) + " x " + std::to_string(size.height) + " Pixel\n");
            }
        }
    }
    // Its own size is its own pixels: the table bmp2s65 writes for them, up to the stores' capacity.
    expect_no_table(make_read("gross.png", png_of(decoded_of(test_pattern(300, 200))), with_fit(Fit::Original)),
                    "gross.png: PNG, 300 x 200 Pixel\n!! Originalgröße 300 x 200 hat 60000 Pixel: höchstens 38720 !!\n");
    // 30 x 20 is far below the display's size, so a fitting that scaled it after all would give a
    // table of another size.
    const Picture small = test_pattern(30, 20);
    EXPECT_TRUE(same_bytes(make_read("klein.png", png_of(decoded_of(small)), with_fit(Fit::Original)).table,
                           expected_table(small)));
}

TEST(PagePng, CutShortOrFaultySaysSo)
{
    // The cuts below follow the format. The last 12 bytes are the IEND chunk: length, kind and CRC
    // without data. Half the file ends among the pixels, and 20 bytes end inside IHDR, right after
    // the width.
    const std::string png = png_of(decoded_of(test_pattern(40, 30)));
    // Without IEND every pixel came: the table is offered, and the status says the end is missing.
    const Result noEnd = make_read("ohne-ende.png", png.substr(0, png.size() - 12));
    EXPECT_TRUE(noEnd.made);
    EXPECT_FALSE(noEnd.alarm);
    EXPECT_NE(noEnd.status.find("ohne-ende.png: PNG, 40 x 30 Pixel\nDatei zu kurz: nach dem letzten Pixel fehlt das "
                                "Ende des PNG, die Pixel sind alle da\n"),
              std::string::npos);
    // Cut inside the pixels: no table.
    expect_no_table(make_read("halb.png", png.substr(0, png.size() / 2)),
                    "!! halb.png: Datei zu kurz: das PNG endet, bevor alle Pixel da sind; keine Tabelle !!\n");
    expect_no_table(make_read("kopf.png", png.substr(0, 20)),
                    "!! kopf.png: Datei zu kurz: das PNG endet, bevor alle Pixel da sind; keine Tabelle !!\n");
    std::string broken = png;
    broken[40] ^= 0x55;  // inside IDAT: its CRC no longer matches
    expect_no_table(make_read("kaputt.png", broken), "!! kaputt.png: das PNG ist fehlerhaft und lässt sich nicht ganz lesen !!\n");
}

TEST(PageBitmap, RefusedBitmapsAreReadByTheCoreWithTheReasonInWords)
{
    // 352 x 264 is 92928 pixels, more than twice what a table can hold, and exactly twice the
    // display in each direction. That makes it both a bitmap to be refused and one whose scaled
    // result can be worked out by hand.
    const Picture large = test_pattern(352, 264);
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"gross.bmp", encode_bmp(large), "mehr als 38720 Pixel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = file_of(c.name, c.file);
        // The bytes are a bitmap's, yet the kind is Picture: Kind::Bitmap is kept for those that
        // bmp2s65 itself converts.
        ASSERT_EQ(file.kind, Kind::Picture);
        ASSERT_EQ(reader_of(file), Reader::Core);
        const Result result = make_read(c.name, c.file);
        EXPECT_EQ(result.status, std::string(c.name) + ": BMP, 352 x 264 Pixel; bmp2s65 nimmt sie nicht (" + c.reason +
                                     "), die Seite liest sie selbst\nAutomatisch: Zuschneiden auf 176 x 132, flächig\n"
                                     "Dithering: aus\n");
        EXPECT_TRUE(result.made);
        EXPECT_FALSE(result.alarm);
    }
    // Twice the display each way: covering it halves the picture, each pixel the mean of four.
    Picture halved{176, 132, {}};
    for (int y = 0; y < 264; y += 2) {
        for (int x = 0; x < 352; x += 2) {
            // The pointer to a member chooses the channel, so one function serves all three
            // colours.
            const auto mean = [&](std::uint8_t testing_support::Bgr::*channel) {
                int sum = 0;
                for (const int at : {y * 352 + x, y * 352 + x + 1, (y + 1) * 352 + x, (y + 1) * 352 + x + 1}) {
                    sum += large.pixels[static_cast<std::size_t>(at)].*channel;
                }
                // Adding 2 before dividing by 4 rounds to the nearest: a sum of 6, a mean of 1.5,
                // gives 2, where plain division would give 1.
                return static_cast<std::uint8_t>((sum + 2) / 4);
            };
            halved.pixels.push_back({mean(&testing_support::Bgr::blue), mean(&testing_support::Bgr::green),
                                     mean(&testing_support::Bgr::red)});
        }
    }
    EXPECT_TRUE(same_bytes(make_read("gross.bmp", encode_bmp(large)).table, expected_table(halved)));
    // A header cut short, and a bitmap of a kind the core does not read either, say why.
    std::string jpeg = encode_bmp(test_pattern(4, 4));
    // Offset 30 is the compression field of the bitmap's header: 14 bytes of file header and 16 of
    // the next.
    jpeg[30] = 4;  // a JPEG inside
    expect_no_table(make_read("kopf.bmp", encode_bmp(test_pattern(2, 2)).substr(0, 30)),
                    "!! kopf.bmp: Datei zu kurz: das BMP endet, bevor alle Pixel da sind; keine Tabelle !!\n");
    expect_no_table(make_read("jpeg.bmp", jpeg),
                    "!! jpeg.bmp: diese Art BMP liest die Seite nicht (etwa JPEG oder PNG in einer Bitmap, "
                    "Huffman, RLE24, 64 Bit je Pixel) !!\n");
}
TEST(PageBitmap, TypedSizeUnderAutomaticSaysHowToGetIt)
{
    // bmp2s65's table stays bmp2s65's; the status says the typed size does not apply there.
    const std::string bytes = encode_bmp(test_pattern(100, 80));
    const File file = file_of("klein.bmp", bytes);
    // The height and width are set directly, as if typed, while the fit stays on Auto; that
    // pairing is what brings the extra line into the status.
    Settings typed;
    typed.target = {64, 32};
    const Result result = make_once(file, std::nullopt, typed);
    EXPECT_TRUE(same_bytes(result.table, bmp2s65(bytes).table));
    EXPECT_EQ(result.status, "klein.bmp: wie bmp2s65\n" + bmp2s65(bytes).said +
                                 "Die Zielgröße 64 x 32 gilt unter „Automatisch“ nicht für eine Bitmap, die bmp2s65 "
                                 "umwandelt: „Zuschneiden“, „Einpassen“ oder „Verzerren“ bringen sie auf diese Größe.\n");
    // Without a typed size the hint must not appear, and with Cover the same 64 x 32 does apply.
    // The two checks bound the case from both sides.
    EXPECT_EQ(make_once(file, std::nullopt, {}).status.find("Zielgröße"), std::string::npos);
    EXPECT_EQ(make_once(file, std::nullopt, with_fit(Fit::Cover, typed)).size, (Size{64, 32}));
}

// Once a bitmap is turned, mirrored or dithered, bmp2s65's own table no longer fits. Auto then
// works on the pixels at their own size and does not crop to the display, and the status says so.
TEST(PageBitmap, TurnMirrorAndDitherTakeItsOwnPixelsAtItsOwnSize)
{
    const Picture picture = test_pattern(30, 20);
    const File file = file_of("klein.bmp", encode_bmp(picture));
    Settings turnedSettings;
    turnedSettings.orientation = {Turn::Quarter, false};
    const std::string read = "klein.bmp: 24-Bit-Bitmap, 30 x 20 Pixel, wie von bmp2s65 gelesen\nAutomatisch: "
                             "Originalgröße, da gedreht, gespiegelt oder gedithert; Zielgröße und Skalierung gelten "
                             "hier nicht\n";
    // A quarter turn makes 20 x 30 of 30 x 20. The expected table comes from the tests' own
    // turned, which goes the same way round as the status says.
    const Result turnedResult = make_once(file, std::nullopt, turnedSettings);
    expect_offered(turnedResult, read + "Originalgröße 20 x 30\nGedreht um 90° im Uhrzeigersinn\nDithering: aus\n",
                   expected_table(turned(picture, 1)));
    // Target size and scaling do not apply to it in Auto.
    Settings other = turnedSettings;
    // A target and a scaling that would change the table if Auto used them here; the table must
    // stay the same to the byte.
    other.target = {100, 132};
    other.scaling = Scaling::Nearest;
    EXPECT_EQ(make_once(file, std::nullopt, other).table, turnedResult.table);

    Settings mirrored;
    mirrored.orientation = {Turn::None, true};
    expect_offered(make_once(file, std::nullopt, mirrored), read + "Originalgröße 30 x 20\nGespiegelt\nDithering: aus\n",
                   expected_table(turned(picture, 0, true)));

    // A bitmap stored top-down dithers as its bottom-up copy does, and unlike the plain packing.
    const File topDown = file_of("oben.bmp", encode_bmp(picture, {.topDown = true}));
    for (const Packing packing : {Packing::ErrorDiffusion, Packing::Ordered}) {
        SCOPED_TRACE(static_cast<int>(packing));
        Settings dithered;
        dithered.packing = packing;
        // Error diffusion depends on the order in which rows are visited, so equal tables for both
        // ways of storing show that the stored order does not reach the dithering.
        const Result bottomUp = make_once(file, std::nullopt, dithered);
        EXPECT_EQ(bottomUp.table, make_once(topDown, std::nullopt, dithered).table);
        // Guards against a packing that is accepted and reported but changes nothing.
        EXPECT_NE(bottomUp.table, expected_table(picture));
        EXPECT_NE(bottomUp.status.find(packing == Packing::Ordered ? "Dithering: geordnet (8 x 8 Bayer)\n"
                                                                    : "Dithering: Fehlerverteilung\n"),
                  std::string::npos);
    }

    // The other fittings fit its pixels to the target; Originalgröße gives bmp2s65's own table.
    const Result cover = make_once(file, std::nullopt, with_fit(Fit::Cover));
    EXPECT_EQ(cover.status, "klein.bmp: 24-Bit-Bitmap, 30 x 20 Pixel, wie von bmp2s65 gelesen\nZuschneiden auf 176 x "
                            "132, flächig\nDithering: aus\n");
    EXPECT_EQ(cover.size, kDisplay);
    EXPECT_EQ(make_once(file, std::nullopt, with_fit(Fit::Original)).table, expected_table(picture));

    // Cut short, it keeps its warning and its table.
    Settings half;
    half.orientation = {Turn::Half, false};
    // The whole file has 54 + 20 x 92 = 1894 bytes; 1000 of them hold ten rows and part of the
    // eleventh.
    const Result cut = make_once(file_of("kurz.bmp", encode_bmp(picture).substr(0, 1000)), std::nullopt, half);
    EXPECT_NE(cut.status.find("gelesen\n!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!\nAutomatisch: "),
              std::string::npos);
    EXPECT_TRUE(cut.made);
    EXPECT_FALSE(cut.alarm);

    // Without pixels it converts only as bmp2s65 does.
    const std::string empty = encode_bmp(Picture{0, 4, {}});
    // Width 0 and height 4 make a table only on bmp2s65's own way. As soon as a turn is asked for
    // there is nothing to work on, and the result is a refusal.
    expect_no_table(make_once(file_of("leer.bmp", empty), std::nullopt, turnedSettings),
                    "leer.bmp: 24-Bit-Bitmap, 0 x 4 Pixel, wie von bmp2s65 gelesen\n"
                    "!! Ein Bild ohne Pixel lässt sich nur wie von bmp2s65 umwandeln !!\n");
}

// A picture only the browser reads: what each setting says it did.
TEST(PageFits, EachSettingSaysWhatWasDone)
{
    const Picture sprite = test_pattern(16, 8);
    const File file = file_of("sprite.webp", kWebP);
    const std::string read = "sprite.webp: WebP, 16 x 8 Pixel, vom Browser gelesen\n";
    struct Case {
        Fit fit;
        Scaling scaling;
        framing::Orientation orientation;
        Packing packing;
        const char* done;
    };
    // Each fit, both scalings, each turn and each packing occurs at least once. They are not all
    // combined, as each setting has a line or a part of a line of its own in the status.
    const Case cases[] = {
        {Fit::Auto, Scaling::Area, {}, Packing::Plain, "Automatisch: Zuschneiden auf 176 x 132, flächig\nDithering: aus\n"},
        {Fit::Cover, Scaling::Area, {}, Packing::Plain, "Zuschneiden auf 176 x 132, flächig\nDithering: aus\n"},
        {Fit::Contain, Scaling::Nearest, {}, Packing::Plain,
         "Einpassen auf 176 x 132, pixelweise (je Pixel das nächste)\nDithering: aus\n"},
        {Fit::Stretch, Scaling::Area, {}, Packing::ErrorDiffusion,
         "Verzerren auf 176 x 132, flächig\nDithering: Fehlerverteilung\n"},
        {Fit::Original, Scaling::Area, {}, Packing::Ordered, "Originalgröße 16 x 8\nDithering: geordnet (8 x 8 Bayer)\n"},
        {Fit::Original, Scaling::Area, {Turn::ThreeQuarters, false}, Packing::Plain,
         "Originalgröße 8 x 16\nGedreht um 270° im Uhrzeigersinn\nDithering: aus\n"},
        {Fit::Cover, Scaling::Area, {Turn::Quarter, true}, Packing::Plain,
         "Zuschneiden auf 176 x 132, flächig\nGedreht um 90° im Uhrzeigersinn, dann gespiegelt\nDithering: aus\n"},
        {Fit::Original, Scaling::Area, {Turn::Half, false}, Packing::Plain,
         "Originalgröße 16 x 8\nGedreht um 180° im Uhrzeigersinn\nDithering: aus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        Settings settings;
        settings.fit = c.fit;
        settings.scaling = c.scaling;
        settings.orientation = c.orientation;
        settings.packing = c.packing;
        // The pixels are handed over with the file, because the few bytes of the WebP hold no
        // picture of that size.
        const Result result = make_once(file, decoded_of(sprite), settings);
        EXPECT_EQ(result.status, read + c.done);
        EXPECT_TRUE(result.made);
    }
    // Auto cuts a picture the browser reads as Cover does; Originalgröße keeps it as it is.
    EXPECT_EQ(make_once(file, decoded_of(sprite)).table, make_once(file, decoded_of(sprite), with_fit(Fit::Cover)).table);
    Settings original = with_fit(Fit::Original);
    EXPECT_EQ(make_once(file, decoded_of(sprite), original).table, expected_table(sprite));
    // The cast relies on Turn counting quarter turns clockwise from None as 0. Each count is tried
    // with and without a mirror and compared with the tests' own turned, so a wrong order of turn
    // and mirror shows.
    for (const int quarters : {1, 2, 3}) {
        for (const bool mirror : {false, true}) {
            original.orientation = {static_cast<Turn>(quarters), mirror};
            EXPECT_EQ(make_once(file, decoded_of(sprite), original).table, expected_table(turned(sprite, quarters, mirror)));
        }
    }
}

TEST(PageFits, OriginalSizeUpToTheStoresCapacity)
{
    const File file = file_of("bild.webp", kWebP);
    struct Case {
        Size decoded;
        Turn turn;
        const char* refusal;  // nothing when the table is made
    };
    // The bound is on the number of pixels, not on a side: 176 x 220, 220 x 176 and 38720 x 1 all
    // have 38720 and pass. 3 x 12907 has 38721, one too many. A turn does not change the count,
    // but the refusal names the sides as turned.
    const Case cases[] = {
        {{176, 220}, Turn::None, nullptr},
        {{220, 176}, Turn::Quarter, nullptr},
        {{38720, 1}, Turn::None, nullptr},
        {{3, 12907}, Turn::None, "!! Originalgröße 3 x 12907 hat 38721 Pixel: höchstens 38720 !!\n"},
        {{12907, 3}, Turn::ThreeQuarters, "!! Originalgröße 3 x 12907 hat 38721 Pixel: höchstens 38720 !!\n"},
        {{300, 200}, Turn::Quarter, "!! Originalgröße 200 x 300 hat 60000 Pixel: höchstens 38720 !!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decoded.width << " x " << c.decoded.height);
        Settings settings = with_fit(Fit::Original);
        settings.orientation.turn = c.turn;
        // The copy is asked for apart from the result, to see that a size already refused does not
        // make the worker read pixels: a block of 0 stands for that, a block of 1 for the picture
        // pixel by pixel.
        const Copy copy = wanted_copy(settings, c.decoded);
        const Picture picture = test_pattern(static_cast<int>(c.decoded.width), static_cast<int>(c.decoded.height));
        const Result result = make_once(file, decoded_of(picture), settings);
        const std::string read = "bild.webp: WebP, " + std::to_string(c.decoded.width) + " x " +
                                 std::to_string(c.decoded.height) + " Pixel, vom Browser gelesen\n";
        if (c.refusal) {
            EXPECT_EQ(copy, (Copy{c.decoded, 0})) << "a copy it cannot use";
            expect_no_table(result, read + c.refusal);
        } else {
            EXPECT_EQ(copy, (Copy{c.decoded, 1}));
            // The size expected of the result has its sides swapped for a quarter turn either way.
            // This local name hides the function turned within the branch.
            const Size turned = framing::turned(c.decoded, c.turn);
            EXPECT_EQ(result.size, turned);
            EXPECT_TRUE(result.made);
        }
    }
}

TEST(PageFits, TargetsOfAnySizeUpToTheStoresCapacity)
{
    const File file = file_of("rand.webp", kWebP);
    const Decoded picture = decoded_of(test_pattern(400, 200));
    const std::string read = "rand.webp: WebP, 400 x 200 Pixel, vom Browser gelesen\n";
    // From a single pixel to the capacity: 220 x 176, 176 x 220 and 38720 x 1 each have exactly
    // 38720 pixels, so the largest count passes in any shape.
    for (const Size target : {Size{100, 80}, Size{1, 1}, Size{220, 176}, Size{176, 220}, Size{38720, 1}}) {
        SCOPED_TRACE(testing::Message() << target.width << " x " << target.height);
        Settings settings;
        settings.target = target;
        const Result result = make_once(file, picture, settings);
        EXPECT_EQ(result.size, target);
        EXPECT_NE(result.status.find("Zuschneiden auf " + std::to_string(target.width) + " x " +
                                     std::to_string(target.height) + ", flächig"),
                  std::string::npos);
    }
    struct Case {
        const char* width;
        const char* height;
        const char* refusal;
    };
    // 221 x 176 is the smallest step beyond 220 x 176 in width and already has 38896 pixels. The
    // others are no whole numbers from 1 upwards and get one message, whichever side is at fault.
    const Case faults[] = {
        {"300", "200", "!! Zielgröße 300 x 200 hat 60000 Pixel: höchstens 38720 !!\n"},
        {"221", "176", "!! Zielgröße 221 x 176 hat 38896 Pixel: höchstens 38720 !!\n"},
        {"", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"0", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"12.5", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"176", "-1", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Goes through the form's text and not through Settings directly, since an empty field, a
        // fraction or a minus sign exists only there.
        const Settings settings = settings_of(std::string("breite=") + c.width + "&hoehe=" + c.height);
        // A refused target wants a copy with block 0, and the picture's size stays in it, as the
        // status still names it.
        EXPECT_EQ(wanted_copy(settings, picture.size), (Copy{picture.size, 0}));
        expect_no_table(make_once(file, picture, settings), read + c.refusal);
    }
}

TEST(PageFits, WorkingCopyDependsOnTheDecodingAndTheTargetAlone)
{
    const Size photo = {4000, 3000};
    // The expected blocks agree with keeping the copy's shorter side at no less than twice the
    // target's longer one: 3000 / 8 is 375, above 2 x 176 = 352, while a block of 9 would leave
    // 333.
    EXPECT_EQ(wanted_copy({}, photo), (Copy{photo, 8}));
    Settings settings;
    for (const Fit fit : {Fit::Cover, Fit::Contain, Fit::Stretch}) {
        for (int turn = 0; turn < 4; ++turn) {
            for (const Scaling scaling : {Scaling::Area, Scaling::Nearest}) {
                settings.fit = fit;
                settings.orientation = {static_cast<Turn>(turn), turn == 3};
                settings.scaling = scaling;
                settings.packing = Packing::Ordered;
                settings.background = {1, 2, 3};
                // Changing any of these settings must not change the wanted copy. If it did, the
                // worker would have to read the photo again for a mere change of scaling or
                // dithering.
                EXPECT_EQ(wanted_copy(settings, photo), (Copy{photo, 8})) << static_cast<int>(fit) << ", " << turn;
            }
        }
    }
    // Another target wants another copy; Originalgröße the picture itself.
    settings.target = {16, 16};
    // For 16 x 16 the shorter side needs 32 pixels: 3000 / 93 is just above that, 3000 / 94 just
    // below.
    EXPECT_EQ(wanted_copy(settings, photo), (Copy{photo, 93}));
    EXPECT_EQ(wanted_copy(with_fit(Fit::Original), {300, 100}), (Copy{{300, 100}, 1}));
    // An unknown size, as after a header that could not be read, wants nothing even when the
    // settings are in order.
    EXPECT_EQ(wanted_copy(settings, {}), Copy{});
}
TEST(PageFits, OneCopyServesBothScalings)
{
    // A large picture of six colours in blocks: by area they blend, to the nearest pixel they are
    // kept, from the same copy, never read again.
    const std::vector<testing_support::Bgr> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                                                       {0, 255, 255}, {255, 255, 255}, {255, 128, 0}};
    Picture big{1600, 1200, {}};
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            // Tiles of 7 x 5 pixels do not line up with the copy's blocks of 3, so many blocks
            // span two or more colours. With tiles of 3 or 6 pixels each block would hold one
            // colour, and the test could not tell a blend from a choice.
            big.pixels.push_back(colours[static_cast<std::size_t>((x / 7 + y / 5) % 6)]);
        }
    }
    std::set<int> words;
    for (const testing_support::Bgr& c : colours) {
        // Packs a colour as the table does, 5 bits of red, 6 of green and 5 of blue. The braces
        // above give blue first, so {255, 128, 0} is blue 255 and green 128: 32 << 5 | 31, or
        // 0x041F.
        words.insert((c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3);
    }
    const File file = file_of("gross.webp", kWebP);
    Decoding held;
    Settings settings = with_fit(Fit::Stretch);
    const Result blended = make_as_the_worker(file, held, decoded_of(big), settings);
    EXPECT_EQ(blended.status.find("verkleinert"), std::string::npos) << "the copy is the core's own affair";
    // 1200 / 3 is 400, still above 352, where a block of 4 would leave 300. A block above 1 is
    // what the test needs: with the picture copied pixel by pixel, choosing the nearest would
    // prove nothing.
    ASSERT_EQ(held.copy()->block(), 3);
    const std::vector<int> blendedWords = words_of(blended.table);
    const std::set<int> blendedColours(blendedWords.begin(), blendedWords.end());
    // Both ranges come from sets and are therefore sorted, as includes requires. False means that
    // at least one word is none of the six colours, so averaging did take place.
    EXPECT_FALSE(std::includes(words.begin(), words.end(), blendedColours.begin(), blendedColours.end()));
    settings.scaling = Scaling::Nearest;
    for (const Fit fit : {Fit::Stretch, Fit::Cover, Fit::Contain}) {
        SCOPED_TRACE(static_cast<int>(fit));
        settings.fit = fit;
        // Nothing is read between here and the first run. The copy filled while scaling by area
        // must already be the one wanted for the nearest pixel, and make is called without the
        // worker's steps.
        ASSERT_TRUE(held.holds(wanted_copy(settings, {1600, 1200})));
        const Result kept = make(file, held, settings);
        std::set<int> found;
        for (const int word : words_of(kept.table)) {
            found.insert(word);
        }
        // None of the six colours is black, so taking 0 out hides no picture colour. Where the
        // picture leaves no margin, erase finds nothing and does nothing.
        found.erase(0);  // the background of Contain
        EXPECT_TRUE(std::includes(words.begin(), words.end(), found.begin(), found.end())) << "new colours";
    }
}
TEST(PageFits, SameFileAndSettingsGiveTheSameResultWhateverCameBefore)
{
    const File bitmap = file_of("quer.bmp", encode_bmp(test_pattern(200, 100)));
    const File picture = file_of("quer.webp", kWebP);
    const Decoded decoded = decoded_of(test_pattern(600, 450));  // a working copy of 528 x 396
    for (const File* file : {&bitmap, &picture}) {
        // One decoding lives through all twelve settings, whereas make_once starts a new one for
        // each. Any trace that an earlier setting leaves behind shows as a difference between the
        // two.
        Decoding held;
        for (const Scaling scaling : {Scaling::Nearest, Scaling::Area}) {
            // Original stands in the middle on purpose of order: at 600 x 450 it is refused and
            // wants another copy, so the fitting after it has to fill the copy anew. Auto comes
            // twice, after Contain and after Stretch.
            for (const Fit fit : {Fit::Contain, Fit::Auto, Fit::Cover, Fit::Original, Fit::Stretch, Fit::Auto}) {
                Settings settings = with_fit(fit);
                settings.scaling = scaling;
                settings.packing = fit == Fit::Cover ? Packing::ErrorDiffusion : Packing::Plain;
                SCOPED_TRACE(testing::Message() << file->name << ", " << static_cast<int>(fit) << ", "
                                                << static_cast<int>(scaling));
                // The decoding is passed for the bitmap as well, though its result comes from the
                // pixels of the file itself. Refusals are compared too, through the status.
                const Result again = make_as_the_worker(*file, held, decoded, settings);
                const Result fresh = make_once(*file, decoded, settings);
                EXPECT_EQ(again.status, fresh.status);
                EXPECT_EQ(again.table, fresh.table);
            }
        }
    }
}

TEST(PageFits, WhatTheBrowserCannotGive)
{
    const File text = file_of("notiz.txt", "Kein Bild, nur Text.\n");
    // Picture is also the kind of whatever is neither a bitmap for bmp2s65 nor a table, so plain
    // text lands here and is refused once the browser has given nothing.
    ASSERT_EQ(text.kind, Kind::Picture);
    expect_no_table(make_once(text, std::nullopt),
                    "!! notiz.txt: weder ein Bild, das der Browser lesen kann, noch eine Tabelle !!\n");
    expect_no_table(make_once(file_of("bild.webp", kWebP), std::nullopt),
                    "!! bild.webp: der Browser kann dieses WebP nicht lesen !!\n");
    expect_no_table(make_once(file_of("leer.png", ""), std::nullopt), "!! leer.png: die Datei ist leer !!\n");
    EXPECT_EQ(reader_of(file_of("leer.png", "")), std::nullopt);
    // A copy without room in the core's memory.
    Decoding held;
    // Begins a copy with block 0, which has no room for pixels, and leaves the returned answer
    // aside. The 4000 x 3000 in the expected status comes from this decoding, as the text file has
    // no size of its own.
    held.start({{4000, 3000}, 0});
    expect_no_table(make(text, held, {}), "notiz.txt: 4000 x 3000 Pixel, vom Browser gelesen\nAutomatisch: "
                                          "Zuschneiden auf 176 x 132, flächig\n!! Zu wenig Speicher für dieses Bild !!\n");
}

TEST(PageFits, FilesCutShortBeforeTheBrowserReadsThem)
{
    // Each format's structure ends before the file does: the page says so and reads nothing, the
    // same in every browser.
    struct Case {
        const char* name;
        std::string bytes;
        const char* format;
    };
    // Each text starts as its format should, so the format is recognised and named, and stops
    // before its structure is complete. The JPEG's length is written out because of its zero
    // bytes; the WebP loses the last 4 of its 20 bytes.
    const Case cases[] = {
        {"foto.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20), "JPEG"},
        {"bild.gif", "GIF89a\x01\0\x01\0", "GIF"},
        {"bild.webp", kWebP.substr(0, 16), "WebP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = file_of(c.name, c.bytes);
        EXPECT_TRUE(file.cutShort);
        // Without a reader the worker starts neither the core nor the browser, so the answer does
        // not depend on how a browser treats half a file.
        EXPECT_EQ(reader_of(file), std::nullopt);
        expect_no_table(make_once(file, std::nullopt),
                        std::string("!! ") + c.name + ": Datei zu kurz: das " + c.format +
                            " endet vor seinem Ende, es fehlt ein Teil der Datei; keine Tabelle !!\n");
    }
}

TEST(PageSvg, SizeFromItsRootElement)
{
    struct Case {
        std::string text;
        Size size;
    };
    // Width and height win over the viewBox, and a missing side follows from its proportions: 10mm
    // is 37.8 pixels at 96 to the inch, rounded to 38, and at 2 to 1 the width is 75.6, rounded to
    // 76. Percentages count as missing. A side beyond 1 << 24 is held at that value. Widths of
    // inner elements, and attributes that merely end in "width", do not count.
    const Case cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"></svg>)", {40, 30}},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE svg>\n<svg width='2in' height='1in'/>",
         {192, 96}},
        {R"(<svg viewBox="0 0 400 100"><rect stroke-width="3" width="5"/></svg>)", {400, 100}},
        {R"(<svg viewBox="-5,-5, 40,20" width="80"></svg>)", {80, 40}},
        {R"(<svg height="10mm" viewBox="0 0 2 1"></svg>)", {76, 38}},
        {R"(<svg width="100%" height="100%" viewBox="0 0 16 9"></svg>)", {16, 9}},
        {R"(<svg width="100%" height="50%"></svg>)", {}},
        {R"(<svg></svg>)", {}},
        {R"(<svg width=  >)", {}},
        {R"(<svg width="1e20" height="1e20"></svg>)", {1 << 24, 1 << 24}},
        {R"(<svg width="1e300in" viewBox="0 0 2 1"></svg>)", {1 << 24, 1 << 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const File file = file_of("bild.svg", c.text);
        // Even an SVG without a size is one to be drawn; the missing size shows later, as a
        // refusal of its own.
        EXPECT_EQ(reader_of(file), Reader::Drawing);
        EXPECT_EQ(file.vector, c.size);
    }
    // Text that is no SVG's: an HTML page holding one, a text naming it.
    EXPECT_EQ(file_of("seite.svg", "<html><svg width='4' height='4'></svg></html>").reader, Reader::Browser);
    EXPECT_EQ(file_of("notiz.txt", "Ein <svg> ist Vektorgrafik.").reader, Reader::Browser);
    expect_no_table(make_once(file_of("leer.svg", "<svg></svg>"), std::nullopt),
                    "!! leer.svg: ein SVG ohne Größe: weder width und height noch viewBox !!\n");
}

TEST(PageSvg, DrawnAtTheSizeTheFittingNeeds)
{
    const File file = file_of("bild.svg", R"(<svg viewBox="0 0 400 100"></svg>)");
    // Its shorter side twice the target's longer side, turned or not: the copy is the drawing.
    EXPECT_EQ(drawn_size(file, {}), (Size{1408, 352}));
    Settings settings;
    settings.orientation.turn = Turn::Quarter;
    settings.target = {32, 16};
    // With a target of 32 x 16 the shorter side is 2 x 32 = 64 and the other 256. Taking the
    // target's longer side makes the turn irrelevant to the size.
    EXPECT_EQ(drawn_size(file, settings), (Size{256, 64}));
    // The drawing already has the size that the fitting wants, so the copy takes it pixel by
    // pixel.
    EXPECT_EQ(wanted_copy(settings, {256, 64}).block, 1);
    // At its own size for Originalgröße; nothing for a target refused.
    EXPECT_EQ(drawn_size(file, with_fit(Fit::Original)), Size{});  // 40000 pixels: more than the stores hold
    EXPECT_EQ(drawn_size(file_of("b.svg", R"(<svg viewBox="0 0 40 10"/>)"), with_fit(Fit::Original)), (Size{40, 10}));
    settings.target = {0, 16};
    EXPECT_EQ(drawn_size(file, settings), Size{});
    // A long strip keeps within the copy's bound.
    const Size strip = drawn_size(file_of("s.svg", R"(<svg width="100000" height="10"/>)"), {});
    EXPECT_LE(strip.width * strip.height, framing::kMaxWorkingPixels);
    EXPECT_EQ(strip.height, 7);
    // What the page says once the drawing came.
    const Result drawn = make_once(file, decoded_of(test_pattern(1408, 352)));
    EXPECT_EQ(drawn.status, "bild.svg: SVG, vom Browser gezeichnet\nAutomatisch: Zuschneiden auf 176 x 132, flächig\n"
                            "Dithering: aus\n");
}
TEST(PageTable, ReadAsS65vorschauReadsItWhateverTheSettings)
{
    const std::string table = expected_table(test_pattern(176, 132));
    // As an editor may leave it: LF line ends, upper-case hex digits.
    std::string tolerated;
    // Leaves out each carriage return and raises just the two characters after "0x", so 0x1f
    // becomes 0x1F while the x and the words of the size line stay as they are. The checks on k
    // keep the comparisons from starting before the text.
    for (std::size_t k = 0; k < table.size(); ++k) {
        const bool digit = k >= 2 && table.compare(k - 2, 2, "0x") == 0;
        const bool second = k >= 3 && table.compare(k - 3, 2, "0x") == 0;
        if (table[k] != '\r') {
            tolerated += static_cast<char>(digit || second ? std::toupper(static_cast<unsigned char>(table[k])) : table[k]);
        }
    }
    for (const auto& [name, text] : {std::pair{"bild.h", table}, std::pair{"tabelle.txt", tolerated}}) {
        SCOPED_TRACE(name);
        const File file = file_of(name, text);
        ASSERT_EQ(file.kind, Kind::Table);
        const std::string preview = name == std::string("bild.h") ? "bild.vorschau.bmp" : "tabelle.vorschau.bmp";
        Settings settings;
        // The first round runs with the default settings; those set at the end of the loop apply
        // from the second one on and must leave the result as it was.
        for (int change = 0; change < 4; ++change) {
            const Result result = make_once(file, std::nullopt, settings);
            EXPECT_EQ(result.status, "Tabelle " + std::string(name) + ", gelesen wie von s65vorschau:\nVorschau: " +
                                         preview + " (176 x 132 Pixel)\nDie Einstellungen zum Bild gelten nicht für "
                                         "eine Tabelle.\n");
            EXPECT_TRUE(result.made);
            EXPECT_FALSE(result.alarm);
            // The preview is compared with the one from the same picture's bitmap, so the edited
            // table must give the same pixels as the untouched one.
            EXPECT_TRUE(same_bytes(result.preview, bmp2s65(encode_bmp(test_pattern(176, 132))).preview));
            EXPECT_EQ(result.display.size(), 4U * 176 * 132);
            EXPECT_TRUE(result.source.empty());
            EXPECT_EQ(result.table, "");
            EXPECT_FALSE(result.offer.table);
            EXPECT_FALSE(result.offer.copy);
            EXPECT_TRUE(result.offer.preview);
            EXPECT_EQ(result.offer.tableName, "");
            EXPECT_EQ(result.offer.previewName, preview);
            // The picture's choices and the name of a table to download change nothing.
            settings.fit = Fit::Contain;
            settings.orientation = {Turn::Quarter, true};
            settings.packing = Packing::Ordered;
            settings.target = {50, 132};
            settings.name = "a:b";
        }
    }
}

TEST(PageTable, FaultyTablesSayWhatS65vorschauSays)
{
    const std::string table = expected_table(test_pattern(4, 2));
    const std::string threeRows = expected_table(test_pattern(2, 3));
    // Each text keeps a readable size line, as that line is what makes it a table; without it the
    // file would count as a picture and get another message.
    const std::pair<const char*, std::string> cases[] = {
        {"kurz.h", table.substr(0, 60)},
        {"ziffer.h", table.substr(0, 31) + "z" + table.substr(32)},
        {"gross.h", "; Gr\xF6\xDF" "e (X*Y): 300*200\r\n.db "},
        {"zeile.h", threeRows.substr(0, threeRows.find("\r\n", 30))},
        {"lang.h", table.substr(0, table.find("  \r\n")) + ", 0x00" + table.substr(table.find("  \r\n"))},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const File file = file_of(name, text);
        ASSERT_EQ(file.kind, Kind::Table);
        const auto stores = std::make_unique<stores::Stores>();
        std::istringstream in(text);
        std::ostringstream bitmap;
        const display::TableRead refused = conversion::preview(in, bitmap, *stores);
        // The fault is read a few lines below to word the expected status, so it must be there
        // before it is used.
        ASSERT_TRUE(refused.fault);
        const Result result = make_once(file, std::nullopt);
        expect_no_table(result, "Tabelle " + std::string(name) + ", gelesen wie von s65vorschau:\n" +
                                    messages::table_refusal(name, *refused.fault) + "\n");
        EXPECT_TRUE(result.display.empty());
    }
    EXPECT_EQ(file_of("notiz.txt", "; Groesse").kind, Kind::Picture) << "no size line: no table";
}

TEST(PageNames, EveryRuleOfADownloadsName)
{
    // The preview's name replaces what follows the last dot, so a.b.inc keeps its a.b, and a name
    // without a dot gets the ending added. A device name counts only as a whole: console and COM10
    // begin like one and pass.
    const std::pair<const char*, const char*> good[] = {
        {"S65.h", "S65.vorschau.bmp"},
        {"logo.h", "logo.vorschau.bmp"},
        {"Bäume.h", "Bäume.vorschau.bmp"},
        {"tabelle", "tabelle.vorschau.bmp"},
        {"a.b.inc", "a.b.vorschau.bmp"},
        {"console.h", "console.vorschau.bmp"},
        {"COM10.h", "COM10.vorschau.bmp"},
        // 39 characters, the last outside the Basic Multilingual Plane.
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.h\U0001F600", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.vorschau.bmp"},
    };
    const File file = file_of("bild.bmp", encode_bmp(test_pattern(4, 2)));
    for (const auto& [name, preview] : good) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name_fault(name), "");
        Settings settings;
        settings.name = name;
        const Result result = make_once(file, std::nullopt, settings);
        EXPECT_TRUE(result.offer.table);
        EXPECT_TRUE(result.offer.preview);
        EXPECT_EQ(result.offer.tableName, name);
        EXPECT_EQ(result.offer.previewName, preview);
        EXPECT_FALSE(result.alarm);
    }
    // Characters are counted, not bytes: 38 letters and two umlauts are 40 characters in 42 bytes.
    // Where a name has several faults one is told: a control character goes before a forbidden
    // one, and of two forbidden ones the first in the name. A device name is sought before the
    // first dot, with a space at its end left out, as in "aux .h".
    const std::pair<std::string, const char*> bad[] = {
        {"", "Der Name der Tabelle ist leer."},
        {std::string(40, 'a'), "Der Name der Tabelle hat 40 Zeichen, höchstens 39."},
        {std::string(38, 'a') + "äö", "Der Name der Tabelle hat 40 Zeichen, höchstens 39."},
        {"a:b.h", "Das Zeichen : ist in Windows-Dateinamen verboten."},
        {"a<b", "Das Zeichen < ist in Windows-Dateinamen verboten."},
        {"a>b", "Das Zeichen > ist in Windows-Dateinamen verboten."},
        {"x\"y", "Das Zeichen \" ist in Windows-Dateinamen verboten."},
        {"a/b", "Das Zeichen / ist in Windows-Dateinamen verboten."},
        {"a\\b", "Das Zeichen \\ ist in Windows-Dateinamen verboten."},
        {"a|b", "Das Zeichen | ist in Windows-Dateinamen verboten."},
        {"a?b*", "Das Zeichen ? ist in Windows-Dateinamen verboten."},
        {"a*b", "Das Zeichen * ist in Windows-Dateinamen verboten."},
        {"tab\tle.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a\x7f.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a\xc2\x85.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a:\x01", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"CON", "CON ist unter Windows ein Gerätename, kein Dateiname."},
        {"nul.h", "nul ist unter Windows ein Gerätename, kein Dateiname."},
        {"Com1.txt", "Com1 ist unter Windows ein Gerätename, kein Dateiname."},
        {"LPT9", "LPT9 ist unter Windows ein Gerätename, kein Dateiname."},
        {"COM\xc2\xb9", "COM\xc2\xb9 ist unter Windows ein Gerätename, kein Dateiname."},
        {"aux .h", "aux ist unter Windows ein Gerätename, kein Dateiname."},
        {"prn.a.b", "prn ist unter Windows ein Gerätename, kein Dateiname."},
        {"name.", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
        {"name ", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
        {".", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
    };
    for (const auto& [name, fault] : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name_fault(name), fault);
        Settings settings;
        settings.name = name;
        const Result result = make_once(file, std::nullopt, settings);
        // The fault stands in a field of its own and not in the status. The table is made all the
        // same, and what falls away is whatever needs a file name.
        EXPECT_EQ(result.nameFault, std::string(fault) + " Nichts zum Herunterladen, bis der Name passt.");
        // The conversion's lines stand as they are, and raise no alarm: the name is told apart.
        EXPECT_EQ(result.status.substr(0, result.status.find('\n') + 1), "bild.bmp: wie bmp2s65\n");
        EXPECT_FALSE(result.alarm);
        EXPECT_TRUE(result.made);
        EXPECT_FALSE(result.offer.table);
        EXPECT_FALSE(result.offer.preview);
        EXPECT_TRUE(result.offer.copy) << "the copy does not need a name";
        EXPECT_EQ(result.offer.tableName, "");
    }
    // A table made from the browser's picture raises no alarm line for a bad name either.
    Settings settings;
    settings.name = "a:b";
    const Result browser = make_once(file_of("bild.webp", kWebP), decoded_of(test_pattern(176, 132)), settings);
    EXPECT_EQ(browser.status.find("!!"), std::string::npos) << browser.status;
}

TEST(PageSettings, TheFormsFieldsTheirValuesAndDefaults)
{
    // An empty form stands for the page as it opens, so these values must match what the controls
    // show at first.
    const Settings defaults = settings_of("");
    EXPECT_EQ(defaults.fit, Fit::Auto);
    EXPECT_EQ(defaults.target, kDisplay);
    EXPECT_EQ(defaults.scaling, Scaling::Area);
    EXPECT_EQ(defaults.orientation.turn, Turn::None);
    EXPECT_FALSE(defaults.orientation.mirrored);
    EXPECT_EQ(defaults.packing, Packing::Plain);
    EXPECT_EQ(defaults.background.red + defaults.background.green + defaults.background.blue, 0);
    EXPECT_EQ(defaults.name, "S65.h");

    // Sends each field once with a value other than its default, so one that is not read shows.
    // 1e2 is a valid 100, %23 is the # of the colour, and + in the name is a space.
    const Settings all = settings_of("anpassen=einpassen&breite=100&hoehe=1e2&skalierung=pixel&drehen=270&spiegeln=true"
                                     "&dithering=geordnet&hintergrund=%23336699&name=B%C3%A4ume+1.h");
    EXPECT_EQ(all.fit, Fit::Contain);
    EXPECT_EQ(all.target, (Size{100, 100}));
    EXPECT_EQ(all.scaling, Scaling::Nearest);
    EXPECT_EQ(all.orientation.turn, Turn::ThreeQuarters);
    EXPECT_TRUE(all.orientation.mirrored);
    EXPECT_EQ(all.packing, Packing::Ordered);
    EXPECT_EQ(all.background.red, 0x33);
    EXPECT_EQ(all.background.green, 0x66);
    EXPECT_EQ(all.background.blue, 0x99);
    EXPECT_EQ(all.name, "B\xC3\xA4ume 1.h");

    // Every option of every list stands for its own value, in the order of the values.
    for (const Control& control : controls()) {
        SCOPED_TRACE(control.id);
        for (std::size_t k = 0; k < control.options.size(); ++k) {
            const Settings one = settings_of(std::string(control.id) + "=" + std::string(control.options[k].value));
            // An option's place in its list must equal its value in the enumeration. The last
            // branch takes any other list for the dithering, so a new control with options needs a
            // branch of its own here.
            const std::size_t chosen = control.id == "anpassen"     ? static_cast<std::size_t>(one.fit)
                                       : control.id == "skalierung" ? static_cast<std::size_t>(one.scaling)
                                       : control.id == "drehen"     ? static_cast<std::size_t>(one.orientation.turn)
                                                                    : static_cast<std::size_t>(one.packing);
            EXPECT_EQ(chosen, k) << control.options[k].value;
        }
        // The first option doubles as the default. Controls without a list skip the loop and this
        // check.
        if (!control.options.empty()) {
            EXPECT_EQ(control.value, control.options[0].value) << "the default";
        }
    }
    // Values that are not known fall back to the defaults without a message. The checkbox counts
    // as ticked for "true", so spiegeln=1 leaves it off.
    const Settings unknown = settings_of("anpassen=quer&dithering=&drehen=45&spiegeln=1&hintergrund=rot");
    EXPECT_EQ(unknown.fit, Fit::Auto);
    EXPECT_EQ(unknown.packing, Packing::Plain);
    EXPECT_EQ(unknown.orientation.turn, Turn::None);
    EXPECT_FALSE(unknown.orientation.mirrored);
    EXPECT_EQ(unknown.background.red, 0);

    // A side as JavaScript's Number reads the field: whole and at least 1, at most 2^30.
    const std::pair<const char*, std::int64_t> sides[] = {
        {"176", 176}, {"12.0", 12}, {"1e3", 1000}, {"1E3", 1000}, {"99999999999", 1 << 30},
        {"12.5", 0},  {"0", 0},     {"-3", 0},     {"", 0},       {"1e400", 0}, {"abc", 0}, {"3x", 0},
    };
    for (const auto& [text, side] : sides) {
        SCOPED_TRACE(text);
        EXPECT_EQ(settings_of(std::string("breite=") + text).target.width, side);
        if (side == 0) {
            // The height was not sent and has its default, yet the target is empty as a whole: one
            // unusable side takes the other with it.
            EXPECT_EQ(settings_of(std::string("breite=") + text).target, Size{}) << "no target at all";
        }
    }
}

TEST(PageSettings, EachControlsElementForThePage)
{
    std::set<std::string_view> ids;
    for (const Control& control : controls()) {
        // The insertion says whether the id was new, so a second control with the same id fails
        // here, where the set alone would swallow it.
        EXPECT_TRUE(ids.insert(control.id).second) << control.id;
    }
    EXPECT_EQ(ids, (std::set<std::string_view>{"anpassen", "breite", "hoehe", "skalierung", "drehen", "spiegeln",
                                               "dithering", "hintergrund", "name"}));
    // The controls are picked by their place in the list, so moving one breaks these lines even
    // when its element stays the same.
    EXPECT_EQ(element_of(controls()[0]),
              "<select id=\"anpassen\"><option value=\"auto\" selected>Automatisch</option><option value=\"original\">"
              "Originalgröße</option><option value=\"zuschneiden\">Zuschneiden</option><option value=\"einpassen\">"
              "Einpassen</option><option value=\"verzerren\">Verzerren</option></select>");
    // The largest side offered is 38720, the whole capacity in a single row. Whether width and
    // height fit together is judged only when the target is checked.
    EXPECT_EQ(element_of(controls()[1]),
              "<input type=\"number\" id=\"breite\" value=\"176\" min=\"1\" max=\"38720\" step=\"1\" "
              "inputmode=\"numeric\">");
    EXPECT_EQ(element_of(controls()[5]), "<input type=\"checkbox\" id=\"spiegeln\">");
    EXPECT_EQ(element_of(controls()[7]), "<input type=\"color\" id=\"hintergrund\" value=\"#000000\">");
    EXPECT_EQ(element_of(controls()[8]),
              "<input type=\"text\" id=\"name\" value=\"S65.h\" spellcheck=\"false\" autocomplete=\"off\">");
    // A control built by hand, because none of the page's own has a default with markup in it: the
    // four characters must come out escaped, or the value would end its attribute early.
    EXPECT_EQ(element_of({"x", Input::Text, {}, "a<\"&>"}),
              "<input type=\"text\" id=\"x\" value=\"a&lt;&quot;&amp;&gt;\" spellcheck=\"false\" autocomplete=\"off\">");
}

}  // namespace
}  // namespace page
