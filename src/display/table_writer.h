// Writes the display table "S65.h": a size line, then one ".db" line per picture row, top row
// first, each pixel as its high and low byte in "0x" and two lower-case hex digits. The writer
// owns the byte form: CR LF line ends on every host, "ö" and "ß" as single Windows-1252 bytes,
// and no line end after the last row, which ends in two spaces.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

namespace display {

enum class RowOrder { BottomUp, TopDown };

// Writes the table of an xPixel x yPixel picture whose display bytes p16bit holds in the order
// of the file's rows. A picture without pixels (width or height 0) gives the size line and ".db "
// alone. The text goes to the stream's buffer in whole blocks of format::kBlockSize bytes; a
// failed write sets the stream's badbit and ends the table.
void write_table(std::ostream& fout, std::span<const std::int16_t> p16bit, std::int64_t xPixel,
                 std::int64_t yPixel, RowOrder order);

}  // namespace display
