// The conversion run: the console dialogue, the two file streams and the order of the steps.
#pragma once

namespace app {

// Asks for the source bitmap on standard input until one opens, converts it into "S65.h" in the
// working directory and waits for a key. Returns the exit status: 0 when it said "fertig", 1 when
// the run ended with a message instead, also after a table written from a file cut short.
int run();

}  // namespace app
