#include "framing/fit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace framing {
namespace {

// Far above any picture a browser decodes, and low enough that no product below overflows.
constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;

std::int64_t rounded_quotient(std::int64_t dividend, std::int64_t divisor)
{
    return (2 * dividend + divisor) / (2 * divisor);
}

// How much of source pixel `source` falls into frame pixel `frame` along one axis.
struct Share {
    std::int64_t frame = 0;
    std::int64_t source = 0;
    std::int64_t weight = 0;
};

// The shares along one axis, in source order; the weights of each frame pixel add up to
// sourceLength. Frame pixel x shows scaled pixel s = x - offset. Scaled by area, s covers
// [s * sourceLength, (s + 1) * sourceLength) in units where source pixel i spans
// [i * scaledLength, (i + 1) * scaledLength); scaled to the nearest, s takes the one source pixel
// under its centre. Frame pixels outside the scaled picture get no share.
std::vector<Share> shares(std::int64_t sourceLength, std::int64_t scaledLength, std::int64_t offset,
                          std::int64_t frameLength, Scaling scaling)
{
    std::vector<Share> axis;
    const std::int64_t end = std::min(frameLength, offset + scaledLength);
    for (std::int64_t x = std::max<std::int64_t>(0, offset); x < end; ++x) {
        const std::int64_t s = x - offset;
        if (scaling == Scaling::Nearest) {
            axis.push_back({x, (2 * s + 1) * sourceLength / (2 * scaledLength), sourceLength});
            continue;
        }
        const std::int64_t from = s * sourceLength;
        const std::int64_t to = from + sourceLength;
        for (std::int64_t i = from / scaledLength; i * scaledLength < to; ++i) {
            const std::int64_t weight = std::min(to, (i + 1) * scaledLength) - std::max(from, i * scaledLength);
            axis.push_back({x, i, weight});
        }
    }
    return axis;
}

bool valid(const RgbaPicture& source)
{
    const auto [width, height] = source.size;
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           static_cast<std::uint64_t>(4 * width * height) == source.rgba.size();
}

// Where pixel (x, y) of the turned and mirrored picture lies in the source's pixels:
// first + x * across + y * down.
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

bool fit(const RgbaPicture& source, Orientation orientation, const Framing& framing, std::span<int> p)
{
    if (!valid(source)) {
        return false;
    }
    const Size frame = framing.frame;
    assert(frame.width > 0 && frame.height > 0 &&
           p.size() >= static_cast<std::size_t>(3 * frame.width * frame.height));
    const auto [width, height] = turned(source.size, orientation.turn);
    const Walk along = walk(source.size, orientation);
    const Placement placed = place({width, height}, frame, framing.fitting);
    const std::vector<Share> columns = shares(width, placed.scaled.width, placed.left, frame.width, framing.scaling);
    const std::vector<Share> rows = shares(height, placed.scaled.height, placed.top, frame.height, framing.scaling);
    const Colour background = framing.background;
    const std::array<std::int64_t, 3> behind = {background.red, background.green, background.blue};

    // Sums of red, green and blue times 255, each source pixel laid on the background first.
    const auto frameWidth = static_cast<std::size_t>(frame.width);
    std::vector<std::int64_t> sums(3 * frameWidth * static_cast<std::size_t>(frame.height));
    std::vector<std::int64_t> rowSums(3 * frameWidth);
    for (auto row = rows.begin(); row != rows.end();) {
        // One pass along the turned picture's row serves every frame row that it falls into.
        const std::int64_t sourceRow = row->source;
        const std::int64_t rowStart = along.first + sourceRow * along.down;
        std::fill(rowSums.begin(), rowSums.end(), 0);
        for (const Share& column : columns) {
            const auto at = static_cast<std::size_t>(4 * (rowStart + column.source * along.across));
            const std::int64_t alpha = source.rgba[at + 3];
            for (std::size_t k = 0; k < 3; ++k) {
                const std::int64_t laid = alpha * source.rgba[at + k] + (255 - alpha) * behind[k];
                rowSums[3 * static_cast<std::size_t>(column.frame) + k] += column.weight * laid;
            }
        }
        for (; row != rows.end() && row->source == sourceRow; ++row) {
            const auto frameRow = static_cast<std::size_t>(row->frame) * 3 * frameWidth;
            for (std::size_t k = 0; k < rowSums.size(); ++k) {
                sums[frameRow + k] += row->weight * rowSums[k];
            }
        }
    }

    const std::int64_t total = width * height * 255;
    const auto inside = [](const std::vector<Share>& axis, std::int64_t x) {
        return !axis.empty() && axis.front().frame <= x && x <= axis.back().frame;
    };
    for (std::int64_t y = 0; y < frame.height; ++y) {
        for (std::int64_t x = 0; x < frame.width; ++x) {
            const auto pixel = static_cast<std::size_t>(y * frame.width + x);
            const bool shown = inside(rows, y) && inside(columns, x);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::int64_t value = shown ? (sums[3 * pixel + k] + total / 2) / total : behind[k];
                // The store holds blue, green, red.
                p[3 * pixel + 2 - k] = static_cast<int>(value);
            }
        }
    }
    return true;
}

}  // namespace framing
