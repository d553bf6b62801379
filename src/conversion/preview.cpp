/*
 * Reads a table into words, widens them to pixels and writes those as a bitmap, stopping after the
 * first step on a fault.
 */
#include "conversion/conversion.h"

#include "bitmap/bitmap_writer.h"
#include "display/rgb565.h"

#include <span>

namespace conversion {

display::TableRead preview(std::istream& table, std::ostream& bitmap, stores::Stores& stores)
{
    const display::TableRead read = display::read_table(table, stores.p16bit);
    if (!read.fault) {
        const auto pixels = static_cast<std::size_t>(read.picture.pixels());
        // widen goes by the number of words, two entries a pixel.
        display::widen(std::span<const std::int16_t>(stores.p16bit).first(2 * pixels),
                       std::span(stores.p).first(3 * pixels));
        bitmap::write_bitmap(bitmap, read.picture, stores.p);
    }
    return read;
}

}  // namespace conversion
