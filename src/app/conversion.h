// One conversion from an open bitmap stream to an open table stream, with the reader's console
// reports. Opening the files and the dialogue around them belong to the run.
#pragma once

#include "bitmap/bitmap_reader.h"
#include "display/rgb565.h"

#include <iosfwd>

namespace app {

// Fixed stores of the run, about 620 KB: created once and never grown.
struct Stores {
    bitmap::HeaderBytes BMPdaten;
    bitmap::PixelStore p;
    display::DisplayStore p16bit;
};

// Reads fin, packs its pixels and writes the table to fout, also when pixels are missing (they
// pack to 0). Writes no table when the reader refuses the file (header cut short, picture larger
// than the stores).
bitmap::ReadResult convert(std::istream& fin, std::ostream& fout, std::ostream& console,
                           Stores& stores);

}  // namespace app
