#include "display/dither.h"

#include "display/rgb565.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace display {
namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 132;
// One display step of blue, green and red: 255 / 31 and 255 / 63, rounded down.
constexpr std::array<int, 3> kStep = {8, 4, 8};

struct Packed {
    std::vector<std::int16_t> p16bit;
    std::vector<int> shown;  // the words widened, as the display shows them
};

Packed shown_after(const std::vector<int>& p, bool dithered)
{
    Packed packed{std::vector<std::int16_t>(p.size() / 3 * 2), std::vector<int>(p.size())};
    if (dithered) {
        dither(p, kWidth, packed.p16bit);
    } else {
        pack(p, packed.p16bit);
    }
    widen(packed.p16bit, packed.shown);
    return packed;
}

std::vector<int> flat(std::array<int, 3> bgr)
{
    std::vector<int> p;
    for (int pixel = 0; pixel < kWidth * kHeight; ++pixel) {
        p.insert(p.end(), bgr.begin(), bgr.end());
    }
    return p;
}

TEST(DisplayDither, ColoursTheDisplayShowsStayAsTheyAre)
{
    constexpr std::array<int, 3> shown[] = {{0, 0, 0}, {255, 255, 255}, {0x52, 0xa2, 0x10}, {0xff, 0x00, 0x84}};
    for (const auto& bgr : shown) {
        SCOPED_TRACE(testing::Message() << bgr[0] << "," << bgr[1] << "," << bgr[2]);
        const std::vector<int> p = flat(bgr);
        EXPECT_EQ(shown_after(p, true).p16bit, shown_after(p, false).p16bit);
    }
}

TEST(DisplayDither, AFlatColourKeepsItsMean)
{
    constexpr std::array<int, 3> colours[] = {{100, 100, 100}, {3, 130, 250}, {252, 2, 37}};
    for (const auto& bgr : colours) {
        SCOPED_TRACE(testing::Message() << bgr[0] << "," << bgr[1] << "," << bgr[2]);
        const std::vector<int> shown = shown_after(flat(bgr), true).shown;
        for (std::size_t k = 0; k < 3; ++k) {
            double sum = 0;
            for (std::size_t at = k; at < shown.size(); at += 3) {
                sum += shown[at];
            }
            EXPECT_NEAR(sum / (kWidth * kHeight), bgr[k], 0.5) << "channel " << k;
        }
    }
}

// A smooth ramp in each channel, along the rows or down the columns: red rising, green falling,
// blue over the middle half only.
std::vector<int> gradient(bool alongRows)
{
    std::vector<int> p;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double t = alongRows ? x / (kWidth - 1.0) : y / (kHeight - 1.0);
            p.push_back(static_cast<int>(std::lround(64 + 127 * t)));
            p.push_back(static_cast<int>(std::lround(255 * (1 - t))));
            p.push_back(static_cast<int>(std::lround(255 * t)));
        }
    }
    return p;
}

struct Quality {
    double meanError = 0;  // of each 4 x 4 block and channel, the mean shown minus the source
    int farthest = 0;      // in display steps, the worst pixel of any channel
    int bands = 0;         // flat lines across the ramp, counted once for each channel
};

constexpr int kBlock = 4;

Quality quality(const std::vector<int>& p, const std::vector<int>& shown, bool alongRows)
{
    const auto at = [](int x, int y, std::size_t k) { return 3 * static_cast<std::size_t>(y * kWidth + x) + k; };
    Quality q;
    double errorSum = 0;
    for (int top = 0; top < kHeight; top += kBlock) {
        for (int left = 0; left < kWidth; left += kBlock) {
            for (std::size_t k = 0; k < 3; ++k) {
                int difference = 0;
                for (int y = top; y < top + kBlock; ++y) {
                    for (int x = left; x < left + kBlock; ++x) {
                        const int error = shown[at(x, y, k)] - p[at(x, y, k)];
                        difference += error;
                        q.farthest = std::max(q.farthest, (std::abs(error) + kStep[k] - 1) / kStep[k]);
                    }
                }
                errorSum += std::abs(difference) / double{kBlock * kBlock};
            }
        }
    }
    q.meanError = errorSum / (3 * (kWidth / kBlock) * (kHeight / kBlock));

    // A flat band: a line across the ramp (a column along the rows, a row down the columns) that
    // shows one value of a channel although the source there is half a display step or more away.
    const int lines = alongRows ? kWidth : kHeight;
    const int length = alongRows ? kHeight : kWidth;
    const auto of_line = [&](const std::vector<int>& picture, int line, int along, std::size_t k) {
        return alongRows ? picture[at(line, along, k)] : picture[at(along, line, k)];
    };
    for (std::size_t k = 0; k < 3; ++k) {
        for (int line = 0; line < lines; ++line) {
            bool flat = true;
            for (int along = 1; along < length && flat; ++along) {
                flat = of_line(shown, line, along, k) == of_line(shown, line, 0, k);
            }
            const int away = std::abs(of_line(shown, line, 0, k) - of_line(p, line, 0, k));
            q.bands += flat && 2 * away >= kStep[k] ? 1 : 0;
        }
    }
    return q;
}

TEST(DisplayDither, ASmoothGradientKeepsItsColoursWithoutBands)
{
    for (const bool alongRows : {true, false}) {
        SCOPED_TRACE(alongRows ? "along the rows" : "down the columns");
        const std::vector<int> p = gradient(alongRows);
        const Quality truncated = quality(p, shown_after(p, false).shown, alongRows);
        const Quality dithered = quality(p, shown_after(p, true).shown, alongRows);
        // Truncation shows the bands and the bias that dithering takes away.
        EXPECT_GT(truncated.bands, 50);
        EXPECT_GT(truncated.meanError, 1.0);
        EXPECT_LT(dithered.meanError, truncated.meanError / 4);
        EXPECT_LE(dithered.farthest, 2);
        EXPECT_EQ(dithered.bands, 0);
        RecordProperty("meanErrorTruncated", std::to_string(truncated.meanError));
        RecordProperty("meanErrorDithered", std::to_string(dithered.meanError));
    }
}

TEST(DisplayDither, KeepsThePixelOrderAndTouchesNothingElse)
{
    // Red, then blue: exact colours, packed as `pack` packs them.
    const std::array p = {0, 0, 255, 255, 0, 0};
    std::array<std::int16_t, 6> p16bit = {7, 7, 7, 7, 7, 7};
    dither(p, 2, p16bit);
    EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{0xf8, 0x00, 0x00, 0x1f, 7, 7}));

    p16bit = {7, 7, 7, 7, 7, 7};
    dither(p, 0, p16bit);
    EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{7, 7, 7, 7, 7, 7}));
}

}  // namespace
}  // namespace display
