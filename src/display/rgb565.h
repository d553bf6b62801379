// Packs pixels of blue, green and red bytes into the two bytes of the display's RGB565 word:
// 5 bits of red, 6 of green, 5 of blue, high byte first. Lower bits are dropped, not rounded.
// Widening turns the words back into bytes such that packing them again gives the same words.
#pragma once

#include <cstdint>
#include <span>

namespace display {

// Packs every pixel of p (three entries each, 0-255 or -1) into the next two entries of p16bit,
// which must have room for them. A byte past the end of the file (-1) contributes 0 to the word.
void pack(std::span<const int> p, std::span<std::int16_t> p16bit);

// Widens every word of p16bit (two entries each) into the blue, green and red entries of the
// next pixel of p, which must have room for them. Each channel repeats its top bits in the bits
// below (red r5 gives r5 * 8 + r5 / 4), so 0 stays 0 and full stays 255.
void widen(std::span<const std::int16_t> p16bit, std::span<int> p);

}  // namespace display
