// Every file of the BMP Suite through the real binary: it ends in time with a table or one of
// its messages, and a 24-bit uncompressed picture comes out as its pixels. The suite's folder
// comes from BMP2S65_BMPSUITE.
#include "bmp_builder.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using testing_support::Picture;

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint32_t le(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    }
    return value;
}

// The picture of an uncompressed 24-bit file read as the format defines it: rows bottom-up
// (top-down for a negative height), each padded to four bytes, from the data offset.
std::optional<Picture> decode_24bit(const std::string& file)
{
    if (file.size() < 54 || le(file, 14, 4) < 40 || le(file, 28, 2) != 24 || le(file, 30, 4) != 0) {
        return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(le(file, 18, 4));
    const auto height = static_cast<std::int32_t>(le(file, 22, 4));
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    if (width <= 0 || rows == 0 || width * rows > 38720) {
        return std::nullopt;
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t offset = le(file, 10, 4);
    if (offset + stride * static_cast<std::size_t>(rows) > file.size()) {
        return std::nullopt;
    }
    Picture picture{width, static_cast<int>(rows), {}};
    for (int y = 0; y < picture.height; ++y) {
        const int stored = height < 0 ? y : picture.height - 1 - y;
        const std::size_t row = offset + stride * static_cast<std::size_t>(stored);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(file[row + 3 * x + k]); };
            picture.pixels.push_back({byte(0), byte(1), byte(2)});
        }
    }
    return picture;
}

bool shows(const std::string& console, const char* message)
{
    return console.find(message) != std::string::npos;
}

constexpr const char* kPixelsMissing = "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!";

TEST(BmpSuite, EveryFileEndsWithATableOrAMessage)
{
    const char* folder = std::getenv("BMP2S65_BMPSUITE");
    if (folder == nullptr || !std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "BMP2S65_BMPSUITE does not name the BMP Suite's folder: suite not run";
    }
    int files = 0;
    int pictures = 0;
    int cut = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        ++files;
        SCOPED_TRACE(entry.path().string());
        const std::string file = file_bytes(entry.path());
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
                        shows(run.console, "!! Bild zu gross: hoechstens 38720 Pixel !!"))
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
        if (const auto picture = decode_24bit(file)) {
            ++pictures;
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(testing_support::same_bytes(table, testing_support::expected_table(*picture)));
        }
    }
    EXPECT_GT(files, 0) << "no .bmp files in " << folder;
    RecordProperty("files", files);
    RecordProperty("pictures", pictures);
    std::cout << files << " files, " << pictures << " of them 24-bit pictures compared pixel for pixel, "
              << cut << " reported as cut short\n";
}

}  // namespace
