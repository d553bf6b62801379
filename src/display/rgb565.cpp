#include "display/rgb565.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace display {
namespace {

// What a channel's byte adds to a pixel's two entries, both at once: the high entry and the low
// one as they stand in p16bit. Entry 0 is for -1, a byte past the end of the file, which adds
// nothing, as the signed divisions r / 8, g / 4 and b / 8 make it; entry 1 + v for a byte v.
template <typename Part>
constexpr std::array<std::uint32_t, 257> channel(Part part)
{
    std::array<std::uint32_t, 257> table{};
    for (int value = 0; value < 256; ++value) {
        const auto [high, low] = part(value);
        // The two entries in the order memcpy lays the word into p16bit: high entry first.
        const auto first = static_cast<std::uint32_t>(high);
        const auto second = static_cast<std::uint32_t>(low);
        table[static_cast<std::size_t>(value) + 1] =
            std::endian::native == std::endian::little ? second << 16 | first : first << 16 | second;
    }
    return table;
}

// The top five bits of red and blue and the top six of green, where the word wants them.
constexpr auto kRed = channel([](int red) { return std::pair(red & 0xF8, 0); });
constexpr auto kGreen = channel([](int green) { return std::pair(green >> 5, (green << 3) & 0xE0); });
constexpr auto kBlue = channel([](int blue) { return std::pair(0, blue >> 3); });

// A channel of `bits` bits widened to 8 by repeating its top bits below it.
template <unsigned bits>
constexpr std::array<int, 1U << bits> widened()
{
    std::array<int, 1U << bits> table{};
    for (unsigned value = 0; value < table.size(); ++value) {
        table[value] = static_cast<int>(value << (8 - bits) | value >> (2 * bits - 8));
    }
    return table;
}

constexpr auto kFiveBits = widened<5>();
constexpr auto kSixBits = widened<6>();

std::uint32_t part(const std::array<std::uint32_t, 257>& table, int value)
{
    assert(value >= -1 && value <= 255);
    const std::uint32_t* byte0 = table.data() + 1;
    return byte0[value];
}

}  // namespace

void pack(std::span<const int> p, std::span<std::int16_t> p16bit)
{
    assert(p16bit.size() / 2 >= p.size() / 3);
    for (std::size_t i = 0; i < p.size() / 3; ++i) {
        const std::uint32_t entries = part(kBlue, p[3 * i]) | part(kGreen, p[3 * i + 1]) | part(kRed, p[3 * i + 2]);
        std::memcpy(&p16bit[2 * i], &entries, sizeof entries);
    }
}

void widen(std::span<const std::int16_t> p16bit, std::span<int> p)
{
    assert(p.size() / 3 >= p16bit.size() / 2);
    for (std::size_t i = 0; i < p16bit.size() / 2; ++i) {
        const unsigned high = static_cast<std::uint8_t>(p16bit[2 * i]);
        const unsigned low = static_cast<std::uint8_t>(p16bit[2 * i + 1]);
        p[3 * i] = kFiveBits[low & 0x1FU];
        p[3 * i + 1] = kSixBits[(high & 0x7U) << 3 | low >> 5];
        p[3 * i + 2] = kFiveBits[high >> 3];
    }
}

}  // namespace display
