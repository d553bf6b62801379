// The working copy a decoded picture of any size is read into, a row at a time, and which every
// fitting, turn, scaling, background and dithering then works on without reading the picture
// again: the picture cut into blocks of k x k pixels (the last block of a row or column smaller),
// each block held as the exact sums of its alpha-weighted red, green and blue and of its alpha,
// and as its centre pixel. With k = 1 the copy holds the picture itself. k depends on the
// picture's size and the target's alone, never on the turn or the fitting.
#pragma once

#include "decoded/decoded.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace framing {

using Size = decoded::Size;

// A block of at most 256 x 256 pixels keeps its sums of 8-bit alpha times 8-bit channel within
// 32 bits.
inline constexpr std::int64_t kMaxBlock = 256;
// The longest side a copy takes, which keeps a frame's sums within their integers.
inline constexpr std::int64_t kMaxSide = std::int64_t{1} << 22;
// The most blocks a copy holds: 20 bytes each, 10 MiB in all.
inline constexpr std::int64_t kMaxWorkingPixels = std::int64_t{1} << 19;
// Where it can, the copy is this many times the target's longer side on the picture's shorter
// side, so that a display pixel covers at least 2 x 2 blocks in every fitting and turn: where a
// block is cut by a display pixel's edge, its mean stands for the part inside, and more blocks a
// pixel would make that finer at the cost of every change of a setting on a large photo.
inline constexpr std::int64_t kWorkingFactor = 2;

// The block side for a picture of `picture` pixels and a target of `target` (either way round),
// both at least 1 x 1: 1 for a picture of at most kMaxWorkingPixels, which the copy holds whole;
// else the largest that keeps kWorkingFactor and at least the smallest that keeps the copy within
// kMaxWorkingPixels. A picture whose sides are whole multiples of the target's
// (also turned) gets a block side that divides the multiples, the largest within those bounds or
// else the smallest above them, so that each pixel of a target it is stretched to is made of
// whole blocks and its mean is exact.
std::int64_t working_block(Size picture, Size target);

// Red, green, blue and alpha of each pixel, top row first, each row left to right; alpha 0 is
// transparent, 255 opaque (not premultiplied): a picture held whole in memory.
struct RgbaPicture {
    Size size;
    std::span<const std::uint8_t> rgba;
};

class WorkingCopy {
public:
    // One block's sums over its pixels: alpha times red, green and blue, and alpha (0-255 each).
    struct Sums {
        std::uint32_t red = 0;
        std::uint32_t green = 0;
        std::uint32_t blue = 0;
        std::uint32_t alpha = 0;
    };

    // A copy of a picture of `picture` pixels (at least 1 x 1) in blocks of `block` (1 to
    // kMaxBlock) that the rows then fill; without pixels when there is no memory for it or a side
    // is longer than kMaxSide.
    WorkingCopy(Size picture, std::int64_t block);

    // The copy of a picture held whole, in blocks of one pixel; without pixels when its bytes do
    // not match its size.
    static WorkingCopy of(const RgbaPicture& picture);

    [[nodiscard]] bool has_pixels() const { return sums_ != nullptr; }
    [[nodiscard]] Size picture() const { return picture_; }
    [[nodiscard]] std::int64_t block() const { return block_; }
    [[nodiscard]] Size size() const { return size_; }  // in blocks

    // Adds pixels of row y, each of 4 bytes red, green, blue, alpha: pixel i at column
    // first + i * step. Each pixel is to be added once; pixels outside the picture are ignored.
    void add(std::int64_t y, std::int64_t first, std::int64_t step, std::span<const std::uint8_t> rgba);
    // Adds a decoder's row, its 16-bit samples narrowed to 8 bits as (w + 128) / 257.
    void add(const decoded::Row& row);

    // Each block's sums, and its centre pixel's red, green, blue and alpha, row by row of blocks.
    [[nodiscard]] std::span<const Sums> sums() const;
    [[nodiscard]] std::span<const std::uint8_t> centres() const;

private:
    [[nodiscard]] std::size_t blocks() const;

    Size picture_;
    std::int64_t block_ = 1;
    Size size_;
    std::unique_ptr<Sums[]> sums_;
    std::unique_ptr<std::uint8_t[]> centres_;
    std::vector<std::uint8_t> narrowed_;  // a decoder's row at 8 bits
};

}  // namespace framing
