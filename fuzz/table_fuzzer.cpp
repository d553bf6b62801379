// libFuzzer target: arbitrary bytes as a display table for the preview's reader. Aborts when a
// refusal leaves a size behind or names no place, or when a table it takes has a size outside
// the stores or is not one the writer writes back to the same words.
#include "display/rgb565.h"
#include "display/table_reader.h"
#include "display/table_writer.h"
#include "stores/stores.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto p16bit = std::make_unique<stores::DisplayStore>();
    std::istringstream table(std::string(reinterpret_cast<const char*>(data), size));
    const display::TableRead read = display::read_table(table, *p16bit);
    if (read.fault) {
        if (read.picture.pixels() != 0 || read.fault->line < 1 || read.fault->column < 1) {
            std::abort();
        }
        return 0;
    }
    const std::int64_t pixels = read.picture.pixels();
    if (pixels < 1 || pixels > stores::kMaxPixels) {
        std::abort();
    }
    // What the writer makes of the words must read back to the very same words.
    std::ostringstream written;
    display::write_table(written, read.picture, *p16bit);
    const auto again = std::make_unique<stores::DisplayStore>();
    std::istringstream back(written.str());
    const display::TableRead reread = display::read_table(back, *again);
    const auto entries = static_cast<std::size_t>(2 * pixels);
    if (reread.fault || reread.picture.xPixel != read.picture.xPixel || reread.picture.yPixel != read.picture.yPixel ||
        !std::equal(again->begin(), again->begin() + static_cast<std::ptrdiff_t>(entries), p16bit->begin())) {
        std::abort();
    }
    return 0;
}
