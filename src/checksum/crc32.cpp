/*
 * Folds the bytes into a 32-bit register, four at a time while that many are left and then singly,
 * by tables the compiler fills in. The register is inverted on entry and again on return, so a
 * result passed back as `before` resumes where it stopped.
 */
#include "checksum/crc32.h"

#include <array>
#include <cstddef>

namespace checksum {
namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so that four bytes take one lookup
// each.
constexpr std::array<std::array<std::uint32_t, 256>, 4> kTables = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            // For n = 128, seven shifts bring the bit down to 1 and the eighth step gives
            // 0xEDB88320.
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 4; ++k) {
        for (std::size_t n = 0; n < 256; ++n) {
            const std::uint32_t c = tables[k - 1][n];
            tables[k][n] = tables[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}();

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t before)
{
    std::uint32_t crc = before ^ 0xFFFFFFFFU;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = at + bytes.size();
    for (; end - at >= 4; at += 4) {
        crc ^= static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
        // The earliest byte is lowest and has three behind it, hence table 3.
        crc = kTables[3][crc & 0xFF] ^ kTables[2][crc >> 8 & 0xFF] ^ kTables[1][crc >> 16 & 0xFF] ^ kTables[0][crc >> 24];
    }
    for (; at != end; ++at) {
        crc = kTables[0][(crc ^ *at) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

}  // namespace checksum
