#include "picture/fit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace picture {
namespace {

constexpr Size kDisplay = {176, 132};

TEST(PicturePlace, WorkedPlacements)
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

std::vector<int> fitted(Size size, const std::vector<Rgba>& pixels, Size frame, Fitting fitting)
{
    const std::vector<std::uint8_t> rgba = bytes_of(pixels);
    std::vector<int> p(static_cast<std::size_t>(3 * frame.width * frame.height), -7);
    EXPECT_TRUE(fit({size, rgba}, frame, fitting, kGrey, p));
    return p;
}

TEST(PictureFit, TheSmallFixtureInEveryFitting)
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

TEST(PictureFit, AveragesTheAreaEachFramePixelCovers)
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

TEST(PictureFit, TransparentPartsLieOnTheBackground)
{
    const std::vector<Rgba> pixels = {{255, 0, 0, 0}, {255, 255, 255, 128}, {10, 20, 30, 255}};
    // Half of white over 0x40, 0x50, 0x60: (128 * 255 + 127 * background) / 255, rounded.
    const std::vector<Rgba> expected = {kBehind, {160, 168, 176}, {10, 20, 30}};
    EXPECT_EQ(fitted({3, 1}, pixels, {3, 1}, Fitting::Stretch), store_of(expected));
}

TEST(PictureFit, RefusesPicturesWhoseBytesDoNotMatchTheirSize)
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
        EXPECT_FALSE(fit({c.size, rgba}, {1, 1}, Fitting::Stretch, kGrey, p));
        EXPECT_EQ(p, std::vector<int>(3, -7));
    }
}

}  // namespace
}  // namespace picture
