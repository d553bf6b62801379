#include "framing/fit.h"
#include "framing/working_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace framing {
namespace {

constexpr Size kDisplay = {176, 132};

TEST(FramingPlace, WorkedPlacements)
{
    struct Case {
        Size source;
        Fitting fitting;
        Placement placed;
    };
    constexpr Case cases[] = {
        // The display's own proportions fill it in every fitting.
        {{176, 132}, Fitting::Cover, {{176, 132}, 0, 0}},
        {{176, 132}, Fitting::Contain, {{176, 132}, 0, 0}},
        {{640, 480}, Fitting::Cover, {{176, 132}, 0, 0}},
        {{640, 480}, Fitting::Contain, {{176, 132}, 0, 0}},
        // Wide: covering cuts the sides, fitting whole leaves bands above and below.
        {{1000, 100}, Fitting::Cover, {{1320, 132}, -572, 0}},
        {{1000, 100}, Fitting::Contain, {{176, 18}, 0, 57}},  // 17.6 rounds to 18
        {{1000, 100}, Fitting::Stretch, {{176, 132}, 0, 0}},
        // Tall: the other way round.
        {{100, 1000}, Fitting::Cover, {{176, 1760}, 0, -814}},
        {{100, 1000}, Fitting::Contain, {{13, 132}, 81, 0}},  // 13.2 rounds to 13
        // One pixel: square, so a little taller than the display.
        {{1, 1}, Fitting::Cover, {{176, 176}, 0, -22}},
        {{1, 1}, Fitting::Contain, {{132, 132}, 22, 0}},
        {{1, 1}, Fitting::Stretch, {{176, 132}, 0, 0}},
        // Never thinner than a pixel; one column too many is cut on the right.
        {{20000, 1}, Fitting::Contain, {{176, 1}, 0, 65}},
        {{177, 132}, Fitting::Cover, {{177, 132}, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width << " x " << c.source.height << ", fitting "
                                        << static_cast<int>(c.fitting));
        const Placement placed = place(c.source, kDisplay, c.fitting);
        EXPECT_EQ(placed.scaled.width, c.placed.scaled.width);
        EXPECT_EQ(placed.scaled.height, c.placed.scaled.height);
        EXPECT_EQ(placed.left, c.placed.left);
        EXPECT_EQ(placed.top, c.placed.top);
    }
}

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

constexpr Rgba kRed = {255, 0, 0};
constexpr Rgba kGreen = {0, 255, 0};
constexpr Rgba kBlue = {0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255};
constexpr Colour kGrey = {0x40, 0x50, 0x60};
constexpr Rgba kBehind = {0x40, 0x50, 0x60};  // kGrey as a pixel

std::vector<std::uint8_t> bytes_of(const std::vector<Rgba>& pixels)
{
    std::vector<std::uint8_t> bytes;
    for (const Rgba& pixel : pixels) {
        bytes.insert(bytes.end(), {pixel.red, pixel.green, pixel.blue, pixel.alpha});
    }
    return bytes;
}

// The store entries (blue, green, red) of opaque pixels, top row first.
std::vector<int> store_of(const std::vector<Rgba>& pixels)
{
    std::vector<int> p;
    for (const Rgba& pixel : pixels) {
        p.insert(p.end(), {pixel.blue, pixel.green, pixel.red});
    }
    return p;
}

std::vector<int> fitted(Size size, const std::vector<Rgba>& pixels, Size frame, Fitting fitting,
                        Scaling scaling = Scaling::Area, Orientation orientation = {})
{
    const std::vector<std::uint8_t> rgba = bytes_of(pixels);
    std::vector<int> p(static_cast<std::size_t>(3 * frame.width * frame.height), -7);
    EXPECT_TRUE(fit(WorkingCopy::of({size, rgba}), orientation, {frame, fitting, scaling, kGrey}, p));
    return p;
}

TEST(FramingFit, TheSmallFixtureInEveryFitting)
{
    // Top row blue, white; bottom row red, green: a flip or a channel swap shows.
    const std::vector<Rgba> square = {kBlue, kWhite, kRed, kGreen};
    // Four columns: a cover cut of the centre keeps the middle two.
    const std::vector<Rgba> wide = {kRed, kGreen, kBlue, kWhite, kWhite, kRed, kWhite, kBlue};
    struct Case {
        const char* name;
        Size size;
        const std::vector<Rgba>& pixels;
        Size frame;
        Fitting fitting;
        std::vector<Rgba> expected;
    };
    const Case cases[] = {
        {"same size, cover", {2, 2}, square, {2, 2}, Fitting::Cover, square},
        {"same size, contain", {2, 2}, square, {2, 2}, Fitting::Contain, square},
        {"same size, stretch", {2, 2}, square, {2, 2}, Fitting::Stretch, square},
        {"doubled", {2, 2}, square, {4, 4}, Fitting::Stretch,
         {kBlue, kBlue, kWhite, kWhite, kBlue, kBlue, kWhite, kWhite,
          kRed, kRed, kGreen, kGreen, kRed, kRed, kGreen, kGreen}},
        {"on the background left and right", {2, 2}, square, {4, 2}, Fitting::Contain,
         {kBehind, kBlue, kWhite, kBehind, kBehind, kRed, kGreen, kBehind}},
        {"on the background above and below", {2, 2}, square, {2, 4}, Fitting::Contain,
         {kBehind, kBehind, kBlue, kWhite, kRed, kGreen, kBehind, kBehind}},
        {"centre cut", {4, 2}, wide, {2, 2}, Fitting::Cover, {kGreen, kBlue, kRed, kWhite}},
        {"wide squeezed", {4, 2}, wide, {4, 1}, Fitting::Stretch,
         {{255, 128, 128}, {128, 128, 0}, {128, 128, 255}, {128, 128, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitted(c.size, c.pixels, c.frame, c.fitting), store_of(c.expected));
    }
}

TEST(FramingFit, AveragesTheAreaEachFramePixelCovers)
{
    // Three source pixels onto two: each frame pixel takes one and a half of them.
    EXPECT_EQ(fitted({3, 1}, {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, {2, 1}, Fitting::Stretch),
              store_of({{0, 0, 0}, {170, 170, 170}}));
    // Halves round up.
    EXPECT_EQ(fitted({2, 1}, {{0, 0, 0}, {255, 255, 255}}, {1, 1}, Fitting::Stretch),
              store_of({{128, 128, 128}}));

    // Halving a picture in each direction: every frame pixel the rounded mean of its 2 x 2 block.
    constexpr int kWidth = 352;
    constexpr int kHeight = 264;
    std::vector<Rgba> source;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            source.push_back({static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 ^ x),
                              static_cast<std::uint8_t>(x * y)});
        }
    }
    std::vector<Rgba> expected;
    for (int y = 0; y < kHeight; y += 2) {
        for (int x = 0; x < kWidth; x += 2) {
            const auto mean = [&](std::uint8_t Rgba::*channel) {
                int sum = 0;
                for (const int at : {y * kWidth + x, y * kWidth + x + 1, (y + 1) * kWidth + x, (y + 1) * kWidth + x + 1}) {
                    sum += source[static_cast<std::size_t>(at)].*channel;
                }
                return static_cast<std::uint8_t>((sum + 2) / 4);
            };
            expected.push_back({mean(&Rgba::red), mean(&Rgba::green), mean(&Rgba::blue)});
        }
    }
    EXPECT_EQ(fitted({kWidth, kHeight}, source, kDisplay, Fitting::Stretch), store_of(expected));
}

TEST(FramingFit, TransparentPartsLieOnTheBackground)
{
    const std::vector<Rgba> pixels = {{255, 0, 0, 0}, {255, 255, 255, 128}, {10, 20, 30, 255}};
    // Half of white over 0x40, 0x50, 0x60: (128 * 255 + 127 * background) / 255, rounded.
    const std::vector<Rgba> expected = {kBehind, {160, 168, 176}, {10, 20, 30}};
    EXPECT_EQ(fitted({3, 1}, pixels, {3, 1}, Fitting::Stretch), store_of(expected));
}

TEST(FramingFit, RefusesPicturesWhoseBytesDoNotMatchTheirSize)
{
    struct Case {
        Size size;
        std::size_t bytes;
    };
    constexpr Case cases[] = {
        {{2, 2}, 15},
        {{2, 2}, 17},
        {{0, 2}, 0},
        {{2, 0}, 0},
        {{-1, -4}, 16},
        {{std::int64_t{1} << 32, std::int64_t{1} << 32}, 0},  // 4 * width * height would wrap
        {{1, std::int64_t{1} << 62}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << ", " << c.bytes);
        const std::vector<std::uint8_t> rgba(c.bytes, 0x80);
        std::vector<int> p(3, -7);
        EXPECT_FALSE(fit(WorkingCopy::of({c.size, rgba}), {}, {{1, 1}, Fitting::Stretch, Scaling::Area, kGrey}, p));
        EXPECT_EQ(p, std::vector<int>(3, -7));
    }
}

TEST(FramingFit, TurnsAndMirrorsBeforeFitting)
{
    // Two columns, three rows: a, b / c, d / e, f. Each orientation at its own turned size.
    constexpr Rgba a = {10, 0, 0};
    constexpr Rgba b = {20, 0, 0};
    constexpr Rgba c = {30, 0, 0};
    constexpr Rgba d = {40, 0, 0};
    constexpr Rgba e = {50, 0, 0};
    constexpr Rgba f = {60, 0, 0};
    const std::vector<Rgba> picture = {a, b, c, d, e, f};
    struct Case {
        Turn turn;
        bool mirrored;
        Size size;
        std::vector<Rgba> expected;
    };
    const Case cases[] = {
        {Turn::None, false, {2, 3}, {a, b, c, d, e, f}},
        {Turn::None, true, {2, 3}, {b, a, d, c, f, e}},
        // A quarter clockwise: the left column, read upwards, becomes the top row.
        {Turn::Quarter, false, {3, 2}, {e, c, a, f, d, b}},
        {Turn::Quarter, true, {3, 2}, {a, c, e, b, d, f}},
        {Turn::Half, false, {2, 3}, {f, e, d, c, b, a}},
        {Turn::Half, true, {2, 3}, {e, f, c, d, a, b}},
        // Three quarters: the right column, read downwards, becomes the top row.
        {Turn::ThreeQuarters, false, {3, 2}, {b, d, f, a, c, e}},
        {Turn::ThreeQuarters, true, {3, 2}, {f, d, b, e, c, a}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << static_cast<int>(one.turn) << (one.mirrored ? ", mirrored" : ""));
        EXPECT_EQ(turned({2, 3}, one.turn).width, one.size.width);
        EXPECT_EQ(fitted({2, 3}, picture, one.size, Fitting::Stretch, Scaling::Area, {one.turn, one.mirrored}),
                  store_of(one.expected));
        EXPECT_EQ(fitted({2, 3}, picture, one.size, Fitting::Stretch, Scaling::Nearest, {one.turn, one.mirrored}),
                  store_of(one.expected));
    }
    // Turned first, then cut: the 2 x 3 picture turned a quarter is 3 x 2, and covering a 1 x 2
    // frame keeps its middle column.
    EXPECT_EQ(fitted({2, 3}, picture, {1, 2}, Fitting::Cover, Scaling::Area, {Turn::Quarter, false}),
              store_of({c, d}));
}

TEST(FramingFit, NearestTakesThePixelUnderEachCentre)
{
    // Pixel i of T over S takes floor((2i + 1) * S / (2 * T)): five onto three takes 0, 2, 4;
    // two onto five takes 0, 0, 1, 1, 1.
    const std::vector<Rgba> five = {kRed, kGreen, kBlue, kWhite, {1, 2, 3}};
    EXPECT_EQ(fitted({5, 1}, five, {3, 1}, Fitting::Stretch, Scaling::Nearest), store_of({kRed, kBlue, {1, 2, 3}}));
    EXPECT_EQ(fitted({1, 5}, five, {1, 3}, Fitting::Stretch, Scaling::Nearest), store_of({kRed, kBlue, {1, 2, 3}}));
    EXPECT_EQ(fitted({2, 1}, {kRed, kGreen}, {5, 1}, Fitting::Stretch, Scaling::Nearest),
              store_of({kRed, kRed, kGreen, kGreen, kGreen}));
    // Fitted whole, the scaled picture's own pixels count from its edge: 3 x 1 onto 4 x 4 is
    // scaled to 4 x 1 (0, 1, 1, 2) in the second row, on the background.
    EXPECT_EQ(fitted({3, 1}, {kRed, kGreen, kBlue}, {4, 4}, Fitting::Contain, Scaling::Nearest),
              store_of({kBehind, kBehind, kBehind, kBehind, kRed, kGreen, kGreen, kBlue,
                        kBehind, kBehind, kBehind, kBehind, kBehind, kBehind, kBehind, kBehind}));
    // Half transparent white lies on the background as with area scaling.
    EXPECT_EQ(fitted({2, 1}, {{255, 255, 255, 128}, kRed}, {1, 1}, Fitting::Stretch, Scaling::Nearest),
              store_of({{255, 0, 0}}));
    EXPECT_EQ(fitted({1, 1}, {{255, 255, 255, 128}}, {3, 2}, Fitting::Stretch, Scaling::Nearest),
              store_of(std::vector<Rgba>(6, {160, 168, 176})));
}

TEST(FramingFit, NearestMakesNoNewColours)
{
    // A 37 x 23 picture of many colours, in every fitting onto the display and onto a smaller
    // frame: every frame pixel is one of the picture's or the background.
    std::vector<Rgba> pixels;
    std::set<std::tuple<int, int, int>> colours = {{kBehind.blue, kBehind.green, kBehind.red}};
    for (int k = 0; k < 37 * 23; ++k) {
        pixels.push_back({static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(k * 13 + 5),
                          static_cast<std::uint8_t>(k * 31)});
        colours.insert({pixels.back().blue, pixels.back().green, pixels.back().red});
    }
    for (const Size frame : {kDisplay, Size{20, 9}}) {
        for (const Fitting fitting : {Fitting::Cover, Fitting::Contain, Fitting::Stretch}) {
            SCOPED_TRACE(testing::Message() << frame.width << " x " << frame.height << ", fitting "
                                            << static_cast<int>(fitting));
            const std::vector<int> p = fitted({37, 23}, pixels, frame, fitting, Scaling::Nearest, {Turn::Quarter, true});
            for (std::size_t at = 0; at < p.size(); at += 3) {
                ASSERT_TRUE(colours.contains({p[at], p[at + 1], p[at + 2]})) << "pixel " << at / 3;
            }
        }
    }
}

TEST(FramingWorkingCopy, WorkedBlocks)
{
    struct Case {
        Size size;
        Size target;
        std::int64_t block;
    };
    constexpr Case cases[] = {
        // The shorter side 3000 over twice the target's longer side 176, either way round.
        {{4000, 3000}, kDisplay, 8},
        {{3000, 4000}, kDisplay, 8},
        {{20000, 20000}, kDisplay, 56},
        {{20000, 20000}, {16, 3}, 256},   // at most 256: 625 would keep two blocks a pixel
        {{20000, 20000}, {16, 16}, 250},  // lined up 1250 times: 250 divides it
        // Small enough to be held whole, whatever the target.
        {{500, 300}, kDisplay, 1},
        {{700, 700}, {16, 16}, 1},
        {{724, 724}, kDisplay, 1},
        {{1, 1}, kDisplay, 1},
        // Too many pixels for blocks of one: 725 x 725 takes blocks of two.
        {{725, 725}, kDisplay, 2},
        // A panorama: 2^19 blocks at most, whatever keeps two blocks a pixel.
        {{100000, 100}, kDisplay, 5},
        {{20000000, 1}, kDisplay, 39},
        // Lined up with the target n times: the largest block from the least that fits (the
        // first number) to the most that keeps two blocks a pixel (the second) that divides n,
        // else the smallest above.
        {{2112, 1584}, kDisplay, 4},   // 12 times; 3 to 4: 4
        {{1584, 2112}, kDisplay, 4},   // turned, the same
        {{3520, 2640}, kDisplay, 5},   // 20 times; 5 to 7: 5
        {{1760, 1320}, kDisplay, 5},   // 10 times; 3 to 3, then 5
        {{3696, 2772}, kDisplay, 7},   // 21 times; 5 to 7: 7
        {{1232, 924}, kDisplay, 7},    // 7 times; 2 to 2, then 7: the copy is 176 x 132
        {{4048, 3036}, kDisplay, 23},  // 23 times, a prime; 5 to 8, then 23
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << " for " << c.target.width
                                        << " x " << c.target.height);
        const std::int64_t block = working_block(c.size, c.target);
        EXPECT_EQ(block, c.block);
        EXPECT_LE(((c.size.width + block - 1) / block) * ((c.size.height + block - 1) / block), kMaxWorkingPixels);
        EXPECT_EQ(working_block(c.size, {c.target.height, c.target.width}), block) << "the turn changes the copy";
    }
}

// A picture of many colours, alpha too, held whole and in blocks.
std::vector<std::uint8_t> many_colours(Size size, bool translucent)
{
    std::vector<std::uint8_t> rgba;
    for (std::int64_t k = 0; k < size.width * size.height; ++k) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(k * 13 + 5),
                                 static_cast<std::uint8_t>(k * 31 + k / 5),
                                 static_cast<std::uint8_t>(translucent ? k * 17 : 255)});
    }
    return rgba;
}

WorkingCopy in_blocks(Size size, const std::vector<std::uint8_t>& rgba, std::int64_t block)
{
    WorkingCopy copy(size, block);
    const auto row = static_cast<std::size_t>(4 * size.width);
    for (std::int64_t y = 0; y < size.height; ++y) {
        copy.add(y, 0, 1, std::span(rgba).subspan(static_cast<std::size_t>(y) * row, row));
    }
    return copy;
}

std::vector<int> fitted_copy(const WorkingCopy& copy, Size frame, Fitting fitting, Scaling scaling, Orientation orientation)
{
    std::vector<int> p(static_cast<std::size_t>(3 * frame.width * frame.height), -7);
    EXPECT_TRUE(fit(copy, orientation, {frame, fitting, scaling, kGrey}, p));
    return p;
}

TEST(FramingWorkingCopy, BlocksLyingWholeInFramePixelsGiveTheExactMean)
{
    // 24 x 18 stretched onto 4 x 3 (3 x 4 when turned): each frame pixel is 6 x 6 pixels, whole
    // blocks of 2, 3 or 6, in every turn and mirror, with and without alpha.
    const Size size = {24, 18};
    for (const bool translucent : {false, true}) {
        const std::vector<std::uint8_t> rgba = many_colours(size, translucent);
        const WorkingCopy whole = WorkingCopy::of({size, rgba});
        for (const std::int64_t block : {2, 3, 6}) {
            const WorkingCopy blocks = in_blocks(size, rgba, block);
            for (int turn = 0; turn < 4; ++turn) {
                for (const bool mirrored : {false, true}) {
                    const Orientation orientation = {static_cast<Turn>(turn), mirrored};
                    const Size frame = turned({4, 3}, orientation.turn);
                    SCOPED_TRACE(testing::Message() << "block " << block << ", turn " << turn << ", mirrored "
                                                    << mirrored << ", translucent " << translucent);
                    EXPECT_EQ(fitted_copy(blocks, frame, Fitting::Stretch, Scaling::Area, orientation),
                              fitted_copy(whole, frame, Fitting::Stretch, Scaling::Area, orientation));
                }
            }
        }
    }
}

TEST(FramingWorkingCopy, BlocksCutByFramePixelsComeCloseToTheExactMean)
{
    // 100 x 70 in blocks of 3 (the last column and row of blocks one pixel wide), onto frames
    // that cut blocks, in every turn: each channel within a level or two of the exact mean.
    const Size size = {100, 70};
    // A smooth picture, so that a block's mean stands for its pixels.
    std::vector<std::uint8_t> smooth;
    for (std::int64_t y = 0; y < size.height; ++y) {
        for (std::int64_t x = 0; x < size.width; ++x) {
            smooth.insert(smooth.end(), {static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(3 * y),
                                         static_cast<std::uint8_t>(x + y), 255});
        }
    }
    const WorkingCopy whole = WorkingCopy::of({size, smooth});
    const WorkingCopy blocks = in_blocks(size, smooth, 3);
    ASSERT_EQ(blocks.size(), (Size{34, 24}));
    for (int turn = 0; turn < 4; ++turn) {
        for (const Fitting fitting : {Fitting::Cover, Fitting::Contain, Fitting::Stretch}) {
            SCOPED_TRACE(testing::Message() << "turn " << turn << ", fitting " << static_cast<int>(fitting));
            const Orientation orientation = {static_cast<Turn>(turn), turn == 1};
            const std::vector<int> exact = fitted_copy(whole, {13, 7}, fitting, Scaling::Area, orientation);
            const std::vector<int> near = fitted_copy(blocks, {13, 7}, fitting, Scaling::Area, orientation);
            for (std::size_t k = 0; k < exact.size(); ++k) {
                ASSERT_LE(std::abs(exact[k] - near[k]), 2) << "entry " << k;
            }
        }
    }
}

TEST(FramingWorkingCopy, FramesWhoseSumsPass64Bits)
{
    // 262143 x 13 in blocks of 256 (the last 255 wide, 13 high): a frame pixel's sums need more
    // than 64 bits. Red left of column 131072, blue from there: stretched onto 2 x 1, each half its
    // colour.
    const Size size = {262143, 13};
    std::vector<std::uint8_t> row;
    for (std::int64_t x = 0; x < size.width; ++x) {
        row.insert(row.end(), {static_cast<std::uint8_t>(x < 131072 ? 255 : 0), 0,
                               static_cast<std::uint8_t>(x < 131072 ? 0 : 255), 255});
    }
    WorkingCopy copy(size, 256);
    for (std::int64_t y = 0; y < size.height; ++y) {
        copy.add(y, 0, 1, row);
    }
    EXPECT_EQ(fitted_copy(copy, {2, 1}, Fitting::Stretch, Scaling::Area, {}), store_of({kRed, kBlue}));
    EXPECT_EQ(fitted_copy(copy, {1, 2}, Fitting::Stretch, Scaling::Area, {Turn::Quarter, false}), store_of({kRed, kBlue}));
}

TEST(FramingWorkingCopy, InterlacedPassesAddUpToTheWholeRows)
{
    // Adam7's passes, each a part of the rows it touches, give the copy whole rows give.
    constexpr std::array<std::array<int, 4>, 7> kPasses = {{
        {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}};
    const Size size = {29, 19};
    const std::vector<std::uint8_t> rgba = many_colours(size, true);
    for (const std::int64_t block : {1, 2, 5}) {
        SCOPED_TRACE(block);
        const WorkingCopy rows = in_blocks(size, rgba, block);
        WorkingCopy passes(size, block);
        for (const auto& [first, step, top, down] : kPasses) {
            for (std::int64_t y = top; y < size.height; y += down) {
                std::vector<std::uint8_t> part;
                for (std::int64_t x = first; x < size.width; x += step) {
                    const auto at = static_cast<std::size_t>(4 * (y * size.width + x));
                    part.insert(part.end(), rgba.begin() + static_cast<std::ptrdiff_t>(at),
                                rgba.begin() + static_cast<std::ptrdiff_t>(at + 4));
                }
                passes.add(y, first, step, part);
            }
        }
        ASSERT_EQ(passes.sums().size(), rows.sums().size());
        for (std::size_t k = 0; k < rows.sums().size(); ++k) {
            const auto [r, g, b, a] = rows.sums()[k];
            EXPECT_EQ(std::tie(r, g, b, a), std::tie(passes.sums()[k].red, passes.sums()[k].green,
                                                    passes.sums()[k].blue, passes.sums()[k].alpha));
        }
        EXPECT_TRUE(std::equal(rows.centres().begin(), rows.centres().end(), passes.centres().begin()));
    }
}

TEST(FramingWorkingCopy, DecodersRowsAreNarrowedToEightBits)
{
    // 16-bit samples narrow as (w + 128) / 257: 8-bit values widened as v * 257 come back exactly.
    const std::vector<std::uint16_t> samples = {0, 257 * 200, 65535, 65535, 128, 129, 32767, 65535 - 128};
    WorkingCopy copy({2, 1}, 1);
    copy.add(decoded::Row{0, 0, 1, 0, samples});
    const auto centres = copy.centres();
    EXPECT_EQ(std::vector<int>(centres.begin(), centres.end()), (std::vector<int>{0, 200, 255, 255, 0, 1, 127, 255}));
}

TEST(FramingWorkingCopy, PixelArtInBlocksKeepsItsColours)
{
    // A 176 x 132 picture enlarged six times, held in blocks of 2: area and nearest both give each
    // display pixel its own colour, no other.
    const Size size = {176 * 6, 132 * 6};
    std::vector<std::uint8_t> rgba;
    for (std::int64_t y = 0; y < size.height; ++y) {
        for (std::int64_t x = 0; x < size.width; ++x) {
            const std::int64_t pixel = (y / 6) * 176 + x / 6;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(pixel * 5), static_cast<std::uint8_t>(pixel * 11),
                                     static_cast<std::uint8_t>(pixel / 3), 255});
        }
    }
    const std::int64_t block = working_block(size, kDisplay);
    EXPECT_EQ(block, 2);
    const WorkingCopy copy = in_blocks(size, rgba, block);
    for (const Scaling scaling : {Scaling::Area, Scaling::Nearest}) {
        const std::vector<int> p = fitted_copy(copy, kDisplay, Fitting::Cover, scaling, {});
        for (std::int64_t pixel = 0; pixel < 176 * 132; ++pixel) {
            const auto at = static_cast<std::size_t>(3 * pixel);
            ASSERT_EQ((std::array<int, 3>{p[at + 2], p[at + 1], p[at]}),
                      (std::array<int, 3>{static_cast<std::uint8_t>(pixel * 5), static_cast<std::uint8_t>(pixel * 11),
                                          static_cast<std::uint8_t>(pixel / 3)}))
                << "pixel " << pixel << ", scaling " << static_cast<int>(scaling);
        }
    }
}

}  // namespace
}  // namespace framing
