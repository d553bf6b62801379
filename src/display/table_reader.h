// Reads a display table back: the size line, then one ".db" line per picture row, as the table
// writer writes it. It takes what an editor or a checkout does to a text file (LF for CR LF,
// spaces at a line's end, upper-case hex digits, "ö" and "ß" in UTF-8 or a byte-order mark) and
// refuses anything else at its first fault, naming its line and column. The text is taken from
// the stream's buffer in blocks of 64 KB: no more of it is held at once.
#pragma once

#include "stores/stores.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

namespace display {

// What the reader expected where it stopped.
enum class Expected {
    SizeLine,       // "; Größe (X*Y): "
    Width,          // the width's digits
    Star,           // "*" between width and height
    Height,         // the height's digits
    PixelCount,     // 1 to kMaxPixels pixels
    LineEnd,        // after the size line or a row's last entry
    RowLineEnd,     // a line end where a row had more entries than its width
    Row,            // the ".db " of row `row` of `rows`, where the text ended or a line was empty
    RowStart,       // ".db " at a line's start
    Separator,      // ", " before the next of a row's `entries` entries
    Entry,          // "0x" and two hex digits
    FileEnd,        // nothing but spaces and line ends after the last row
};

// Where reading stopped and what it expected there; lines and columns count from 1, columns in
// bytes. `row` and `rows` count picture rows from 1 (for Row), `entries` those of a row (for
// Separator and RowLineEnd).
struct TableFault {
    std::int64_t line = 0;
    std::int64_t column = 0;
    Expected expected = Expected::SizeLine;
    std::int64_t row = 0;
    std::int64_t rows = 0;
    std::int64_t entries = 0;
};

struct TableRead {
    // Its size, rows bottom-up as a bitmap file stores them; 0 x 0 when the table was refused.
    stores::Picture picture;
    std::optional<TableFault> fault;  // set when the table was refused
};

// Reads a table of 1 to kMaxPixels pixels into p16bit, which must hold that many: the high and low
// byte of each pixel, with the rows in the order of a bitmap file (the table's last row first).
TableRead read_table(std::istream& table, std::span<std::int16_t> p16bit);

}  // namespace display
