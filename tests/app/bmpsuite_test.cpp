// Every file of the BMP Suite through the real binary: it ends in time with a table or one of
// its messages, every other kind of bitmap is refused as such, and a 24-bit uncompressed picture
// comes out as its pixels and goes through the preview and back. The suite's folder comes from
// BMP2S65_BMPSUITE.
#include "bmp_builder.h"
#include "same_bytes.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using testing_support::Picture;

bool shows(const std::string& console, const char* message)
{
    return console.find(message) != std::string::npos;
}

constexpr const char* kPixelsMissing = "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!";
constexpr const char* kOtherKind = "!! Keine unkomprimierte 24-Bit-Bitmap !!";

std::uint32_t little_endian(const std::string& file, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int k = bytes; k-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(k)]);
    }
    return value;
}

// A whole header of another kind than "BM", 40 header bytes or more, 24 bits and no compression.
bool other_kind(const std::string& file)
{
    return file.size() >= 54 && (file.substr(0, 2) != "BM" || little_endian(file, 14, 4) < 40 ||
                                 little_endian(file, 28, 2) != 24 || little_endian(file, 30, 4) != 0);
}

// The preview of the table shows the picture's display colours, and bmp2s65 on the preview
// writes the very same table again.
void expect_preview_round_trip(const testing_support::ToolFolder& work, const Picture& picture,
                               const std::string& table)
{
    const auto preview = work.run("", {.command = testing_support::preview_command()});
    EXPECT_EQ(preview.status, 0) << preview.console;
    const std::string shown = work.read("S65.vorschau.bmp");
    EXPECT_TRUE(testing_support::same_bytes(
        shown, testing_support::encode_bmp(testing_support::as_displayed(picture), {.padByte = 0})));
    testing_support::ToolFolder again;
    again.write("bild.bmp", shown);
    EXPECT_EQ(again.run("bild.bmp\n").status, 0);
    EXPECT_TRUE(testing_support::same_bytes(again.read("S65.h"), table)) << "the preview's table differs";
}

TEST(BmpSuite, EveryFileEndsWithATableOrAMessage)
{
    const char* folder = std::getenv("BMP2S65_BMPSUITE");
    if (folder == nullptr || !std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "BMP2S65_BMPSUITE does not name the BMP Suite's folder: suite not run";
    }
    int files = 0;
    int pictures = 0;
    int cut = 0;
    int otherKinds = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        ++files;
        SCOPED_TRACE(entry.path().string());
        const std::string file = testing_support::file_bytes(entry.path());
        testing_support::ToolFolder work;
        work.write("bild.bmp", file);
        const auto run = work.run("bild.bmp\n", {.limit = std::chrono::seconds(10)});
        ASSERT_TRUE(run.finished) << "still running after 10 s";
        EXPECT_EQ(run.errors, "") << "standard error, where the sanitizers report";
        const std::string table = work.read("S65.h");
        if (run.status == 0 || shows(run.console, kPixelsMissing)) {
            EXPECT_TRUE(run.status == 0 ? shows(run.console, "\nfertig \n\n") : run.status == 1);
            EXPECT_EQ(table.rfind("; Gr\xF6\xDF" "e (X*Y): ", 0), 0U);
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(shows(run.console, "!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!") ||
                        shows(run.console, "!! Bild zu gross: hoechstens 38720 Pixel !!") ||
                        shows(run.console, kOtherKind))
                << run.console;
            EXPECT_FALSE(std::filesystem::exists(work.work() / "S65.h")) << "a table of a refused file";
        }
        if (testing_support::tool_is_windows()) {
            testing_support::ToolFolder native;
            native.write("bild.bmp", file);
            const auto reference = native.run("bild.bmp\n", {.limit = std::chrono::seconds(10),
                                                        .command = testing_support::native_command()});
            EXPECT_EQ(run.status, reference.status) << "the native build's status differs";
            EXPECT_TRUE(testing_support::same_bytes(table, native.read("S65.h")))
                << "S65.h differs from the native build's";
        }
        cut += shows(run.console, kPixelsMissing);
        // Palette, 16- and 32-bit, compressed and PNG or JPEG inside: refused, and nothing else is.
        EXPECT_EQ(shows(run.console, kOtherKind), other_kind(file)) << run.console;
        otherKinds += other_kind(file);
        if (const auto picture = testing_support::decode_bmp(file)) {
            ++pictures;
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(testing_support::same_bytes(table, testing_support::expected_table(*picture)));
            expect_preview_round_trip(work, *picture, table);
        }
    }
    EXPECT_GT(files, 0) << "no .bmp files in " << folder;
    RecordProperty("files", files);
    RecordProperty("pictures", pictures);
    std::cout << files << " files, " << pictures << " of them 24-bit pictures compared pixel for pixel, "
              << cut << " reported as cut short, " << otherKinds << " refused as another kind\n";
}

}  // namespace
