// The run's fixed stores and the capacity they set. The bitmap reader fills them, the packing and
// the table work on them; each side takes the sizes from here, so neither needs to know the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace stores {

// 14-byte file header plus 40-byte information header: the bytes a bitmap's fields are taken from.
inline constexpr std::size_t kHeaderSize = 54;
// The stores hold 38720 pixels, 176 x 220: the capacity the tool has always had, the display's
// 176 x 132 = 23232 with room to spare, in a picture of any shape.
inline constexpr std::int64_t kMaxPixels = 38720;

// The order of a picture's rows in the stores: a bitmap's own, bottom row first unless its
// height field is negative; the table's, top row first.
enum class RowOrder { BottomUp, TopDown };

// A picture in the stores: its size, and the order its rows stand in.
struct Picture {
    std::int64_t xPixel = 0;
    std::int64_t yPixel = 0;
    RowOrder order = RowOrder::BottomUp;

    [[nodiscard]] constexpr std::int64_t pixels() const { return xPixel * yPixel; }
};

// Byte k of the file as 0-255, or -1 where the file had already ended.
using HeaderBytes = std::array<int, kHeaderSize>;
// Blue, green, red of each pixel in file order (bottom row first for a bottom-up picture),
// each 0-255 or -1 past the end of the file.
using PixelStore = std::array<int, 3 * kMaxPixels>;
// High byte then low byte of each pixel's RGB565 word, in the pixel store's order.
using DisplayStore = std::array<std::int16_t, 2 * kMaxPixels>;

// About 620 KB, created once per run and never grown.
struct Stores {
    HeaderBytes BMPdaten;
    PixelStore p;
    DisplayStore p16bit;
};

}  // namespace stores
