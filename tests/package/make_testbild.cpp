// Writes the test card testbild.bmp, 176 x 132 pixels of RGB565 colours widened to 24 bits, so
// that its table holds exactly the words below. Flashed first, it shows a driver's faults:
// - rows 0-59: bars of 22 columns, white, yellow, cyan, green, magenta, red, blue, black, with a
//   black triangle in the top-left corner (x + y < 20): it moves with a flip or a mirror;
// - rows 60-83, 84-107, 108-131: ramps of red, green and blue over all 32, 64, 32 levels, 0 at
//   the left, 4, 2 and 4 columns a level, between grey margins of 24 columns. Swapped bytes of a
//   word turn them into stripes.
// The committed card and its table are made from the source folder, after the ci build, by
//   build/ci/tests/make_testbild packaging/testbild.bmp
//   cd packaging && printf 'testbild.bmp\n' | ../build/ci/src/bmp2s65 >/dev/null; mv S65.h testbild.h
#include "bitmap/bitmap_writer.h"
#include "display/rgb565.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 132;
constexpr int kBarRows = 60;
constexpr int kBarColumns = 22;
constexpr int kMarkerSize = 20;
constexpr int kRampRows = 24;
constexpr int kRampMargin = 24;
constexpr int kRampColumns = 128;

constexpr std::array<std::uint16_t, 8> kBars = {0xFFFF, 0xFFE0, 0x07FF, 0x07E0,
                                                0xF81F, 0xF800, 0x001F, 0x0000};
constexpr std::uint16_t kBlack = 0x0000;
constexpr std::uint16_t kGrey = 0x8410;

struct Ramp {
    int levels;
    int shift;  // of the channel's bits in the word
};
constexpr std::array<Ramp, 3> kRamps = {{{32, 11}, {64, 5}, {32, 0}}};

std::uint16_t word_at(int x, int y)
{
    if (y < kBarRows) {
        return x + y < kMarkerSize ? kBlack : kBars[static_cast<std::size_t>(x / kBarColumns)];
    }
    const Ramp& ramp = kRamps[static_cast<std::size_t>((y - kBarRows) / kRampRows)];
    const int column = x - kRampMargin;
    if (column < 0 || column >= kRampColumns) {
        return kGrey;
    }
    const int level = column / (kRampColumns / ramp.levels);
    return static_cast<std::uint16_t>(level << ramp.shift);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_testbild BILD.bmp\n";
        return 2;
    }
    // High and low bytes of each pixel in the order of a bottom-up file.
    std::vector<std::int16_t> p16bit;
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint16_t word = word_at(x, y);
            p16bit.push_back(static_cast<std::int16_t>(word >> 8));
            p16bit.push_back(static_cast<std::int16_t>(word & 0xFF));
        }
    }
    std::vector<int> p(3 * p16bit.size() / 2);
    display::widen(p16bit, p);
    std::ofstream out(argv[1], std::ios::binary);
    bitmap::write_bitmap(out, {kWidth, kHeight, stores::RowOrder::BottomUp}, p);
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
