#include "display/dither.h"

#include "display/rgb565.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace display {
namespace {

using stores::RowOrder;

constexpr int kWidth = 176;
constexpr int kHeight = 132;
// One display step of blue, green and red: 255 / 31 and 255 / 63, rounded down.
constexpr std::array<int, 3> kStep = {8, 4, 8};

struct Packed {
    std::vector<std::int16_t> p16bit;
    std::vector<int> shown;  // the words widened, as the display shows them
};

// Packs a top-down picture of the display's size, dithered by `kind` or, without one, truncated.
Packed shown_after(const std::vector<int>& p, std::optional<Dither> kind)
{
    Packed packed{std::vector<std::int16_t>(p.size() / 3 * 2), std::vector<int>(p.size())};
    if (kind) {
        dither({kWidth, kHeight, RowOrder::TopDown}, p, packed.p16bit, *kind);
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

constexpr Dither kBoth[] = {Dither::ErrorDiffusion, Dither::Ordered};

TEST(DisplayDither, ColoursTheDisplayShowsStayAsTheyAre)
{
    constexpr std::array<int, 3> shown[] = {{0, 0, 0}, {255, 255, 255}, {0x52, 0xa2, 0x10}, {0xff, 0x00, 0x84}};
    for (const Dither kind : kBoth) {
        for (const auto& bgr : shown) {
            SCOPED_TRACE(testing::Message() << "dither " << static_cast<int>(kind) << ", " << bgr[0] << ","
                                            << bgr[1] << "," << bgr[2]);
            const std::vector<int> p = flat(bgr);
            EXPECT_EQ(shown_after(p, kind).p16bit, shown_after(p, std::nullopt).p16bit);
        }
    }
}

TEST(DisplayDither, AFlatColourKeepsItsMean)
{
    constexpr std::array<int, 3> colours[] = {{100, 100, 100}, {3, 130, 250}, {252, 2, 37}};
    for (const auto& bgr : colours) {
        SCOPED_TRACE(testing::Message() << bgr[0] << "," << bgr[1] << "," << bgr[2]);
        const std::vector<int> shown = shown_after(flat(bgr), Dither::ErrorDiffusion).shown;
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
        const Quality truncated = quality(p, shown_after(p, std::nullopt).shown, alongRows);
        const Quality dithered = quality(p, shown_after(p, Dither::ErrorDiffusion).shown, alongRows);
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
    for (const Dither kind : kBoth) {
        SCOPED_TRACE(testing::Message() << "dither " << static_cast<int>(kind));
        std::array<std::int16_t, 6> p16bit = {7, 7, 7, 7, 7, 7};
        dither({2, 1, RowOrder::TopDown}, p, p16bit, kind);
        EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{0xf8, 0x00, 0x00, 0x1f, 7, 7}));

        p16bit = {7, 7, 7, 7, 7, 7};
        dither({0, 1, RowOrder::TopDown}, p, p16bit, kind);
        EXPECT_EQ(p16bit, (std::array<std::int16_t, 6>{7, 7, 7, 7, 7, 7}));
    }
}

// The words of a dithered top-down picture of `width` pixels a row, in store order.
std::vector<int> words_of(const std::vector<int>& p, std::int64_t width, RowOrder order, Dither kind)
{
    std::vector<std::int16_t> p16bit(p.size() / 3 * 2);
    dither({width, static_cast<std::int64_t>(p.size() / 3) / width, order}, p, p16bit, kind);
    std::vector<int> words;
    for (std::size_t k = 0; k < p16bit.size(); k += 2) {
        words.push_back(p16bit[k] << 8 | p16bit[k + 1]);
    }
    return words;
}

TEST(DisplayDither, ErrorDiffusionWorkedExample)
{
    // 2 x 2, red 103 everywhere (blue and green 0 are exact). Red's levels 12 and 13 show as 99
    // and 107; errors in sixteenths:
    // top left:     1648 is byte 103, as near 99 as 107: level 12, error 64; 28 to the right,
    //               12 below left (lost), 20 below, 4 below right.
    // top right:    1648 + 28 = 1676 is byte 105: level 13, error -36; -6 below left, -11 below,
    //               -2 below right (lost), -17 to the right (lost).
    // bottom left:  1648 + 20 - 6 = 1662 is byte 104: level 13, error -50; -23 to the right.
    // bottom right: 1648 + 4 - 11 - 23 = 1618 is byte 101: level 12. The mean stays 103.
    const std::vector<int> p = {0, 0, 103, 0, 0, 103, 0, 0, 103, 0, 0, 103};
    EXPECT_EQ(words_of(p, 2, RowOrder::TopDown, Dither::ErrorDiffusion),
              (std::vector<int>{0x6000, 0x6800, 0x6800, 0x6000}));
}

TEST(DisplayDither, OrderedWorkedExample)
{
    // 8 x 2 of grey 100. Red and blue lie 1/8 of the way from 99 (level 12) to 107 (13): they
    // take 13 where 1/8 + (M + 0.5) / 64 reaches 1, at M >= 56. Green lies 3/4 of the way from
    // 97 (level 24) to 101 (25) and takes 25 at M >= 16. The matrix's rows are
    //   0 32  8 40  2 34 10 42   (green 25 at 32, 40, 34, 42)
    //  48 16 56 24 50 18 58 26   (green 25 everywhere, red and blue 13 at 56 and 58).
    const std::vector<int> p(3 * 16, 100);
    EXPECT_EQ(words_of(p, 8, RowOrder::TopDown, Dither::Ordered),
              (std::vector<int>{0x630c, 0x632c, 0x630c, 0x632c, 0x630c, 0x632c, 0x630c, 0x632c,
                                0x632c, 0x632c, 0x6b2d, 0x632c, 0x632c, 0x632c, 0x6b2d, 0x632c}));
}

TEST(DisplayDither, OrderedKeepsEveryLevelAndTheMeanOfEveryBlock)
{
    // Every byte of every channel, flat over one 8 x 8 block: a byte the display shows stays
    // that level at every entry of the matrix, and the block's mean stays within 1/128 of the
    // step between the two levels around the byte.
    for (std::size_t k = 0; k < 3; ++k) {
        for (int value = 0; value < 256; ++value) {
            SCOPED_TRACE(testing::Message() << "channel " << k << ", byte " << value);
            std::vector<int> p(3 * 64, 0);
            for (std::size_t at = k; at < p.size(); at += 3) {
                p[at] = value;
            }
            std::vector<std::int16_t> p16bit(2 * 64);
            dither({8, 8, RowOrder::TopDown}, p, p16bit, Dither::Ordered);
            std::vector<int> shown(p.size());
            widen(p16bit, shown);
            int low = 255;
            int high = 0;
            double sum = 0;
            for (std::size_t at = k; at < shown.size(); at += 3) {
                low = std::min(low, shown[at]);
                high = std::max(high, shown[at]);
                sum += shown[at];
            }
            std::vector<std::int16_t> packed(p16bit.size());
            pack(p, packed);
            std::vector<int> truncated(p.size());
            widen(packed, truncated);
            if (truncated[k] == value) {
                EXPECT_EQ(high, low) << "a level the display shows was dithered";
                EXPECT_EQ(low, value);
            } else {
                EXPECT_LE(low, value);
                EXPECT_GE(high, value);
                EXPECT_LE(high - low, 9) << "more than the two levels around the byte";
                EXPECT_LE(std::abs(sum / 64 - value), (high - low) / 128.0);
            }
        }
    }
}

TEST(DisplayDither, BothRunInTheTablesRowOrder)
{
    // A picture of three rows stored top-down and bottom-up gives the same words for each row.
    constexpr std::int64_t kColumns = 5;
    constexpr std::size_t kRows = 3;
    std::vector<int> topDown;
    for (std::size_t pixel = 0; pixel < kRows * kColumns; ++pixel) {
        topDown.insert(topDown.end(), {static_cast<int>(37 * pixel % 256), static_cast<int>(91 * pixel % 256),
                                       static_cast<int>(13 + 5 * pixel)});
    }
    std::vector<int> bottomUp;
    for (std::size_t row = kRows; row-- > 0;) {
        const auto start = topDown.begin() + static_cast<std::ptrdiff_t>(3 * kColumns * row);
        bottomUp.insert(bottomUp.end(), start, start + 3 * kColumns);
    }
    for (const Dither kind : kBoth) {
        SCOPED_TRACE(testing::Message() << "dither " << static_cast<int>(kind));
        const std::vector<int> fromTop = words_of(topDown, kColumns, RowOrder::TopDown, kind);
        const std::vector<int> fromBottom = words_of(bottomUp, kColumns, RowOrder::BottomUp, kind);
        for (std::size_t row = 0; row < kRows; ++row) {
            const auto top = fromTop.begin() + static_cast<std::ptrdiff_t>(kColumns * row);
            const auto bottom = fromBottom.begin() + static_cast<std::ptrdiff_t>(kColumns * (kRows - 1 - row));
            EXPECT_TRUE(std::equal(top, top + kColumns, bottom)) << "row " << row;
        }
        // The order matters: the error flows from row to row, the matrix is anchored at the top.
        EXPECT_NE(words_of(bottomUp, kColumns, RowOrder::TopDown, kind), fromBottom);
    }
}

// The 8 x 8 Bayer matrix by its recursion: M(2n) = 4 M(n) + [0 2; 3 1], block by block.
std::vector<std::vector<int>> bayer_matrix()
{
    constexpr int kTwo[2][2] = {{0, 2}, {3, 1}};
    std::vector<std::vector<int>> m = {{0}};
    for (std::size_t n = 1; n < 8; n *= 2) {
        std::vector<std::vector<int>> larger(2 * n, std::vector<int>(2 * n));
        for (std::size_t i = 0; i < 2 * n; ++i) {
            for (std::size_t j = 0; j < 2 * n; ++j) {
                larger[i][j] = 4 * m[i % n][j % n] + kTwo[i / n][j / n];
            }
        }
        m = larger;
    }
    return m;
}

// The two rules of dither.h, worked out again from their words alone, on a picture given top row
// first: a channel's shown levels from the RGB565 widening (r5 * 8 + r5 / 4, g6 * 4 + g6 / 16),
// the errors of error diffusion in a store of the whole picture, the matrix's fraction as a
// comparison of whole numbers. Returns the words top row first.
std::vector<int> reference_words(const std::vector<int>& p, int width, int height, Dither kind)
{
    constexpr std::array<int, 3> kBits = {5, 6, 5};  // of blue, green and red
    const auto shown = [&](std::size_t k, int level) {
        return kBits[k] == 5 ? level << 3 | level >> 2 : level << 2 | level >> 4;
    };
    const auto word = [](const std::array<int, 3>& level) { return level[2] << 11 | level[1] << 5 | level[0]; };
    const std::vector<std::vector<int>> matrix = bayer_matrix();
    std::vector<int> words;
    std::vector<int> carried(p.size(), 0);  // in sixteenths, for each channel of each pixel
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<int, 3> level{};
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t at = 3 * static_cast<std::size_t>(y * width + x) + k;
                const int byte = std::max(0, p[at]);
                if (kind == Dither::Ordered) {
                    const int entry = matrix[static_cast<std::size_t>(y % 8)][static_cast<std::size_t>(x % 8)];
                    int lo = 0;
                    while (lo + 1 < (1 << kBits[k]) && shown(k, lo + 1) <= byte) {
                        ++lo;
                    }
                    const bool top = lo + 1 == 1 << kBits[k];
                    const int step = top ? 1 : shown(k, lo + 1) - shown(k, lo);
                    // (byte - lo) / step + (entry + 0.5) / 64 >= 1, times 128 * step.
                    level[k] = lo + (!top && 128 * (byte - shown(k, lo)) + (2 * entry + 1) * step >= 128 * step ? 1 : 0);
                    continue;
                }
                const int wanted = std::clamp(16 * byte + carried[at], 0, 16 * 255);
                const int rounded = (wanted + 8) / 16;
                int best = 0;
                for (int candidate = 1; candidate < 1 << kBits[k]; ++candidate) {
                    if (std::abs(shown(k, candidate) - rounded) < std::abs(shown(k, best) - rounded)) {
                        best = candidate;
                    }
                }
                level[k] = best;
                const int error = wanted - 16 * shown(k, best);
                const int belowLeft = error * 3 / 16;  // integer division rounds towards zero
                const int below = error * 5 / 16;
                const int belowRight = error / 16;
                const auto give = [&](int dx, int dy, int share) {
                    if (x + dx >= 0 && x + dx < width && y + dy < height) {
                        carried[3 * static_cast<std::size_t>((y + dy) * width + x + dx) + k] += share;
                    }
                };
                give(1, 0, error - belowLeft - below - belowRight);
                give(-1, 1, belowLeft);
                give(0, 1, below);
                give(1, 1, belowRight);
            }
            words.push_back(word(level));
        }
    }
    return words;
}

TEST(DisplayDither, BothFollowTheirRulesOnRandomPicturesOfEveryShape)
{
    std::mt19937 random(65);
    const std::pair<int, int> shapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {17, 11}, {64, 48}, {176, 132}};
    for (const auto& [width, height] : shapes) {
        // Bytes of every value, some past the end of a file, and a dark and a bright picture,
        // whose errors would carry channels past 0 and 255.
        for (const int shade : {0, 1, 2}) {
            std::vector<int> p;
            for (int k = 0; k < 3 * width * height; ++k) {
                const int byte = static_cast<int>(random() % 256);
                p.push_back(shade == 0 ? (random() % 50 == 0 ? -1 : byte) : shade == 1 ? byte / 16 : 255 - byte / 16);
            }
            std::vector<int> bottomUp;
            for (int row = height; row-- > 0;) {
                bottomUp.insert(bottomUp.end(), p.begin() + 3 * width * row, p.begin() + 3 * width * (row + 1));
            }
            for (const Dither kind : kBoth) {
                SCOPED_TRACE(testing::Message() << width << " x " << height << ", shade " << shade << ", dither "
                                                << static_cast<int>(kind));
                const std::vector<int> expected = reference_words(p, width, height, kind);
                EXPECT_EQ(words_of(p, width, RowOrder::TopDown, kind), expected);
                // Bottom-up, the store's rows stand the other way round; the rule runs top row first.
                std::vector<int> fromBottom = words_of(bottomUp, width, RowOrder::BottomUp, kind);
                std::vector<int> topFirst;
                for (int row = height; row-- > 0;) {
                    const auto start = fromBottom.begin() + width * row;
                    topFirst.insert(topFirst.end(), start, start + width);
                }
                EXPECT_EQ(topFirst, expected);
            }
        }
    }
}

}  // namespace
}  // namespace display
