// The CRC-32 that PNG's chunks and ZIP's entries carry (zlib's crc32: the reflected polynomial
// 0xEDB88320, begun and ended with all bits set), over bytes that may come in pieces. Four bytes
// a step, by tables built at compile time.
#pragma once

#include <cstdint>
#include <string_view>

namespace checksum {

// The CRC-32 of the bytes that gave `before` followed by `bytes`; `before` is 0 for none, so that
// crc32(b, crc32(a)) is the CRC-32 of a and b together, and crc32("") is 0.
std::uint32_t crc32(std::string_view bytes, std::uint32_t before = 0);

}  // namespace checksum
