#include "display/rgb565.h"

#include <cassert>

namespace display {

void pack(std::span<const int> p, std::span<std::int16_t> p16bit)
{
    assert(p16bit.size() / 2 >= p.size() / 3);
    for (std::size_t i = 0; i < p.size() / 3; ++i) {
        // Signed division, not a shift: -1 / 8 and -1 / 4 are 0.
        const int blue = p[3 * i] / 8;
        const int green = p[3 * i + 1] / 4;
        const int red = p[3 * i + 2] / 8;
        p16bit[2 * i] = static_cast<std::int16_t>(red << 3 | green >> 3);
        p16bit[2 * i + 1] = static_cast<std::int16_t>(blue | ((green << 5) & 0xFF));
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
