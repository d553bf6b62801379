// What the programs need of the system that Windows and POSIX do differently: the console's
// colours and key wait, the names the user types or passes, a closed console, and a temporary
// file that only its creator writes and that an interrupt removes. Nothing but its Windows and
// POSIX sides knows which platform it runs on.
#pragma once

#include "platform/typed_name.h"

#include <cstdint>
#include <filesystem>
#include <span>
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

// Whether the existing file at `path` opens for writing. Opens nothing that is missing (it
// creates no file), waits for no reader of a FIFO and changes nothing of the file.
bool opens_for_writing(const std::filesystem::path& path);

enum class Creation { Created, Exists, Failed };

// A new file of this process's own, written only through the handle that created it: nothing
// reopens it by its name. It ends renamed over its target, or removed: by its destructor, or by
// an interrupt while it exists (SIGINT, SIGTERM and SIGHUP, unless the process ignores them; on
// Windows Ctrl-C, Ctrl-Break and a closed console window), which then ends the process as it
// would have without the file.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates `path` only if nothing of that name exists yet: two processes can never both create
    // the same name. Exists when the name is taken, Failed on any other error.
    Creation create(const std::filesystem::path& path);

    [[nodiscard]] bool is_open() const { return handle_ != kClosed; }

    // Writes all of `bytes`, again after an interrupted or partial write. False when the system
    // takes no more (a full disk, a file-size limit).
    [[nodiscard]] bool write(std::span<const char> bytes) const;

    // The permission bits 0777 of `permissions`, never set-user-ID, set-group-ID or sticky. A file
    // system without permission bits keeps its own; Windows keeps only a read-only attribute,
    // which a file to write is never given.
    void set_permissions(std::filesystem::perms permissions) const;

    // Returns once the written data is on the disk; false when the system cannot promise that.
    [[nodiscard]] bool sync() const;

    // Whether its name still names this very file (the same device and inode, on Windows the
    // same file ID), and no other file or link put there in its place.
    [[nodiscard]] bool still_named() const;

    // Renames it over `target` in one step; on POSIX the folder's entry is synced after it. False,
    // with the file still to be removed, when the rename fails.
    [[nodiscard]] bool rename_over(const std::filesystem::path& target);

private:
    static constexpr std::intptr_t kClosed = -1;

    std::filesystem::path path_;
    std::intptr_t handle_ = kClosed;  // the file descriptor on POSIX, the HANDLE on Windows
    bool guarded_ = false;            // an interrupt removes it
};

}  // namespace platform
