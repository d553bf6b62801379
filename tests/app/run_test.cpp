// End to end: the real binary in a temporary folder, its name typed through standard input.
#include "bmp_builder.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace testing_support;

// The seven lines before the first prompt: four spaces, then a box whose right edge is the 68th
// character.
TEST(ConversionRun, BannerLinesAreSixtyEightCharactersWide)
{
    ToolFolder folder;
    // With no input the tool still prints its banner and the first prompt before it meets the end,
    // so all the text ahead of kPrompt is the banner.
    const ToolRun run = folder.run("");
    const std::size_t prompt = run.console.find(kPrompt);
    ASSERT_NE(prompt, std::string::npos);
    const std::string banner = run.console.substr(0, prompt);
    int lines = 0;
    // Each step finds the next '\n' and goes on behind it, so a line is measured without its line
    // end, and text after the last '\n' is not counted. A carriage return left before the '\n'
    // would count as a 69th character and fail the check.
    for (std::size_t start = 0, end; (end = banner.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        const std::string line = banner.substr(start, end - start);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.size(), 68U);
        EXPECT_TRUE(line.starts_with("    *"));
        EXPECT_TRUE(line.ends_with("*"));
    }
    EXPECT_EQ(lines, 7);
}

TEST(ConversionRun, PromptsUntilASourceOpensThenWritesTheTable)
{
    // All three inputs must give the same transcript: one missing file, a second prompt, then the
    // conversion. That holds only if spaces, tabs and line ends alike separate names, and if a
    // last name without a line end still counts.
    const std::string inputs[] = {
        "fehlt.bmp\nbild.bmp\n",  // one name per line
        "fehlt.bmp bild.bmp\n",   // the second word of the line answers the second prompt
        "\n  \tfehlt.bmp\n\n  bild.bmp",  // blank lines skipped, no final line end
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        ToolFolder folder;
        const Picture picture = test_pattern(176, 132);
        folder.write("bild.bmp", encode_bmp(picture));
        const ToolRun run = folder.run(input);
        expect_transcript(run, kBanner + kPrompt + kMissing + kPrompt + kTarget +
                                   reports(176, 132, 0) + kDone);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(picture)));
    }
}

TEST(ConversionRun, RefusedNamesGetTheirMessageAndANewPrompt)
{
    const std::string name39(39, 'n');
    struct Case {
        const char* what;
        std::string name;
        std::string message;
    };
    // The link is named differently from S65.h, so comparing names alone would not refuse it. The
    // NUL case passes its length, 7, because a plain literal would end at the NUL. As a.bmp exists
    // in the folder, a tool that cut the name there would open it instead of reporting it missing.
    const Case cases[] = {
        {"a directory", "ordner", kMissing},
        {"40 characters", std::string(40, 'n'), kIndent + "!! Dateiname zu lang: hoechstens 39 Zeichen !!"},
        {"the target itself", "S65.h", kIndent + "!! Quelldatei darf nicht die Zieldatei S65.h sein !!"},
        {"a link to the target", "verweis.h", kIndent + "!! Quelldatei darf nicht die Zieldatei S65.h sein !!"},
        {"a NUL byte, though the name before it exists", std::string("a.bmp\0x", 7), kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        const Picture picture = test_pattern(2, 2);
        folder.write(name39, encode_bmp(picture));  // the longest name that fits
        folder.write("a.bmp", encode_bmp(picture));
        // The target must exist beforehand, or verweis.h would point at nothing and could not be
        // recognised as the same file.
        folder.write("S65.h", "alt");
        std::filesystem::create_directory(folder.work() / "ordner");
        std::filesystem::create_symlink("S65.h", folder.work() / "verweis.h");
        // The refused name and a good one go in together. If part of a refused name stayed in the
        // input, it would answer the next prompt and the transcript would no longer match. The
        // second name has exactly 39 characters, so the run also checks the accepted side of the
        // limit.
        const ToolRun run = folder.run(c.name + "\n" + name39 + "\n");
        expect_transcript(run, kBanner + kPrompt + c.message + kPrompt + kTarget +
                                   reports(2, 2, 2) + kDone);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(picture)));
    }
}

TEST(ConversionRun, EndOfInputAtThePromptEndsWithoutTouchingTheTarget)
{
    ToolFolder folder;
    folder.write("S65.h", "alt");
    // The one name is missing, so it is the second prompt that meets the end of the input.
    const ToolRun run = folder.run("fehlt.bmp\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.console, kBanner + kPrompt + kMissing + kPrompt + "\n!! Keine Quelldatei angegeben !!\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(folder.read("S65.h"), "alt");
}

TEST(ConversionRun, TablesOfEveryLayout)
{
    struct Case {
        const char* what;
        Picture picture;
        BmpOptions options;
        // The number after "Modi: ". It is width % 4 in every row but one, which equals the pad
        // bytes of a row: 129 pixels take 387 bytes, and 1 more makes 388, a multiple of four.
        // Height 0 expects 3 although 5 % 4 is 1, so the value is written out and not computed.
        int modus;
        // Set where bytes follow the pixel rows. The message is then expected, but the run must
        // still end with status 0 and a complete table.
        bool decodingError;
    };
    const Case cases[] = {
        {"one pad byte per row", test_pattern(129, 100), {}, 1, false},
        {"two pad bytes per row", test_pattern(130, 100), {}, 2, false},
        {"three pad bytes per row", test_pattern(131, 100), {}, 3, false},
        {"offset 138 after a 124-byte header", test_pattern(131, 100), {.dataOffset = 138}, 3, false},
        {"colour profile after the rows", test_pattern(130, 5), {.trailer = "profile"}, 2, true},
        {"top-down", test_pattern(131, 5), {.topDown = true}, 3, false},
        {"height 0", Picture{5, 0, {}}, {}, 3, false},
        {"height 1", test_pattern(5, 1), {}, 1, false},
        {"width 0", Picture{0, 5, {}}, {}, 0, false},
        {"width 1", test_pattern(1, 5), {}, 1, false},
        {"the stores' full 38720 pixels", test_pattern(176, 220), {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("bild.bmp", encode_bmp(c.picture, c.options));
        const ToolRun run = folder.run("bild.bmp\n");
        const std::string decoding = c.decodingError ? "\nDecodierungsfehler!! \n" : "";
        // The report is put together here and not by reports(), because the decoding message
        // belongs between the size line and the "Modi" line.
        expect_transcript(run, kBanner + kPrompt + kTarget + "X-Pixel: " +
                                   std::to_string(c.picture.width) + " Y-Pixel: " +
                                   std::to_string(c.picture.height) + "\n" + decoding + "Modi: " +
                                   std::to_string(c.modus) + "\n" + kDone);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(c.picture)));
    }
}

// The file with its bytes from `at` on replaced by `bytes`.
std::string patched(std::string file, std::size_t at, const std::string& bytes)
{
    // Overwrites exactly as many bytes as it is given, so the fields behind them keep their
    // offsets. The file is taken by value, which leaves the caller's copy unchanged for the next
    // case. An offset beyond the end of the file throws std::out_of_range.
    return file.replace(at, bytes.size(), bytes);
}

// The value as a little-endian field, lowest byte first, as bitmap headers store numbers: le(24,
// 2) gives 0x18 0x00. At most 4 bytes may be asked for, since a shift by 32 or more is undefined
// for a 32-bit value.
std::string le(std::uint32_t value, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k) {
        out.push_back(static_cast<char>(value >> (8 * k) & 0xFFU));
    }
    return out;
}

TEST(ConversionRun, OtherKindsOfBitmapAreRefusedAndLeaveTheOldTable)
{
    const Picture picture = test_pattern(4, 3);
    const std::string file = encode_bmp(picture);
    // Made from a picture of another size, 5 x 4 and not 4 x 3, so that a table written by mistake
    // cannot pass for the old one.
    const std::string oldTable = expected_table(test_pattern(5, 4));
    // Fields: 14-17 information header size, 28-29 bits a pixel, 30-33 compression.
    const std::pair<const char*, std::string> cases[] = {
        {"32 bits a pixel", patched(file, 28, le(32, 2))},
        {"16 bits with bit fields", patched(patched(file, 28, le(16, 2)), 30, le(3, 4))},
        {"8 bits with a palette", patched(file, 28, le(8, 2))},
        {"1 bit", patched(file, 28, le(1, 2))},
        {"run-length compression", patched(patched(file, 28, le(8, 2)), 30, le(1, 4))},
        {"JPEG inside", patched(file, 30, le(4, 4))},
        {"a 12-byte header", patched(file, 14, le(12, 4) + le(4, 2) + le(3, 2) + le(1, 2) + le(24, 2))},
        {"signature BA", patched(file, 0, "BA")},
        {"a PNG renamed", patched(file, 0, "\x89PNG\r\n\x1A\n\0\0\0\rIHDR")},
    };
    // Each case alters a few bytes of the same valid file, so the refusal must come from those
    // bytes. The 12-byte header fills bytes 14 to 25: its size in 4 bytes, then width, height,
    // planes and bits a pixel in 2 bytes each.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ToolFolder folder;
        folder.write("bild.bmp", bytes);
        folder.write("S65.h", oldTable);
        const ToolRun run = folder.run("bild.bmp\n");
        expect_transcript(run, kBanner + kPrompt + kTarget + failure("!! Keine unkomprimierte 24-Bit-Bitmap !!"));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), oldTable));
        // Only bild.bmp and S65.h may remain; a leftover temporary file would be a third name.
        EXPECT_EQ(folder.names().size(), 2U) << "a file left behind";
    }
    // The larger information headers of newer writers, with the data offset after them.
    for (const std::uint32_t size : {108U, 124U}) {
        SCOPED_TRACE(size);
        ToolFolder folder;
        // The pixels start behind the 14-byte file header and the information header: at 122 for
        // size 108, at 138 for size 124. The size field is patched to agree with that offset.
        folder.write("bild.bmp", patched(encode_bmp(picture, {.dataOffset = 14 + size}), 14, le(size, 4)));
        const ToolRun run = folder.run("bild.bmp\n");
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(4, 3, 0) + kDone);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(picture)));
    }
}

TEST(ConversionRun, RealWritersFilesAreConvertedOrRefusedByTheirKind)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    struct Case {
        const char* what;
        // Ends in a format prefix such as "BMP3:" with no space after it. The shell joins it to
        // the quoted path, and convert then writes that format whatever the file's extension says.
        std::string options;  // of convert, between the picture and the file it writes
        bool converted;
    };
    const Case cases[] = {
        {"BMP3, 40-byte header", "-alpha off -type TrueColor BMP3:", true},
        {"the default BMP of an opaque picture, 124-byte header", "-alpha off -type TrueColor BMP:", true},
        {"transparency, 32 bits", "-alpha set -channel A -evaluate set 50% BMP:", false},
        {"a palette of 8 bits", "-alpha off -type Palette BMP3:", false},
        {"a PNG named .bmp", "PNG:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        const std::string source = (folder.work() / "bild.bmp").string();
        // The "!" forces exactly 40 x 30 pixels, regardless of the logo's proportions.
        ASSERT_EQ(std::system(("convert logo: -resize '40x30!' " + c.options + "'" + source + "'").c_str()), 0);
        const ToolRun run = folder.run("bild.bmp\n");
        EXPECT_EQ(run.status, c.converted ? 0 : 1) << run.console;
        // The test's own decoder reads the same file, so the expected table comes from the pixels
        // convert really wrote. It must also agree with the case on whether this is a plain 24-bit
        // bitmap.
        const auto picture = decode_bmp(folder.read("bild.bmp"));
        EXPECT_EQ(picture.has_value(), c.converted);
        if (c.converted && picture) {
            EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(*picture)));
        } else {
            EXPECT_NE(run.console.find("!! Keine unkomprimierte 24-Bit-Bitmap !!"), std::string::npos);
            // The folder held no S65.h before the run, so a refusal must not create one, not even
            // empty.
            EXPECT_FALSE(std::filesystem::exists(folder.work() / "S65.h"));
        }
    }
}

TEST(ConversionRun, TopDownPicturesGiveTheTablesOfTheirBottomUpTwins)
{
    // Widths 1 to 4 cover each possible row padding: 1, 2, 3 and 0 bytes.
    for (int width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        const Picture picture = test_pattern(width, 3);
        std::string tables[2];
        for (const bool topDown : {false, true}) {
            ToolFolder folder;
            folder.write("bild.bmp", encode_bmp(picture, {.topDown = topDown}));
            const ToolRun run = folder.run("bild.bmp\n");
            expect_transcript(run, kBanner + kPrompt + kTarget + reports(width, 3, width % 4) + kDone);
            tables[topDown] = folder.read("S65.h");
        }
        // Comparing the twins shows whether row order matters; the next check rules out that both
        // are wrong in the same way.
        EXPECT_TRUE(same_bytes(tables[true], tables[false]));
        EXPECT_TRUE(same_bytes(tables[false], expected_table(picture)));
    }
}

TEST(ConversionRun, HostileHeadersEndQuickly)
{
    // Size field 0, data offset 0xFFFFFFFF: the skip to the pixels stops at the end of the file.
    std::string header = encode_bmp(test_pattern(1, 1)).substr(0, 54);
    header.replace(2, 4, std::string(4, '\0'));
    header.replace(10, 4, std::string(4, '\xFF'));
    struct Case {
        const char* what;
        std::string size;  // width and height fields, bytes 18 to 25
        std::string reports;
        std::string ending;
        std::string table;
    };
    // In the first case the height field reads as -1, one row top-down, and 65535 x 1 pixels
    // exceed the limit of 38720. In the second the height is -2^31, whose magnitude does not fit a
    // signed 32-bit integer; with width 0 the product is 0, so the size limit does not apply and
    // the table ends after its opening. The literal is split before the "e" because that letter is
    // a hex digit and would be read as part of \xDF.
    const Case cases[] = {
        {"every size byte 0xFF: width 65535, one row top-down", std::string(8, '\xFF'),
         "X-Pixel: 65535 Y-Pixel: 1\n", "\n!! Bild zu gross: hoechstens 38720 Pixel !!\n\n", ""},
        {"width 0, 2^31 rows top-down", std::string("\0\0\0\0\0\0\0\x80", 8),
         "X-Pixel: 0 Y-Pixel: 2147483648\n\nDecodierungsfehler!! \nModi: 0\n", kDone,
         "; Gr\xF6\xDF" "e (X*Y): 0*2147483648\r\n.db "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        // Patches a copy, so the header stays as it is for the next case. The 'x' bytes bring the
        // file to 100054 bytes, still far short of the data offset.
        folder.write("bild.bmp", std::string(header).replace(18, 8, c.size) + std::string(100000, 'x'));
        // The limit puts a number on "quickly": stepping through every byte up to the claimed
        // offset, or writing something for each of 2^31 rows, risks running past it.
        const ToolRun run = folder.run("bild.bmp\n", {.limit = std::chrono::seconds(5)});
        expect_transcript(run, kBanner + kPrompt + kTarget + c.reports + c.ending);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), c.table));
    }
}

}  // namespace
