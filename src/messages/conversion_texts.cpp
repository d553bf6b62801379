/*
 * Turns a bitmap reading into German text: report gives the size and layout lines, closing_line
 * the last one, both steered by the same Reading, so a new value of it has to be considered in
 * each.
 */
#include "messages/conversion_texts.h"

#include "stores/stores.h"

namespace messages {

using bitmap::Reading;

std::string report(const bitmap::BitmapRead& read)
{
    // TooLarge passes this check, so the size is still reported although closing_line then refuses
    // the picture.
    if (read.reading == Reading::HeaderTooShort || read.reading == Reading::NotUncompressed24Bit) {
        return {};
    }
    const stores::Picture& picture = read.header.picture;
    std::string lines = "X-Pixel: " + std::to_string(picture.xPixel) + " Y-Pixel: " + std::to_string(picture.yPixel) + "\n";
    if (read.pixels_read()) {
        if (!read.layout.matched) {
            lines += "\nDecodierungsfehler!! \n";
        }
        lines += "Modi: " + std::to_string(read.layout.modus) + "\n";
    }
    return lines;
}

std::string closing_line(Reading reading)
{
    // Complete leaves the switch for the return below it, as would a value that no case names.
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

}  // namespace messages
