#include "framing/working_copy.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace framing {

Size working_size(Size size, Size target, Turn turn)
{
    assert(size.width > 0 && size.height > 0 && target.width > 0 && target.height > 0);
    // The target as the unturned picture sees it.
    const Size wanted = turned(target, turn);
    const auto width = static_cast<double>(size.width);
    const auto height = static_cast<double>(size.height);
    const double factor = std::min({1.0,
                                    static_cast<double>(kWorkingFactor) *
                                        std::max(static_cast<double>(wanted.width) / width,
                                                 static_cast<double>(wanted.height) / height),
                                    std::sqrt(static_cast<double>(kMaxWorkingPixels) / (width * height))});
    const auto side = [factor](double length) {
        return std::max<std::int64_t>(1, std::llround(length * factor));
    };
    Size copy = {std::min(size.width, side(width)), std::min(size.height, side(height))};
    // Rounding, or a side kept at one pixel, may overshoot the bound: the longer side gives way.
    if (copy.width * copy.height > kMaxWorkingPixels) {
        if (copy.width >= copy.height) {
            copy.width = kMaxWorkingPixels / copy.height;
        } else {
            copy.height = kMaxWorkingPixels / copy.width;
        }
    }
    return copy;
}

}  // namespace framing
