// Opens the file a user names as the source of a program that writes another file: it must be a
// file that can be read, and not the file the program is about to replace.
#pragma once

#include <filesystem>
#include <fstream>

namespace platform {

enum class SourceOpen {
    Opened,
    Missing,   // no file to read: missing, unreadable, or a directory (which a POSIX stream opens)
    IsTarget,  // the written file itself, also through a link: it would read what it replaces
};

// Opens `in` on `name` in binary mode and without a buffer, so that a read takes from the file
// just what it asks for; `in` is open only when the result is Opened.
SourceOpen open_source(const std::filesystem::path& name, const std::filesystem::path& target,
                       std::ifstream& in);

}  // namespace platform
