// The three ways through the core, stream to stream in the fixed stores, one function each, which
// bmp2s65, s65vorschau, the web page, the benchmark and the fuzzer all take: a bitmap to its
// table, pixels to a table packed plainly or dithered, and a table back to the picture the display
// shows and its bitmap. Opening files, and what is said of a result, belong to the callers.
#pragma once

#include "bitmap/bitmap_reader.h"
#include "display/table_reader.h"
#include "stores/stores.h"

#include <iosfwd>

namespace conversion {

// How pixels become the display's words.
enum class Packing {
    Plain,           // the lower bits dropped, as bmp2s65 does
    ErrorDiffusion,  // dithered, display::Dither::ErrorDiffusion
    Ordered,         // dithered, display::Dither::Ordered
};

// Reads fin into the stores and, when its pixels were read (also with some missing), packs them
// plainly and writes the table to fout. Returns what the reader found.
bitmap::BitmapRead convert(std::istream& fin, std::ostream& fout, stores::Stores& stores);

// Packs the picture's pixels in the stores' p into p16bit and writes their table to fout.
void pack_table(std::ostream& fout, const stores::Picture& picture, stores::Stores& stores, Packing packing);

// Reads a table into p16bit and, when it is taken, widens its words into p (the colours the
// display shows, rows bottom-up as the reader gives them) and writes them to `bitmap` as a plain
// 24-bit bitmap. Writes nothing when the table is refused. Returns what the reader found.
display::TableRead preview(std::istream& table, std::ostream& bitmap, stores::Stores& stores);

}  // namespace conversion
