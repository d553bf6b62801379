#include "bitmap/bitmap_writer.h"

#include "stores/stores.h"

#include <array>
#include <cassert>
#include <ostream>
#include <streambuf>

namespace bitmap {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;

class LittleEndian {
public:
    explicit LittleEndian(std::streambuf& out) : out_(out) {}

    void put(std::uint64_t value, int bytes)
    {
        for (int k = 0; k < bytes; ++k) {
            byte(static_cast<int>(value >> (8 * k) & 0xFFU));
        }
    }

    void byte(int value)
    {
        failed_ = failed_ ||
                  out_.sputc(static_cast<char>(value)) == std::char_traits<char>::eof();
    }

    [[nodiscard]] bool failed() const { return failed_; }

private:
    std::streambuf& out_;
    bool failed_ = false;
};

}  // namespace

void write_bitmap(std::ostream& out, std::int64_t xPixel, std::int64_t yPixel, std::span<const int> p)
{
    const auto width = static_cast<std::uint64_t>(xPixel);
    const auto height = static_cast<std::uint64_t>(yPixel);
    assert(p.size() >= 3 * width * height);
    const std::uint64_t pad = (4 - width * 3 % 4) % 4;
    const std::uint64_t imageSize = (width * 3 + pad) * height;

    LittleEndian file(*out.rdbuf());
    file.put('B', 1);
    file.put('M', 1);
    file.put(stores::kHeaderSize + imageSize, 4);
    file.put(0, 4);  // reserved
    file.put(stores::kHeaderSize, 4);
    file.put(kInfoHeaderSize, 4);
    file.put(width, 4);
    file.put(height, 4);
    file.put(1, 2);   // one plane
    file.put(24, 2);  // bits per pixel
    file.put(0, 4);   // no compression
    file.put(imageSize, 4);
    file.put(kPixelsPerMetre, 4);
    file.put(kPixelsPerMetre, 4);
    file.put(0, 4);  // no palette
    file.put(0, 4);
    std::size_t i = 0;
    for (std::uint64_t row = 0; row < height && !file.failed(); ++row) {
        for (std::uint64_t k = 0; k < width * 3; ++k) {
            file.byte(p[i++]);
        }
        file.put(0, static_cast<int>(pad));
    }
    if (file.failed()) {
        out.setstate(std::ios::badbit);
    }
}

}  // namespace bitmap
