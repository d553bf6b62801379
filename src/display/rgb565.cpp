#include "display/rgb565.h"

#include <cassert>

namespace display {

void pack(std::span<const int> p, std::span<std::int16_t> p16bit)
{
    assert(p16bit.size() / 2 >= p.size() / 3);
    for (std::size_t i = 0; i < p.size() / 3; ++i) {
        const int blue = p[3 * i];
        const int green = p[3 * i + 1];
        const int red = p[3 * i + 2];
        if ((blue | green | red) < 0) {
            // A byte past the end of the file: signed division, not a shift, makes -1 give 0.
            p16bit[2 * i] = static_cast<std::int16_t>(red / 8 << 3 | green / 4 >> 3);
            p16bit[2 * i + 1] = static_cast<std::int16_t>(blue / 8 | ((green / 4 << 5) & 0xFF));
        } else {
            // For 0-255 the divisions are shifts: the top bits stay where the word wants them.
            p16bit[2 * i] = static_cast<std::int16_t>((red & 0xF8) | green >> 5);
            p16bit[2 * i + 1] = static_cast<std::int16_t>(((green << 3) & 0xE0) | blue >> 3);
        }
    }
}

void widen(std::span<const std::int16_t> p16bit, std::span<int> p)
{
    assert(p.size() / 3 >= p16bit.size() / 2);
    for (std::size_t i = 0; i < p16bit.size() / 2; ++i) {
        const unsigned word = (static_cast<unsigned>(p16bit[2 * i]) & 0xFFU) << 8 |
                              (static_cast<unsigned>(p16bit[2 * i + 1]) & 0xFFU);
        const unsigned red = word >> 11;
        const unsigned green = word >> 5 & 0x3FU;
        const unsigned blue = word & 0x1FU;
        p[3 * i] = static_cast<int>(blue << 3 | blue >> 2);
        p[3 * i + 1] = static_cast<int>(green << 2 | green >> 4);
        p[3 * i + 2] = static_cast<int>(red << 3 | red >> 2);
    }
}

}  // namespace display
