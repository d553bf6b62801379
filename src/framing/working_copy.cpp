/*
 * Chooses a block side for a picture, then gathers its rows into one set of sums and one centre
 * pixel per block. The constructor takes zeroed storage, and rows may then arrive in any order,
 * whole or as spaced pixels, since adding only accumulates. Decoder rows are narrowed to 8 bits
 * and passed to the same accumulating method that a picture held in memory goes through. A null
 * sums_ marks a copy without pixels: adding then does nothing and both views are empty.
 */
#include "framing/working_copy.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <numeric>

namespace framing {
namespace {

std::int64_t blocks_of(std::int64_t length, std::int64_t block)
{
    // Rounds up so that a remainder gets a smaller block of its own: 1000 pixels in blocks of 256
    // make 4.
    return (length + block - 1) / block;
}

std::int64_t blocks_of(Size picture, std::int64_t block)
{
    return blocks_of(picture.width, block) * blocks_of(picture.height, block);
}

// The offset of a block's centre pixel from its first along an axis of `length` pixels.
std::int64_t centre_of(std::int64_t block, std::int64_t index, std::int64_t length)
{
    // The last block is measured by what is left of the axis, and an even length takes the lower
    // middle: with blocks of 4 on 10 pixels, block 0 gives 1 and block 2, only 2 long, gives 0.
    return (std::min(block, length - index * block) - 1) / 2;
}

// The largest common multiple of the target's sides in the picture's, either way round; 0 where
// they do not line up.
std::int64_t lined_up_factor(Size picture, Size target)
{
    // gcd(0, n) is n, so the first way round that lines up sets the factor and a second one
    // narrows it to what both share.
    std::int64_t factor = 0;
    for (const Size side : {target, Size{target.height, target.width}}) {
        if (picture.width % side.width == 0 && picture.height % side.height == 0) {
            factor = std::gcd(factor, std::gcd(picture.width / side.width, picture.height / side.height));
        }
    }
    return factor;
}

}  // namespace

std::int64_t working_block(Size picture, Size target)
{
    assert(picture.width > 0 && picture.height > 0 && target.width > 0 && target.height > 0);
    const auto fits = [picture](std::int64_t block) { return blocks_of(picture, block) <= kMaxWorkingPixels; };
    if (fits(1)) {
        return 1;
    }
    // The square root comes within a block of the least; a picture of at most 2^30 pixels fits at
    // the largest block.
    const double pixels = static_cast<double>(picture.width) * static_cast<double>(picture.height);
    // Truncation and the partial blocks at the edges can leave this start too small, so the loop
    // tests real block counts: 6000 x 4000 starts at 6, which gives 667000 blocks, and settles on
    // 7 with 490776.
    std::int64_t least =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::sqrt(pixels / static_cast<double>(kMaxWorkingPixels))));
    while (least < kMaxBlock && !fits(least)) {
        ++least;
    }
    // The memory bound wins over the wanted detail: where the quotient falls below least, most
    // becomes least.
    const std::int64_t most = std::clamp<std::int64_t>(
        std::min(picture.width, picture.height) / (kWorkingFactor * std::max(target.width, target.height)), least,
        kMaxBlock);
    if (const std::int64_t factor = lined_up_factor(picture, target); factor > 0) {
        // The largest divisor within the two bounds, else the smallest above them (the multiple
        // itself at most, whose copy is the target's size).
        for (std::int64_t block = most; block >= least; --block) {
            if (factor % block == 0) {
                return block;
            }
        }
        // For 8000 x 4800 and a target of 800 x 480, both bounds are 9 and the factor is 10; 9
        // does not divide it, so 10 is taken here.
        for (std::int64_t block = most + 1; block <= std::min(factor, kMaxBlock); ++block) {
            if (factor % block == 0) {
                return block;
            }
        }
    }
    return most;
}

WorkingCopy::WorkingCopy(Size picture, std::int64_t block)
    : picture_(picture), block_(block), size_{blocks_of(picture.width, block), blocks_of(picture.height, block)}
{
    assert(picture.width > 0 && picture.height > 0 && block >= 1 && block <= kMaxBlock);
    if (picture.width > kMaxSide || picture.height > kMaxSide) {
        return;
    }
    sums_.reset(new (std::nothrow) Sums[blocks()]);
    centres_.reset(new (std::nothrow) std::uint8_t[4 * blocks()]());
    // Both arrays are kept or neither, so testing sums_ alone is enough elsewhere.
    if (!centres_) {
        sums_.reset();
    }
}

std::size_t WorkingCopy::blocks() const
{
    return static_cast<std::size_t>(size_.width * size_.height);
}

std::span<const WorkingCopy::Sums> WorkingCopy::sums() const
{
    return sums_ ? std::span<const Sums>(sums_.get(), blocks()) : std::span<const Sums>();
}

std::span<const std::uint8_t> WorkingCopy::centres() const
{
    // Tests sums_ rather than centres_, because a copy can drop its sums while still holding
    // centres.
    return sums_ ? std::span<const std::uint8_t>(centres_.get(), 4 * blocks()) : std::span<const std::uint8_t>();
}

WorkingCopy WorkingCopy::of(const RgbaPicture& picture)
{
    const auto [width, height] = picture.size;
    // The sides are bounded before they are multiplied, which keeps the byte count far from
    // overflow.
    const bool matches = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
                         static_cast<std::uint64_t>(4 * width * height) == picture.rgba.size();
    // A mismatched picture gets a 1 x 1 placeholder, which meets the constructor's preconditions;
    // dropping its sums then marks it as without pixels.
    WorkingCopy copy(matches ? picture.size : Size{1, 1}, 1);
    if (!matches) {
        copy.sums_.reset();
        return copy;
    }
    const auto row = static_cast<std::size_t>(4 * width);
    for (std::int64_t y = 0; y < height; ++y) {
        copy.add(y, 0, 1, picture.rgba.subspan(static_cast<std::size_t>(y) * row, row));
    }
    return copy;
}

void WorkingCopy::add(std::int64_t y, std::int64_t first, std::int64_t step, std::span<const std::uint8_t> rgba)
{
    if (!has_pixels() || y < 0 || y >= picture_.height || step < 1) {
        return;
    }
    const std::int64_t blockRow = y / block_;
    const bool centreRow = y - blockRow * block_ == centre_of(block_, blockRow, picture_.height);
    Sums* const sumsRow = sums_.get() + blockRow * size_.width;
    std::uint8_t* const centresRow = centres_.get() + 4 * blockRow * size_.width;
    const auto count = static_cast<std::int64_t>(rgba.size() / 4);
    // Counts the pixels that land before the right edge, rounding up: width 10, first 1 and step 4
    // give 3, at columns 1, 5 and 9.
    const std::int64_t end = std::min(count, first < picture_.width ? (picture_.width - first + step - 1) / step : 0);
    // The block of each pixel, followed along the row rather than divided for.
    std::int64_t x = first;
    std::int64_t column = x / block_;
    std::int64_t next = (column + 1) * block_;
    std::int64_t centre = column * block_ + centre_of(block_, column, picture_.width);
    for (std::int64_t i = 0; i < end; ++i, x += step) {
        // A loop, since a step longer than a block can pass over several blocks at once.
        while (x >= next) {
            ++column;
            next += block_;
            centre = column * block_ + centre_of(block_, column, picture_.width);
        }
        const std::uint8_t* const pixel = rgba.data() + 4 * i;
        const std::uint32_t alpha = pixel[3];
        Sums& sums = sumsRow[column];
        sums.red += alpha * pixel[0];
        sums.green += alpha * pixel[1];
        sums.blue += alpha * pixel[2];
        sums.alpha += alpha;
        // The centre keeps its plain channels, not multiplied by alpha, and is met only if a row
        // brings that very pixel.
        if (centreRow && x == centre) {
            std::copy(pixel, pixel + 4, centresRow + 4 * column);
        }
    }
}

void WorkingCopy::add(const decoded::Row& row)
{
    const auto count = static_cast<std::size_t>(std::min(row.count(), decoded::kMaxWidth));
    // The buffer only grows, so later rows reuse it; the call below therefore passes just this
    // row's part.
    if (narrowed_.size() < 4 * count) {
        narrowed_.resize(4 * count);
    }
    for (std::size_t k = 0; k < 4 * count; ++k) {
        // Rounds to the nearest: 65535 gives 255, and an 8-bit value v widened to 257 * v comes
        // back as v.
        narrowed_[k] = static_cast<std::uint8_t>((row.rgba[k] + 128u) / 257u);
    }
    add(row.y, row.first, row.step, std::span(narrowed_).first(4 * count));
}

}  // namespace framing
