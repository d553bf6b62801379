// libFuzzer target: arbitrary bytes as a PNG file for the core's PNG reader. Aborts when a row
// lies outside the picture, comes out of its pass's order or with the wrong number of pixels,
// when a pixel comes twice, or when the outcome contradicts the rows: none for a file refused
// before its pixels, all of them for a complete one.
#include "png/png_reader.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::stringbuf in(std::string(reinterpret_cast<const char*>(data), size));
    png::PngReader reader(in);
    const bool started = reader.read_header();
    const decoded::Size picture = reader.size();
    // Each pixel's coming, for pictures small enough to note them all.
    const bool noted = started && picture.width * picture.height <= (1 << 22);
    std::vector<bool> came(noted ? static_cast<std::size_t>(picture.width * picture.height) : 0);
    std::int64_t pixels = 0;
    int pass = 0;
    std::int64_t y = -1;
    while (const auto row = reader.next_row()) {
        require(started && row->count() >= 1 && row->rgba.size() == 4 * static_cast<std::size_t>(row->count()));
        require(row->pass > pass || (row->pass == pass && row->y > y));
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
    const decoded::Outcome outcome = reader.outcome();
    if (!started) {
        require(pixels == 0 && outcome != decoded::Outcome::Complete);
    }
    if (outcome == decoded::Outcome::TooLarge || outcome == decoded::Outcome::OtherFormat) {
        require(!started && pixels == 0);
    }
    require(reader.every_row_came() == (started && pixels == picture.width * picture.height));
    if (outcome == decoded::Outcome::Complete) {
        require(reader.every_row_came());
    }
    return 0;
}
