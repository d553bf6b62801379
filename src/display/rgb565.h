// Packs pixels of blue, green and red bytes into the two bytes of the display's RGB565 word:
// 5 bits of red, 6 of green, 5 of blue, high byte first. Lower bits are dropped, not rounded.
#pragma once

#include "bitmap/bitmap_reader.h"

#include <array>
#include <cstdint>
#include <span>

namespace display {

// High byte then low byte of each pixel, in the pixel store's order.
using DisplayStore = std::array<std::int16_t, 2 * bitmap::kMaxPixels>;

// Packs every pixel of p (three entries each) into the next two entries of p16bit, which must
// have room for them. A byte past the end of the file (-1) contributes 0 to the word.
void pack(std::span<const int> p, std::span<std::int16_t> p16bit);

}  // namespace display
