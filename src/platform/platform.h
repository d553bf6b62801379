// What the programs need of the system that Windows and POSIX do differently: the console's
// colours and key wait, the names the user types or passes, a closed console, and a file created
// only if it is new. Nothing but its Windows and POSIX sides knows which platform it runs on.
#pragma once

#include "platform/typed_name.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Bright white on blue for the whole window, left so when the program ends. On POSIX only when
// standard output is a terminal: a file or pipe gets no escape sequences.
void paint_console();

// Flushes standard output, shows a prompt and waits for one key press, without Enter. When
// standard input is not a terminal it takes one byte if one is there, or the end of input.
void wait_for_key();

struct TypedName {
    NameRead read = NameRead::EndOfInput;
    std::filesystem::path path;  // the file to open, when read is Name
};

// The next word of standard input, as the name of a file, under the rules of typed_name.h.
// POSIX takes the bytes as they are. Windows reads a console as UTF-16, whatever its code page,
// and ends the input at a Ctrl-Z where a word would begin; from a pipe or file it drops a UTF-8
// byte-order mark at the start and takes a word as UTF-8 when it is valid UTF-8, else in the
// ANSI code page.
TypedName read_name();

// The command line's arguments after the program's name: bytes as they are on POSIX, UTF-8 on
// Windows whatever the code page.
std::vector<std::string> arguments(int argc, char** argv);

// A console whose reader has gone (the end of `bmp2s65 | head`) makes writes to standard output
// fail instead of ending the process, so a conversion under way runs to its end.
void survive_closed_console();

enum class Channel { Output, Errors };

// Writes UTF-8 text to standard output or standard error. A Windows console gets it through its
// wide interface, so that names show as typed whatever its code page; a pipe or a file, and
// every POSIX stream, get the bytes.
void show(Channel channel, std::string_view utf8);

enum class Creation { Created, Exists, Failed };

// Creates an empty file at `path`, only if nothing of that name exists yet: two processes can
// never both create the same name. Exists when the name is taken, Failed on any other error.
Creation create_new_file(const std::filesystem::path& path);

}  // namespace platform
