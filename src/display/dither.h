// Packs pixels into RGB565 words like `pack`, but dithered to the display's 32, 64 and 32 levels
// of red, green and blue, each level measured as the colour the display shows for it (the byte
// that `widen` gives back), so that smooth gradients keep their mean colour instead of breaking
// into flat bands. Both dithers run in the table's row order, top row first, whatever order the
// store holds the rows in: a top-down and a bottom-up copy of one picture give the same table.
#pragma once

#include "stores/stores.h"

#include <cstdint>
#include <span>

namespace display {

enum class Dither {
    // Floyd-Steinberg. Each channel, carried in sixteenths of a byte, is rounded to a whole byte
    // and takes the level shown nearest to that byte (the lower one where two are as near). What
    // the display then shows too much or too little goes on to the pixels not yet packed: 3/16,
    // 5/16 and 1/16 of it, each rounded towards zero, below left, below and below right, and the
    // rest, 7/16 and what the rounding left, to the right. What would leave the picture is lost,
    // and so is what would carry a channel below 0 or above 255.
    ErrorDiffusion,
    // The 8 x 8 Bayer matrix M (0-63), anchored at the table's top-left pixel. A byte v that lies
    // a fraction f of the way from the shown level lo to the next takes lo + 1 where
    // f + (M + 0.5) / 64 reaches 1, else lo: levels the display shows stay exactly as they are,
    // and every 8 x 8 block of a flat colour keeps its mean within 1/128 of a level's step. The
    // fraction is measured between the bytes the display shows, which repeat a level's top bits
    // (level 1 of red shows as 8), not on the straight scale v * (n - 1) / 255, on which most
    // shown levels would lie between two steps and be dithered.
    Ordered,
};

// Packs the picture's pixels in p (blue, green, red entries 0-255, rows in the picture's order)
// into p16bit, which must have room for them, in the same store order as `pack`. An entry of -1
// (past the end of a file) counts as 0.
void dither(const stores::Picture& picture, std::span<const int> p, std::span<std::int16_t> p16bit, Dither kind);

}  // namespace display
