#include "conversion/conversion.h"

#include "display/rgb565.h"
#include "display/table_writer.h"

#include <span>

namespace conversion {

bitmap::BitmapRead convert(std::istream& fin, std::ostream& fout, stores::Stores& stores)
{
    const bitmap::BitmapRead read = bitmap::read_bitmap(fin, stores.BMPdaten, stores.p);
    if (read.pixels_read()) {
        // Packed here, as pack_table packs plainly, so that bmp2s65 links no dithering.
        const auto pixels = static_cast<std::size_t>(read.header.picture.pixels());
        display::pack(std::span<const int>(stores.p).first(3 * pixels), std::span(stores.p16bit).first(2 * pixels));
        display::write_table(fout, read.header.picture, stores.p16bit);
    }
    return read;
}

}  // namespace conversion
