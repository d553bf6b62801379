// The table's real consumer: S65.h written by bmp2s65 and included by an AVR program, assembled
// by avra. The code bytes of its Intel HEX output must be the table's bytes, high byte first.
#include "bmp_builder.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace testing_support;

constexpr const char* kProgram =
    ".device ATmega128\n"
    ".cseg\n"
    ".org 0\n"
    "bild:\n"
    ".include \"S65.h\"\n";

// The display bytes of the picture, top row first, each pixel high byte first.
std::vector<std::uint8_t> display_bytes(const Picture& picture)
{
    std::vector<std::uint8_t> bytes;
    for (const Bgr& pixel : picture.pixels) {
        const unsigned word = (unsigned{pixel.red} >> 3U) << 11U | (unsigned{pixel.green} >> 2U) << 5U | unsigned{pixel.blue} >> 3U;
        bytes.push_back(static_cast<std::uint8_t>(word >> 8U));
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFFU));
    }
    return bytes;
}

// The data bytes of an Intel HEX file in address order; records are checked for their sum.
std::vector<std::uint8_t> hex_bytes(const std::string& hex)
{
    std::map<std::uint32_t, std::uint8_t> memory;
    std::uint32_t base = 0;
    std::istringstream lines(hex);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        EXPECT_EQ(line[0], ':') << line;
        std::vector<std::uint8_t> record;
        for (std::size_t k = 1; k + 1 < line.size(); k += 2) {
            record.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(k, 2), nullptr, 16)));
        }
        std::uint8_t sum = 0;
        for (const std::uint8_t byte : record) {
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        EXPECT_EQ(sum, 0) << line;
        const std::uint32_t address = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
        switch (record[3]) {
        case 0x00:
            for (std::size_t k = 0; k < record[0]; ++k) {
                memory[base + address + static_cast<std::uint32_t>(k)] = record[4 + k];
            }
            break;
        case 0x02:
            base = static_cast<std::uint32_t>(record[4] << 8 | record[5]) * 16;
            break;
        default:
            break;
        }
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& [address, byte] : memory) {
        EXPECT_EQ(address, bytes.size()) << "a gap in the code";
        bytes.push_back(byte);
    }
    return bytes;
}

TEST(Assembler, AvraTakesTheTableAsItsBytesInOrder)
{
    if (std::string(AVRA_PROGRAM).empty()) {
        GTEST_SKIP() << "avra is not installed: scripts/check installs it";
    }
    const std::pair<int, int> sizes[] = {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {176, 132}, {220, 176}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const Picture picture = test_pattern(width, height);
        ToolFolder folder;
        folder.write("bild.bmp", encode_bmp(picture));
        ASSERT_EQ(folder.run("bild.bmp\n").status, 0);
        folder.write("programm.asm", kProgram);
        const ToolRun avra = folder.run("", {.command = {AVRA_PROGRAM}, .arguments = {"programm.asm"}});
        ASSERT_EQ(avra.status, 0) << avra.console << avra.errors;
        EXPECT_EQ(hex_bytes(folder.read("programm.hex")), display_bytes(picture));
    }
}

}  // namespace
