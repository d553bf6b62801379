// How far the browser brings a large picture down before the core fits it: to a working copy of
// a few times the target's size, so that the core's memory and the cost of fitting again do not
// grow with the photo. The copy's size depends on the picture, the target and the turn alone,
// never on the fitting, so that another fitting, background or dithering works on the same copy.
#pragma once

#include "framing/fit.h"

#include <cstdint>

namespace framing {

// The copy is this many times as large as the picture scaled to cover the target, so that a
// display pixel averages at least 3 x 3 pixels of the copy in every fitting (short of the bound
// below).
inline constexpr std::int64_t kWorkingFactor = 3;
// A bound for pictures of extreme proportions (a panorama cut to cover the display): 16 MB of
// red, green, blue and alpha.
inline constexpr std::int64_t kMaxWorkingPixels = std::int64_t{1} << 22;

// The size of the working copy of a decoded picture of `size` (before the turn) for a target of
// `target` (after the turn): the picture scaled by one factor in both directions, each side
// rounded and at least 1, and at most kMaxWorkingPixels; `size` itself when the picture is no
// larger than the copy would be. Both sizes must be at least 1 x 1.
Size working_size(Size size, Size target, Turn turn);

}  // namespace framing
