// One conversion from an open bitmap stream to an open table stream, with the console reports on
// what the reader found. Opening the files and the dialogue around them belong to the run.
#pragma once

#include "stores/stores.h"

#include <iosfwd>
#include <string>

namespace app {

enum class Reading {
    Complete,
    PixelsMissing,        // the file ended before its last pixel byte: those bytes pack to 0
    HeaderTooShort,       // the file ended inside the 54-byte header
    NotUncompressed24Bit, // another kind of BMP, or no BMP at all
    TooLarge,             // more pixels than the stores hold
};

// Reads fin, reports the size, a decoding error when no row layout fits, and the layout on
// `console`, packs the pixels and writes the table to fout, also when pixels are missing. Writes
// no table and no layout report when the file is refused; the size report only once the header
// is read and of the right kind.
Reading convert(std::istream& fin, std::ostream& fout, std::ostream& console, stores::Stores& stores);

// The line that ends the run after a reading: "fertig " when it was complete, else the message.
std::string closing_line(Reading reading);

}  // namespace app
