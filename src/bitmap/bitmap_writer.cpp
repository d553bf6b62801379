#include "bitmap/bitmap_writer.h"

#include "stores/stores.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <ostream>
#include <streambuf>

namespace bitmap {
namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelsPerMetre = 2835;

// The file in blocks of 64 KB, each handed to the stream's buffer whole.
class Blocks {
public:
    static constexpr std::size_t kBlockSize = 65536;

    explicit Blocks(std::streambuf& out) : out_(out) {}
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() { hand_over(); }

    // Each of `bytes`, 0-255, as one byte of the file.
    void put(std::span<const int> bytes)
    {
        while (!bytes.empty()) {
            if (used_ == block_.size()) {
                hand_over();
            }
            const std::size_t run = std::min(block_.size() - used_, bytes.size());
            std::transform(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(run), block_.data() + used_,
                           [](int byte) { return static_cast<char>(byte); });
            used_ += run;
            bytes = bytes.subspan(run);
        }
    }

    void put_le(std::uint64_t value, int bytes)
    {
        for (int k = 0; k < bytes; ++k) {
            const int byte = static_cast<int>(value >> (8 * k) & 0xFFU);
            put(std::span(&byte, 1));
        }
    }

    // Hands over what the block holds; false when any write failed.
    [[nodiscard]] bool finish()
    {
        hand_over();
        return !failed_;
    }

private:
    void hand_over()
    {
        const auto size = static_cast<std::streamsize>(used_);
        failed_ = failed_ || (size > 0 && out_.sputn(block_.data(), size) != size);
        used_ = 0;
    }

    std::streambuf& out_;
    std::array<char, kBlockSize> block_;
    std::size_t used_ = 0;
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

    Blocks file(*out.rdbuf());
    file.put_le('B', 1);
    file.put_le('M', 1);
    file.put_le(stores::kHeaderSize + imageSize, 4);
    file.put_le(0, 4);  // reserved
    file.put_le(stores::kHeaderSize, 4);
    file.put_le(kInfoHeaderSize, 4);
    file.put_le(width, 4);
    file.put_le(height, 4);
    file.put_le(1, 2);   // one plane
    file.put_le(24, 2);  // bits per pixel
    file.put_le(0, 4);   // no compression
    file.put_le(imageSize, 4);
    file.put_le(kPixelsPerMetre, 4);
    file.put_le(kPixelsPerMetre, 4);
    file.put_le(0, 4);  // no palette
    file.put_le(0, 4);
    const auto rowBytes = static_cast<std::size_t>(width * 3);
    for (std::size_t row = 0; row < height; ++row) {
        file.put(p.subspan(row * rowBytes, rowBytes));
        file.put_le(0, static_cast<int>(pad));
    }
    if (!file.finish()) {
        out.setstate(std::ios::badbit);
    }
}

}  // namespace bitmap
