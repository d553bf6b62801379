// What bmp2s65 says of a conversion, which the web page says of a bitmap too: the reports of what
// the reader found and the line that ends the run. Computes the words and nothing else.
#pragma once

#include "bitmap/bitmap_reader.h"

#include <string>

namespace messages {

// The console's lines on what the reader found: the size once the file is known to be of the
// right kind, then a decoding error when no row layout fits and the layout, when the pixels were
// read. Each line ends in a line end.
std::string report(const bitmap::BitmapRead& read);

// The line that ends the run after a reading: "fertig " when it was complete, else the message.
std::string closing_line(bitmap::Reading reading);

}  // namespace messages
