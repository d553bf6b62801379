// Packs pixels into RGB565 words like `pack`, but with error diffusion (Floyd-Steinberg): each
// channel takes the display level whose widened colour is nearest to the wanted value, and what
// the display then shows too much or too little is passed on to the pixels not yet packed, 7/16
// to the right, 3/16, 5/16 and 1/16 to the next row. Smooth gradients keep their mean colour
// instead of breaking into flat bands.
#pragma once

#include <cstdint>
#include <span>

namespace display {

// Packs the pixels of p (blue, green, red entries 0-255, rows of xPixel pixels in store order)
// into p16bit, which must have room for them, as `pack` does. The error flows along each row
// and into the row stored next. Nothing is packed when xPixel is 0.
void dither(std::span<const int> p, std::int64_t xPixel, std::span<std::int16_t> p16bit);

}  // namespace display
