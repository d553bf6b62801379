// The console operations that differ between the Windows console and a POSIX terminal. Nothing
// outside their two implementations knows which platform it runs on.
#pragma once

namespace console {

// Bright white on blue for the whole window, left so when the program ends. On POSIX only when
// standard output is a terminal: a file or pipe gets no escape sequences.
void paint();

// Flushes standard output, shows a prompt and waits for one key press, without Enter. When
// standard input is not a terminal it takes one byte if one is there, or the end of input.
void wait_for_key();

}  // namespace console
