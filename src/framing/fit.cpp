#include "framing/fit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <numeric>
#include <type_traits>
#include <vector>

namespace framing {
namespace {

// Sums of a frame pixel's shares of its blocks: weights of up to 2^34 times block sums of up to
// 2^32, added over up to 2^19 blocks in each direction.
__extension__ using Wide = unsigned __int128;

// a * b for two values below 2^63, from 32-bit halves: WebAssembly has no 64 x 64-bit product of
// 128 bits, and its library's general 128-bit product costs several times these four.
Wide product(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t low = (a & 0xFFFFFFFF) * (b & 0xFFFFFFFF);
    const std::uint64_t middle = (a >> 32) * (b & 0xFFFFFFFF) + (low >> 32);
    const std::uint64_t other = (a & 0xFFFFFFFF) * (b >> 32) + (middle & 0xFFFFFFFF);
    const std::uint64_t high = (a >> 32) * (b >> 32) + (middle >> 32) + (other >> 32);
    return static_cast<Wide>(high) << 64 | (other << 32 | (low & 0xFFFFFFFF));
}

std::int64_t rounded_quotient(std::int64_t dividend, std::int64_t divisor)
{
    return (2 * dividend + divisor) / (2 * divisor);
}

// One axis of the turned and mirrored picture, as its copy holds it: `pixels` of the picture in
// `blocks` blocks of `block` pixels, the last one smaller; `reversed` where the walk runs from
// the picture's last pixel, so that the smaller block comes first.
struct Axis {
    std::int64_t pixels = 0;
    std::int64_t blocks = 0;
    std::int64_t block = 1;
    bool reversed = false;

    [[nodiscard]] std::int64_t last() const { return pixels - (blocks - 1) * block; }

    // The pixel, counted along the walk, where block j (counted along the walk) begins.
    [[nodiscard]] std::int64_t start(std::int64_t j) const
    {
        return !reversed || j == 0 ? j * block : last() + (j - 1) * block;
    }
    [[nodiscard]] std::int64_t length(std::int64_t j) const
    {
        return j == (reversed ? 0 : blocks - 1) ? last() : block;
    }
    // The block, counted along the walk, that holds a pixel counted along the walk.
    [[nodiscard]] std::int64_t block_at(std::int64_t pixel) const
    {
        return !reversed ? pixel / block : pixel < last() ? 0 : 1 + (pixel - last()) / block;
    }
    // A multiple of every block's length: the weights' common denominator.
    [[nodiscard]] std::int64_t lengths() const { return std::lcm(block, last()); }
};

// How much of block `block` falls into frame pixel `frame` along one axis, in units where the
// weights of a frame pixel's blocks, each times its length, add up to `pixels` * lengths().
struct Share {
    std::int64_t frame = 0;
    std::int64_t block = 0;
    std::int64_t weight = 0;
    std::int64_t length = 1;  // of the block along the axis; 1 where its centre pixel stands for it
};

// The shares along one axis, in walk order. Frame pixel x shows scaled pixel s = x - offset.
// Scaled by area, s covers [s * pixels, (s + 1) * pixels) in units where picture pixel i spans
// [i * scaledLength, (i + 1) * scaledLength), and a block's share is the part of that it covers
// over its length, as the mean of its pixels stands for each; scaled to the nearest, s takes the
// block holding the picture pixel under its centre. Frame pixels outside the scaled picture get
// no share.
std::vector<Share> shares(const Axis& axis, std::int64_t scaledLength, std::int64_t offset, std::int64_t frameLength,
                          Scaling scaling)
{
    std::vector<Share> shares;
    const std::int64_t lengths = axis.lengths();
    const std::int64_t end = std::min(frameLength, offset + scaledLength);
    for (std::int64_t x = std::max<std::int64_t>(0, offset); x < end; ++x) {
        const std::int64_t s = x - offset;
        if (scaling == Scaling::Nearest) {
            const std::int64_t pixel = (2 * s + 1) * axis.pixels / (2 * scaledLength);
            shares.push_back({x, axis.block_at(pixel), axis.pixels * lengths, 1});
            continue;
        }
        const std::int64_t from = s * axis.pixels;
        const std::int64_t to = from + axis.pixels;
        for (std::int64_t j = axis.block_at(from / scaledLength); j < axis.blocks && axis.start(j) * scaledLength < to;
             ++j) {
            const std::int64_t length = axis.length(j);
            const std::int64_t begins = axis.start(j) * scaledLength;
            const std::int64_t covered = std::min(to, begins + length * scaledLength) - std::max(from, begins);
            shares.push_back({x, j, covered * (lengths / length), length});
        }
    }
    return shares;
}

// Where block (x, y) of the turned and mirrored copy lies in the copy: first + x * across + y * down.
struct Walk {
    std::int64_t first = 0;
    std::int64_t across = 0;
    std::int64_t down = 0;
};

Walk walk(Size source, Orientation orientation)
{
    const auto [width, height] = source;
    Walk walk;
    switch (orientation.turn) {
    case Turn::None:
        walk = {0, 1, width};
        break;
    case Turn::Quarter:  // the turned top row is the source's left column, read upwards
        walk = {(height - 1) * width, -width, 1};
        break;
    case Turn::Half:
        walk = {height * width - 1, -1, -width};
        break;
    case Turn::ThreeQuarters:  // the turned top row is the source's right column, read downwards
        walk = {width - 1, width, -1};
        break;
    }
    if (orientation.mirrored) {
        walk.first += (turned(source, orientation.turn).width - 1) * walk.across;
        walk.across = -walk.across;
    }
    return walk;
}

// The turned picture's axes across and down, as the copy holds them.
std::array<Axis, 2> axes(const WorkingCopy& copy, Orientation orientation)
{
    const Turn turn = orientation.turn;
    const bool sideways = turn == Turn::Quarter || turn == Turn::ThreeQuarters;
    const Size picture = copy.picture();
    const Size blocks = copy.size();
    const std::int64_t block = copy.block();
    const Axis width = {picture.width, blocks.width, block, false};
    const Axis height = {picture.height, blocks.height, block, false};
    Axis across = sideways ? height : width;
    Axis down = sideways ? width : height;
    across.reversed = (turn == Turn::Quarter || turn == Turn::Half) != orientation.mirrored;
    down.reversed = turn == Turn::Half || turn == Turn::ThreeQuarters;
    return {across, down};
}

// What the fitting of a copy into a frame works from.
struct Layout {
    const WorkingCopy& source;
    Axis across;
    Axis down;
    Walk along;
    std::vector<Share> columns;
    std::vector<Share> rows;
    Framing framing;
};

template <typename Sum>
Sum product_of(std::uint64_t a, std::uint64_t b)
{
    if constexpr (std::is_same_v<Sum, Wide>) {
        return product(a, b);
    } else {
        return a * b;
    }
}

// Fills p with the frame's entries, its sums added up in `Sum`, which must hold the frame's total.
template <typename Sum>
void add_up(const Layout& layout, std::span<int> p)
{
    const auto& [source, across, down, along, columns, rows, framing] = layout;
    const Size frame = framing.frame;
    const Scaling scaling = framing.scaling;
    const std::array<std::int64_t, 3> behind = {framing.background.red, framing.background.green,
                                                framing.background.blue};
    const auto sums = source.sums();
    const auto centres = source.centres();

    // Sums of red, green and blue times 255, each pixel laid on the background first: a block's
    // alpha-weighted sums and the background behind what its alpha leaves, or its centre pixel
    // laid so.
    const auto frameWidth = static_cast<std::size_t>(frame.width);
    std::vector<Sum> frameSums(3 * frameWidth * static_cast<std::size_t>(frame.height));
    std::vector<std::int64_t> rowSums(3 * frameWidth);
    // The laid values of the blocks of one row of the turned copy that the columns take, from the
    // first column's block on.
    const std::int64_t firstBlock = columns.empty() ? 0 : columns.front().block;
    const std::int64_t lastBlock = columns.empty() ? -1 : columns.back().block;
    std::vector<std::int64_t> laid(3 * static_cast<std::size_t>(lastBlock - firstBlock + 1));
    for (auto row = rows.begin(); row != rows.end();) {
        // One pass along a row of the turned copy serves every frame row that it falls into.
        const std::int64_t blockRow = row->block;
        const std::int64_t rowStart = along.first + blockRow * along.down;
        for (std::int64_t j = firstBlock; j <= lastBlock; ++j) {
            const auto at = static_cast<std::size_t>(rowStart + j * along.across);
            std::array<std::int64_t, 4> block;
            if (scaling == Scaling::Area) {
                const WorkingCopy::Sums& held = sums[at];
                block = {held.red, held.green, held.blue, across.length(j) * row->length * 255 - held.alpha};
            } else {
                const std::uint8_t* const centre = centres.data() + 4 * at;
                block = {centre[3] * centre[0], centre[3] * centre[1], centre[3] * centre[2], 255 - centre[3]};
            }
            for (std::size_t k = 0; k < 3; ++k) {
                laid[3 * static_cast<std::size_t>(j - firstBlock) + k] = block[k] + block[3] * behind[k];
            }
        }
        std::fill(rowSums.begin(), rowSums.end(), 0);
        for (const Share& column : columns) {
            const std::int64_t* const value = laid.data() + 3 * (column.block - firstBlock);
            std::int64_t* const sum = rowSums.data() + 3 * column.frame;
            sum[0] += column.weight * value[0];
            sum[1] += column.weight * value[1];
            sum[2] += column.weight * value[2];
        }
        for (; row != rows.end() && row->block == blockRow; ++row) {
            const auto frameRow = static_cast<std::size_t>(row->frame) * 3 * frameWidth;
            for (std::size_t k = 0; k < rowSums.size(); ++k) {
                frameSums[frameRow + k] += product_of<Sum>(static_cast<std::uint64_t>(row->weight),
                                                           static_cast<std::uint64_t>(rowSums[k]));
            }
        }
    }

    const Sum total = product_of<Sum>(static_cast<std::uint64_t>(across.pixels * across.lengths()),
                                      static_cast<std::uint64_t>(down.pixels * down.lengths())) * 255;
    const auto inside = [](const std::vector<Share>& axis, std::int64_t x) {
        return !axis.empty() && axis.front().frame <= x && x <= axis.back().frame;
    };
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t x = 0; x < frame.width; ++x) {
            const auto pixel = static_cast<std::size_t>(y * frame.width + x);
            const bool shown = inside(rows, y) && inside(columns, x);
            for (std::size_t k = 0; k < 3; ++k) {
                const auto value =
                    shown ? static_cast<std::int64_t>((frameSums[3 * pixel + k] + total / 2) / total) : behind[k];
                // The store holds blue, green, red.
                p[3 * pixel + 2 - k] = static_cast<int>(value);
            }
        }
    }
}


}  // namespace

Size turned(Size size, Turn turn)
{
    if (turn == Turn::Quarter || turn == Turn::ThreeQuarters) {
        return {size.height, size.width};
    }
    return size;
}

Placement place(Size source, Size frame, Fitting fitting)
{
    Size scaled = frame;
    if (fitting != Fitting::Stretch) {
        const bool wider = source.width * frame.height > source.height * frame.width;
        // Covering a wider picture takes the frame's height, fitting it whole the frame's width.
        if (wider == (fitting == Fitting::Contain)) {
            scaled.height = std::max<std::int64_t>(1, rounded_quotient(source.height * frame.width, source.width));
        } else {
            scaled.width = std::max<std::int64_t>(1, rounded_quotient(source.width * frame.height, source.height));
        }
    }
    return {scaled, (frame.width - scaled.width) / 2, (frame.height - scaled.height) / 2};
}

bool fit(const WorkingCopy& source, Orientation orientation, const Framing& framing, std::span<int> p)
{
    if (!source.has_pixels()) {
        return false;
    }
    const Size frame = framing.frame;
    assert(frame.width > 0 && frame.height > 0 &&
           p.size() >= static_cast<std::size_t>(3 * frame.width * frame.height));
    const auto [across, down] = axes(source, orientation);
    const Placement placed = place({across.pixels, down.pixels}, frame, framing.fitting);
    const Layout layout = {source,
                           across,
                           down,
                           walk(source.size(), orientation),
                           shares(across, placed.scaled.width, placed.left, frame.width, framing.scaling),
                           shares(down, placed.scaled.height, placed.top, frame.height, framing.scaling),
                           framing};
    // A frame pixel's sums reach at most its total, the weights' product times 255 * 255; most
    // frames stay within 64 bits, which WebAssembly multiplies at once.
    const std::uint64_t rowTotal = static_cast<std::uint64_t>(across.pixels * across.lengths());
    const std::uint64_t columnTotal = static_cast<std::uint64_t>(down.pixels * down.lengths());
    if (columnTotal < (std::uint64_t{1} << 62) / 65025 / rowTotal) {
        add_up<std::uint64_t>(layout, p);
    } else {
        add_up<Wide>(layout, p);
    }
    return true;
}

}  // namespace framing
