// Writes a plain 24-bit bitmap that any viewer opens: "BM", the 40-byte information header,
// data offset 54, rows bottom row first, each padded with zero bytes to a multiple of four, the
// exact file size and 2835 pixels per metre (72 dpi). The reader takes such a file back as it was.
#pragma once

#include "stores/stores.h"

#include <iosfwd>
#include <span>

namespace bitmap {

// Writes the picture whose blue, green and red entries (0-255) p holds, rows in the picture's
// order. The file goes to the stream's buffer in blocks of 64 KB; a failed write sets the
// stream's badbit.
void write_bitmap(std::ostream& out, const stores::Picture& picture, std::span<const int> p);

}  // namespace bitmap
