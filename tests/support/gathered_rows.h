// Takes every row a decoder of decoded.h gives into the whole picture, checking on the way that
// each row lies inside the picture and comes in its pass's order, and counting how often each
// pixel comes; for the tests of the PNG reader and the bitmap decoder alike.
#pragma once

#include "decoded/decoded.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Gathered {
    bool started = false;  // read_header() was true
    decoded::Outcome outcome = decoded::Outcome::Complete;
    bool everyRowCame = false;
    decoded::Size size;
    std::int64_t rows = 0;
    std::vector<std::uint16_t> rgba;  // red, green, blue, alpha, top row first; 0 where nothing came
    std::vector<int> came;            // the times each pixel came
    std::string fault;                // the first row out of its picture or its order

    [[nodiscard]] bool each_pixel_once() const
    {
        return std::all_of(came.begin(), came.end(), [](int times) { return times == 1; });
    }
};

// The picture only for pictures of up to 2^22 pixels; the rows of larger ones are only checked.
// Without interlacing (pass 0) the rows may come in any order of y, as bottom-up bitmaps do.
inline Gathered gather(decoded::Decoder& decoder)
{
    Gathered got;
    got.started = decoder.read_header();
    got.size = decoder.size();
    const std::int64_t width = got.size.width;
    const bool kept = got.started && width * got.size.height <= (std::int64_t{1} << 22);
    if (kept) {
        got.rgba.assign(static_cast<std::size_t>(4 * width * got.size.height), 0);
        got.came.assign(static_cast<std::size_t>(width * got.size.height), 0);
    }
    int lastPass = 0;
    std::int64_t lastY = -1;
    while (const auto row = decoder.next_row()) {
        ++got.rows;
        const std::int64_t last = row->first + (row->count() - 1) * row->step;
        const bool ordered = row->pass == 0 || row->pass > lastPass || (row->pass == lastPass && row->y > lastY);
        if (!got.started || row->y < 0 || row->y >= got.size.height || row->count() < 1 || row->first < 0 ||
            last >= width || last + row->step < width || !ordered) {
            got.fault = "row " + std::to_string(row->y) + " of pass " + std::to_string(row->pass);
            break;
        }
        lastPass = row->pass;
        lastY = row->y;
        for (std::int64_t k = 0; kept && k < row->count(); ++k) {
            const auto at = static_cast<std::size_t>(row->y * width + row->first + k * row->step);
            ++got.came[at];
            std::copy_n(row->rgba.begin() + 4 * k, 4, got.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at));
        }
    }
    got.outcome = decoder.outcome();
    got.everyRowCame = decoder.every_row_came();
    return got;
}

// The outcome's name, for a failure that reads as words.
inline const char* outcome_name(decoded::Outcome outcome)
{
    constexpr std::array<const char*, 6> kNames = {"Complete", "CutShort", "Corrupt", "Unsupported", "TooLarge",
                                                   "OtherFormat"};
    return kNames.at(static_cast<std::size_t>(outcome));
}

// 16-bit samples written high byte first, as ImageMagick's "-depth 16 -endian MSB rgba:" writes them.
inline std::vector<std::uint16_t> samples_of(const std::string& raw)
{
    std::vector<std::uint16_t> samples(raw.size() / 2);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = static_cast<std::uint16_t>(static_cast<unsigned char>(raw[2 * k]) << 8 |
                                                static_cast<unsigned char>(raw[2 * k + 1]));
    }
    return samples;
}

}  // namespace testing_support
