// Brings a decoded picture of any size (red, green, blue and alpha bytes, as a browser decodes
// one) to the display's frame: cut to cover it, fitted whole onto a background, or stretched.
// Scaling averages the source pixels each frame pixel covers, weighted by the area they cover;
// transparent parts lie on the background. Computes and prints nothing else.
#pragma once

#include <cstdint>
#include <span>

namespace picture {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Red, green, blue, alpha of each pixel, top row first, each row left to right; alpha 0 is
// transparent, 255 opaque (not premultiplied).
struct RgbaPicture {
    Size size;
    std::span<const std::uint8_t> rgba;
};

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

enum class Fitting {
    Cover,    // "Zuschneiden": scaled to cover the frame, the centre cut out
    Contain,  // "Einpassen": scaled to fit whole into the frame, centred on the background
    Stretch,  // "Verzerren": scaled to the frame in each direction on its own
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
// Returns false and leaves p alone when the picture has no pixels or its bytes do not match its
// size.
bool fit(const RgbaPicture& source, Size frame, Fitting fitting, Colour background, std::span<int> p);

}  // namespace picture
