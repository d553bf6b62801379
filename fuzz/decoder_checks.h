// What every decoder of decoded.h must hold to on any input, for the fuzz targets: a row inside
// the picture, in its pass's order, with as many samples as pixels; no pixel twice; no rows for a
// file refused before its pixels, all of them for a complete one. Aborts where one does not hold.
#pragma once

#include "decoded/decoded.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace fuzzing {

inline void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

// Reads the decoder to its end, or, of a picture of more than 2^16 pixels, which a small input can
// claim and which would slow every run, the rows of the first 2^16; returns the outcome, nothing
// for a picture not read to its end.
inline std::optional<decoded::Outcome> check_rows(decoded::Decoder& decoder)
{
    constexpr std::int64_t kManyPixels = std::int64_t{1} << 16;
    const bool started = decoder.read_header();
    const decoded::Size picture = decoder.size();
    const bool many = started && picture.width * picture.height > kManyPixels;
    // Each pixel's coming, for pictures small enough to note them all.
    const bool noted = started && picture.width * picture.height <= (1 << 22);
    std::vector<bool> came(noted ? static_cast<std::size_t>(picture.width * picture.height) : 0);
    std::int64_t pixels = 0;
    int pass = 0;
    std::int64_t y = -1;
    while (!(many && pixels >= kManyPixels)) {
        const auto row = decoder.next_row();
        if (!row) {
            break;
        }
        require(started && row->count() >= 1 && row->rgba.size() == 4 * static_cast<std::size_t>(row->count()));
        require(row->pass == 0 || row->pass > pass || (row->pass == pass && row->y > y));
        require(row->y >= 0 && row->y < picture.height && row->first >= 0 && row->step >= 1);
        const std::int64_t last = row->first + (row->count() - 1) * row->step;
        require(last < picture.width && last + row->step >= picture.width);
        pass = row->pass;
        y = row->y;
        pixels += row->count();
        for (std::int64_t k = 0; noted && k < row->count(); ++k) {
            const auto at = static_cast<std::size_t>(row->y * picture.width + row->first + k * row->step);
            require(!came[at]);
            came[at] = true;
        }
    }
    const decoded::Outcome outcome = decoder.outcome();
    if (many && pixels >= kManyPixels) {
        return std::nullopt;
    }
    if (!started) {
        require(pixels == 0 && outcome != decoded::Outcome::Complete);
    }
    if (outcome == decoded::Outcome::TooLarge || outcome == decoded::Outcome::OtherFormat) {
        require(!started);
    }
    require(decoder.every_row_came() == (started && pixels == picture.width * picture.height));
    require(outcome != decoded::Outcome::Complete || decoder.every_row_came());
    return outcome;
}

}  // namespace fuzzing
