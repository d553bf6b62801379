#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace checksum {
namespace {

std::string every_byte()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Values of zlib's crc32; lengths that leave 0 to 3 bytes after the last step of four.
TEST(Crc32, WorkedValues)
{
    const struct {
        std::string bytes;
        std::uint32_t crc;
    } cases[] = {
        {"", 0},
        {std::string(1, '\0'), 0xD202EF8DU},
        {"123456789", 0xCBF43926U},  // the check value of CRC-32
        {"The quick brown fox jumps over the lazy dog", 0x414FA339U},
        {every_byte(), 0x29058C73U},
        {std::string(100000, '\0'), 0xD411957DU},
    };
    for (const auto& [bytes, crc] : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(crc32(bytes), crc);
    }
}

// Pieces of every length at every place give the CRC of the whole.
TEST(Crc32, PiecesGiveTheWhole)
{
    const std::string bytes = every_byte().substr(0, 23);
    const std::uint32_t whole = crc32(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        for (std::size_t second = cut; second <= bytes.size(); ++second) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << " and " << second);
            const std::string_view all = bytes;
            const std::uint32_t first = crc32(all.substr(0, cut));
            EXPECT_EQ(crc32(all.substr(second), crc32(all.substr(cut, second - cut), first)), whole);
        }
    }
}

}  // namespace
}  // namespace checksum
