// s65vorschau: turns a display table back into a 24-bit bitmap that shows what the display
// will show, so that a picture upside down, a wrong byte order or banding colours are seen on
// the PC. A command-line tool: no banner, no colours, no key wait.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace vorschau {

// Runs with the command line's arguments after the program's name, as UTF-8. What it says goes to
// `out`, but for a call it does not understand, which it names on `errors` before the usage.
// Returns the exit status: 0 when the picture was written (or help or the version was asked
// for), 1 when the table was refused or the picture could not be written, 2 for a wrong call.
int preview(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors);

}  // namespace vorschau
