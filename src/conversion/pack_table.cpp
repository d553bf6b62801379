/*
 * Turns the pixels already in stores.p into words in stores.p16bit by the chosen packing, then
 * writes the table from those words; p is only read.
 */
#include "conversion/conversion.h"

#include "display/dither.h"
#include "display/rgb565.h"
#include "display/table_writer.h"

#include <span>

namespace conversion {

void pack_table(std::ostream& fout, const stores::Picture& picture, stores::Stores& stores, Packing packing)
{
    const auto pixels = static_cast<std::size_t>(picture.pixels());
    const auto p = std::span<const int>(stores.p).first(3 * pixels);
    const auto p16bit = std::span(stores.p16bit).first(2 * pixels);
    switch (packing) {
    case Packing::Plain:
        display::pack(p, p16bit);
        break;
    // Dithering also needs the picture, as its width and row order decide which pixels are
    // neighbours.
    case Packing::ErrorDiffusion:
        display::dither(picture, p, p16bit, display::Dither::ErrorDiffusion);
        break;
    case Packing::Ordered:
        display::dither(picture, p, p16bit, display::Dither::Ordered);
        break;
    }
    display::write_table(fout, picture, stores.p16bit);
}

}  // namespace conversion
