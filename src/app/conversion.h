// One conversion from an open bitmap stream to an open table stream, and what bmp2s65 says of
// it. Opening the files and the dialogue around them belong to the run.
#pragma once

#include "bitmap/bitmap_reader.h"
#include "stores/stores.h"

#include <iosfwd>
#include <string>

namespace app {

// Reads fin into the stores and, when its pixels were read (also with some missing), packs them
// and writes the table to fout. Returns what the reader found.
bitmap::BitmapRead convert(std::istream& fin, std::ostream& fout, stores::Stores& stores);

// The console's lines on what the reader found: the size once the file is known to be of the
// right kind, then a decoding error when no row layout fits and the layout, when the pixels were
// read. Each line ends in a line end.
std::string report(const bitmap::BitmapRead& read);

// The line that ends the run after a reading: "fertig " when it was complete, else the message.
std::string closing_line(bitmap::Reading reading);

}  // namespace app
