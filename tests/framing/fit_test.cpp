#include "framing/fit.h"
#include "framing/working_copy.h"

#include <gtest/gtest.h>

#include <array>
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
    EXPECT_TRUE(fit({size, rgba}, orientation, {frame, fitting, scaling, kGrey}, p));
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << ", " << c.bytes);
        const std::vector<std::uint8_t> rgba(c.bytes, 0x80);
        std::vector<int> p(3, -7);
        EXPECT_FALSE(fit({c.size, rgba}, {}, {{1, 1}, Fitting::Stretch, Scaling::Area, kGrey}, p));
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

TEST(FramingWorkingCopy, WorkedSizes)
{
    struct Case {
        Size size;
        Size target;
        Turn turn;
        Size working;
    };
    constexpr Case cases[] = {
        // Three times the display: 3 * 176 / 4000 = 0.132 each way.
        {{4000, 3000}, kDisplay, Turn::None, {528, 396}},
        {{4000, 3000}, kDisplay, Turn::Half, {528, 396}},
        // Turned, the picture's width meets the display's height: 3 * 176 / 3000 = 0.176.
        {{4000, 3000}, kDisplay, Turn::Quarter, {704, 528}},
        {{4000, 3000}, kDisplay, Turn::ThreeQuarters, {704, 528}},
        // Covering a square takes the display's width: 3 * 176 / 20000.
        {{20000, 20000}, kDisplay, Turn::None, {528, 528}},
        {{20000, 20000}, {16, 16}, Turn::None, {48, 48}},
        // No larger than the copy would be: the picture itself.
        {{500, 300}, kDisplay, Turn::None, {500, 300}},
        {{528, 396}, kDisplay, Turn::None, {528, 396}},
        {{1, 1}, kDisplay, Turn::None, {1, 1}},
        // A panorama to be cut to cover the display would keep its height: at most 2^22 pixels,
        // 0.6476 of each side and the width trimmed to 4194304 / 65.
        {{100000, 100}, kDisplay, Turn::None, {64527, 65}},
        {{100000, 10}, kDisplay, Turn::None, {100000, 10}},
        // Never thinner than a pixel: 0.458 of a row is one, the width gives way.
        {{20000000, 1}, kDisplay, Turn::None, {4194304, 1}},
        {{1, 20000000}, kDisplay, Turn::None, {1, 4194304}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << " for " << c.target.width
                                        << " x " << c.target.height << ", turn " << static_cast<int>(c.turn));
        const Size working = working_size(c.size, c.target, c.turn);
        EXPECT_EQ(working.width, c.working.width);
        EXPECT_EQ(working.height, c.working.height);
        EXPECT_LE(working.width * working.height, kMaxWorkingPixels);
    }
}

}  // namespace
}  // namespace framing
