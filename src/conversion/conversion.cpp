/*
 * Takes pictures between streams by way of the stores: pixels stand in p as three entries each,
 * and their words in p16bit as two. convert fills p and leaves the rest to pack_table, while
 * preview goes from p16bit back to p. Each call overwrites what an earlier one left in the stores
 * it uses.
 */
#include "conversion/conversion.h"

#include "bitmap/bitmap_writer.h"
#include "display/dither.h"
#include "display/rgb565.h"
#include "display/table_writer.h"

#include <span>

namespace conversion {

bitmap::BitmapRead convert(std::istream& fin, std::ostream& fout, stores::Stores& stores)
{
    const bitmap::BitmapRead read = bitmap::read_bitmap(fin, stores.BMPdaten, stores.p);
    if (read.pixels_read()) {
        pack_table(fout, read.header.picture, stores, Packing::Plain);
    }
    return read;
}

void pack_table(std::ostream& fout, const stores::Picture& picture, stores::Stores& stores, Packing packing)
{
    const auto pixels = static_cast<std::size_t>(picture.pixels());
    // pack counts pixels by the size of p, so the spans are cut to the picture: 10 pixels take 30
    // entries here and 20 in p16bit.
    const auto p = std::span<const int>(stores.p).first(3 * pixels);
    const auto p16bit = std::span(stores.p16bit).first(2 * pixels);
    switch (packing) {
    case Packing::Plain:
        display::pack(p, p16bit);
        break;
    case Packing::ErrorDiffusion:
        display::dither(picture, p, p16bit, display::Dither::ErrorDiffusion);
        break;
    case Packing::Ordered:
        display::dither(picture, p, p16bit, display::Dither::Ordered);
        break;
    }
    display::write_table(fout, picture, stores.p16bit);
}

display::TableRead preview(std::istream& table, std::ostream& bitmap, stores::Stores& stores)
{
    const display::TableRead read = display::read_table(table, stores.p16bit);
    // After a fault the picture is empty, though p16bit may already hold some rows.
    if (!read.fault) {
        const auto pixels = static_cast<std::size_t>(read.picture.pixels());
        display::widen(std::span<const std::int16_t>(stores.p16bit).first(2 * pixels),
                       std::span(stores.p).first(3 * pixels));
        bitmap::write_bitmap(bitmap, read.picture, stores.p);
    }
    return read;
}

}  // namespace conversion
