// Writes the display table "S65.h": a size line, then one ".db" line per picture row, top row
// first, each pixel as its high and low byte in "0x" and two lower-case hex digits. The writer
// owns the byte form: CR LF line ends on every host, "ö" and "ß" as single Windows-1252 bytes,
// and no line end after the last row, which ends in two spaces.
#pragma once

#include "stores/stores.h"

#include <cstdint>
#include <iosfwd>
#include <span>

namespace display {

// Writes the table of the picture whose display bytes p16bit holds, rows in the picture's order.
// A picture without pixels (width or height 0) gives the size line and ".db " alone. The text
// goes to the stream's buffer in whole blocks of 64 KB; a failed write sets the stream's badbit.
void write_table(std::ostream& fout, const stores::Picture& picture, std::span<const std::int16_t> p16bit);

}  // namespace display
