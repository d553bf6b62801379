// Brings a decoded picture's working copy to a frame: turned and mirrored first, then cut to
// cover the frame, fitted whole onto a background, or stretched. Scaling by area makes each frame
// pixel the mean of the picture's pixels it covers, weighted by the area it covers of each, from
// the copy's block sums (exact where the copy's blocks are single pixels or lie whole in frame
// pixels, else each block taken as its mean); scaling to the nearest takes the picture's pixel
// under each frame pixel's centre, or the centre pixel of the copy's block that holds it.
// Transparent parts lie on the background. Computes and prints nothing else.
#pragma once

#include "framing/working_copy.h"

#include <cstdint>
#include <span>

namespace framing {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

enum class Turn { None, Quarter, Half, ThreeQuarters };  // clockwise by 0, 90, 180, 270 degrees

struct Orientation {
    Turn turn = Turn::None;
    bool mirrored = false;  // left and right swapped after the turn
};

// The size of a picture of `size` after the turn: a quarter or three quarters swap the sides.
Size turned(Size size, Turn turn);

enum class Fitting {
    Cover,    // "Zuschneiden": scaled to cover the frame, the centre cut out
    Contain,  // "Einpassen": scaled to fit whole into the frame, centred on the background
    Stretch,  // "Verzerren": scaled to the frame in each direction on its own
};

enum class Scaling {
    Area,     // each frame pixel the mean of the source it covers, weighted by area
    Nearest,  // pixel i of a side scaled to T from S takes source pixel floor((2i + 1) S / (2 T))
};

struct Framing {
    Size frame;
    Fitting fitting = Fitting::Cover;
    Scaling scaling = Scaling::Area;
    Colour background;
};

// Where the scaled picture lies in the frame: its scaled size and the frame position of its
// top left corner, negative where the frame cuts it.
struct Placement {
    Size scaled;
    std::int64_t left = 0;
    std::int64_t top = 0;
};

// The scaled size is rounded to whole pixels and never below one; a picture of the frame's
// proportions fills it exactly in every fitting. Both sizes must be at least 1 x 1.
Placement place(Size source, Size frame, Fitting fitting);

// Fills p with the frame's blue, green and red entries (0-255), top row first, as the pixel
// store of a top-down bitmap holds them; p must hold 3 * frame.width * frame.height entries.
// A picture held in blocks of one pixel and framed at its own turned size by Stretch comes
// through unchanged. Returns false and leaves p alone when the copy has no pixels.
bool fit(const WorkingCopy& source, Orientation orientation, const Framing& framing, std::span<int> p);

}  // namespace framing
