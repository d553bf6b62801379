#include "display/dither.h"

#include "display/rgb565.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <vector>

namespace display {
namespace {

constexpr std::array<unsigned, 3> kShift = {0, 5, 11};  // of blue, green and red in the word
constexpr std::array<int, 3> kLevels = {32, 64, 32};
// Errors are kept in sixteenths of a byte, the unit of the weights.
constexpr int kUnit = 16;

// What the display shows for each level of each channel, taken from `widen`, and for every
// byte the level shown nearest to it (the lower one where two are as near).
struct Levels {
    std::array<std::array<int, 64>, 3> shown{};
    std::array<std::array<int, 256>, 3> nearest{};
};

Levels levels_of_the_display()
{
    Levels levels;
    for (std::size_t k = 0; k < 3; ++k) {
        for (int level = 0; level < kLevels[k]; ++level) {
            const auto word = static_cast<unsigned>(level) << kShift[k];
            const std::array<std::int16_t, 2> p16bit = {static_cast<std::int16_t>(word >> 8),
                                                        static_cast<std::int16_t>(word & 0xFFU)};
            std::array<int, 3> p{};
            widen(p16bit, p);
            levels.shown[k][static_cast<std::size_t>(level)] = p[k];
        }
        for (std::size_t value = 0; value < 256; ++value) {
            const auto distance = [&](int level) {
                return std::abs(levels.shown[k][static_cast<std::size_t>(level)] - static_cast<int>(value));
            };
            int& best = levels.nearest[k][value];
            for (int level = 1; level < kLevels[k]; ++level) {
                if (distance(level) < distance(best)) {
                    best = level;
                }
            }
        }
    }
    return levels;
}

}  // namespace

void dither(std::span<const int> p, std::int64_t xPixel, std::span<std::int16_t> p16bit)
{
    assert(p16bit.size() / 2 >= p.size() / 3);
    if (xPixel == 0) {
        return;
    }
    const auto width = static_cast<std::size_t>(xPixel);
    static const Levels levels = levels_of_the_display();
    const std::size_t rows = p.size() / 3 / width;
    // One entry per channel for each pixel of a row and one beside each end, where the error
    // that leaves the picture goes.
    std::vector<int> thisRow(3 * (width + 2));
    std::vector<int> nextRow(thisRow.size());
    for (std::size_t row = 0; row < rows; ++row) {
        std::swap(thisRow, nextRow);
        std::fill(nextRow.begin(), nextRow.end(), 0);
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t pixel = row * width + x;
            std::array<int, 3> level{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = 3 * (x + 1) + k;
                const int wanted = std::clamp(p[3 * pixel + k] * kUnit + thisRow[at], 0, 255 * kUnit);
                level[k] = levels.nearest[k][static_cast<std::size_t>((wanted + kUnit / 2) / kUnit)];
                const int error = wanted - levels.shown[k][static_cast<std::size_t>(level[k])] * kUnit;
                const int belowLeft = error * 3 / 16;
                const int below = error * 5 / 16;
                const int belowRight = error / 16;
                thisRow[at + 3] += error - belowLeft - below - belowRight;
                nextRow[at - 3] += belowLeft;
                nextRow[at] += below;
                nextRow[at + 3] += belowRight;
            }
            unsigned word = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                word |= static_cast<unsigned>(level[k]) << kShift[k];
            }
            p16bit[2 * pixel] = static_cast<std::int16_t>(word >> 8);
            p16bit[2 * pixel + 1] = static_cast<std::int16_t>(word & 0xFFU);
        }
    }
}

}  // namespace display
