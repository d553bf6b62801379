/*
 * Turns an open bitmap stream into a table stream, with the caller's stores holding header, colour
 * values and packed entries between the steps. A refused header returns before anything goes to
 * fout, but missing pixels still give a table. The returned Reading selects the text in
 * closing_line.
 */
#include "app/conversion.h"

#include "bitmap/bitmap_reader.h"
#include "display/rgb565.h"
#include "display/table_writer.h"

#include <ostream>
#include <span>

namespace app {

Reading convert(std::istream& fin, std::ostream& fout, std::ostream& console, stores::Stores& stores)
{
    if (!bitmap::read_header(fin, stores.BMPdaten)) {
        return Reading::HeaderTooShort;
    }
    if (!bitmap::is_uncompressed_24_bit(stores.BMPdaten)) {
        return Reading::NotUncompressed24Bit;
    }
    const bitmap::Header header = bitmap::header_fields(stores.BMPdaten);
    console << "X-Pixel: " << header.xPixel << " Y-Pixel: " << header.yPixel << std::endl;
    // Must precede read_pixels and the spans below: first() with a count beyond the store is
    // undefined behaviour.
    if (header.pixels() > stores::kMaxPixels) {
        return Reading::TooLarge;
    }
    const bitmap::Layout layout = bitmap::decide_layout(header);
    // A mismatch is only reported; reading goes on with layout.modus.
    if (!layout.matched) {
        console << "\nDecodierungsfehler!! " << std::endl;
    }
    console << "Modi: " << layout.modus << std::endl;
    const bool complete = bitmap::read_pixels(fin, header, layout.modus, stores.p);

    const auto pixels = static_cast<std::size_t>(header.pixels());
    // Three values per pixel become two entries: 176 x 220 gives 38720 pixels, so 116160 values
    // and 77440 entries.
    display::pack(std::span<const int>(stores.p).first(3 * pixels),
                  std::span(stores.p16bit).first(2 * pixels));
    display::write_table(fout, stores.p16bit, header.xPixel, header.yPixel,
                         header.topDown ? display::RowOrder::TopDown : display::RowOrder::BottomUp);
    return complete ? Reading::Complete : Reading::PixelsMissing;
}

std::string closing_line(Reading reading)
{
    // Without a default label, compilers can warn when a new Reading has no case.
    switch (reading) {
    case Reading::Complete:
        break;
    case Reading::PixelsMissing:
        return "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!";
    case Reading::HeaderTooShort:
        return "!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!";
    case Reading::NotUncompressed24Bit:
        return "!! Keine unkomprimierte 24-Bit-Bitmap !!";
    case Reading::TooLarge:
        return "!! Bild zu gross: hoechstens " + std::to_string(stores::kMaxPixels) + " Pixel !!";
    }
    return "fertig ";
}

}  // namespace app
