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

constexpr std::array<std::array<int, 8>, 8> kBayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};
constexpr int kNever = 64;  // above every entry of the matrix

// For each channel: what the display shows for each level, taken from `widen`; for every byte
// the level shown nearest to it (the lower one where two are as near), the highest level shown
// at or below it, and the least matrix entry from which it takes the level above that one.
struct Levels {
    std::array<std::array<int, 64>, 3> shown{};
    std::array<std::array<int, 256>, 3> nearest{};
    std::array<std::array<int, 256>, 3> below{};
    std::array<std::array<int, 256>, 3> upFrom{};
};

Levels levels_of_the_display()
{
    Levels levels;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto shown = [&](int level) { return levels.shown[k][static_cast<std::size_t>(level)]; };
        for (int level = 0; level < kLevels[k]; ++level) {
            const auto word = static_cast<unsigned>(level) << kShift[k];
            const std::array<std::int16_t, 2> p16bit = {static_cast<std::int16_t>(word >> 8),
                                                        static_cast<std::int16_t>(word & 0xFFU)};
            std::array<int, 3> p{};
            widen(p16bit, p);
            levels.shown[k][static_cast<std::size_t>(level)] = p[k];
        }
        for (int value = 0; value < 256; ++value) {
            const auto v = static_cast<std::size_t>(value);
            const auto distance = [&](int level) { return std::abs(shown(level) - value); };
            int& best = levels.nearest[k][v];
            for (int level = 1; level < kLevels[k]; ++level) {
                if (distance(level) < distance(best)) {
                    best = level;
                }
            }
            int& lo = levels.below[k][v];
            while (lo + 1 < kLevels[k] && shown(lo + 1) <= value) {
                ++lo;
            }
            // With d = v - shown(lo) and step D to the next level, f = d / D, and
            // f + (M + 0.5) / 64 >= 1 holds for M >= (127 D - 128 d) / (2 D), rounded up.
            if (lo + 1 == kLevels[k] || value == shown(lo)) {
                levels.upFrom[k][v] = kNever;
            } else {
                const int d = value - shown(lo);
                const int step = shown(lo + 1) - shown(lo);
                levels.upFrom[k][v] = (127 * step - 128 * d + 2 * step - 1) / (2 * step);
            }
        }
    }
    return levels;
}

const Levels& levels()
{
    static const Levels levels = levels_of_the_display();
    return levels;
}

void put(std::span<std::int16_t> p16bit, std::size_t pixel, const std::array<int, 3>& level)
{
    unsigned word = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        word |= static_cast<unsigned>(level[k]) << kShift[k];
    }
    p16bit[2 * pixel] = static_cast<std::int16_t>(word >> 8);
    p16bit[2 * pixel + 1] = static_cast<std::int16_t>(word & 0xFFU);
}

// Visits the rows top row first: row counts from the table's top, stored names the store's row.
template <typename Visit>
void in_table_order(std::size_t rows, stores::RowOrder order, Visit visit)
{
    for (std::size_t row = 0; row < rows; ++row) {
        visit(row, order == stores::RowOrder::TopDown ? row : rows - 1 - row);
    }
}

void diffuse(std::span<const int> p, std::size_t width, std::size_t rows, stores::RowOrder order,
             std::span<std::int16_t> p16bit)
{
    const Levels& display = levels();
    // One entry per channel for each pixel of a row and one beside each end, where the error
    // that leaves the picture goes.
    std::vector<int> thisRow(3 * (width + 2));
    std::vector<int> nextRow(thisRow.size());
    in_table_order(rows, order, [&](std::size_t, std::size_t stored) {
        std::swap(thisRow, nextRow);
        std::fill(nextRow.begin(), nextRow.end(), 0);
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t pixel = stored * width + x;
            std::array<int, 3> level{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = 3 * (x + 1) + k;
                const int wanted = std::clamp(std::max(0, p[3 * pixel + k]) * kUnit + thisRow[at], 0, 255 * kUnit);
                level[k] = display.nearest[k][static_cast<std::size_t>((wanted + kUnit / 2) / kUnit)];
                const int error = wanted - display.shown[k][static_cast<std::size_t>(level[k])] * kUnit;
                const int belowLeft = error * 3 / 16;
                const int below = error * 5 / 16;
                const int belowRight = error / 16;
                thisRow[at + 3] += error - belowLeft - below - belowRight;
                nextRow[at - 3] += belowLeft;
                nextRow[at] += below;
                nextRow[at + 3] += belowRight;
            }
            put(p16bit, pixel, level);
        }
    });
}

void order_by_matrix(std::span<const int> p, std::size_t width, std::size_t rows, stores::RowOrder order,
                     std::span<std::int16_t> p16bit)
{
    const Levels& display = levels();
    in_table_order(rows, order, [&](std::size_t row, std::size_t stored) {
        const auto& matrixRow = kBayer[row % 8];
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t pixel = stored * width + x;
            const int entry = matrixRow[x % 8];
            std::array<int, 3> level{};
            for (std::size_t k = 0; k < 3; ++k) {
                const auto v = static_cast<std::size_t>(std::max(0, p[3 * pixel + k]));
                level[k] = display.below[k][v] + (entry >= display.upFrom[k][v] ? 1 : 0);
            }
            put(p16bit, pixel, level);
        }
    });
}

}  // namespace

void dither(const stores::Picture& picture, std::span<const int> p, std::span<std::int16_t> p16bit, Dither kind)
{
    const auto width = static_cast<std::size_t>(picture.xPixel);
    const auto rows = static_cast<std::size_t>(picture.yPixel);
    const stores::RowOrder order = picture.order;
    assert(p.size() >= 3 * width * rows && p16bit.size() >= 2 * width * rows);
    switch (kind) {
    case Dither::ErrorDiffusion:
        diffuse(p, width, rows, order, p16bit);
        break;
    case Dither::Ordered:
        order_by_matrix(p, width, rows, order, p16bit);
        break;
    }
}

}  // namespace display
