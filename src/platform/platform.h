// What the programs need of the system that Windows and POSIX do differently: the console's
// colours and key wait, the names the user types or passes, a closed console, and a temporary
// file that only its creator writes, that takes its target's place in one step and that an
// interrupt removes. Nothing but its Windows and POSIX sides knows which platform it runs on.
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

// `target` with `suffix` (ASCII) after its file name. Where the whole would be longer than the
// system allows a name to be (the folder's limit on POSIX, most often 255 bytes; on Windows 255
// UTF-16 units and 255 bytes of UTF-8, and the whole path within MAX_PATH where the target's
// fits), the target's file name is cut to fit, before a whole character. Empty when not even
// `suffix` alone fits.
std::filesystem::path name_beside(const std::filesystem::path& target, std::string_view suffix);

enum class Creation { Created, Exists, Failed };

// A new file of this process's own, created for its owner alone (0600 on POSIX) and written only
// through the handle that created it: nothing reopens it by its name. It ends in its target's
// place, or removed: by its destructor, or by an interrupt while it exists (SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, unless the process ignores them; on Windows Ctrl-C, Ctrl-Break and a closed
// console window), which then ends the process as it would have without the file. An interrupt
// waits while the file is created and while it takes its target's place, so that it never comes
// between a step and the handler's knowing of it. While the file exists, a write past the
// process's file-size limit fails (SIGXFSZ is ignored) instead of ending the process. Each system
// call is announced to the watcher of file_steps.h first.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates `path` only if nothing of that name exists yet, not even a link: two processes can
    // never both create the same name. Exists when the name is taken, Failed on any other error.
    Creation create(const std::filesystem::path& path);

    [[nodiscard]] bool is_open() const { return handle_ != kClosed; }

    // Writes all of `bytes`, again after an interrupted or partial write. False when the system
    // takes no more (a full disk, a file-size limit).
    [[nodiscard]] bool write(std::span<const char> bytes) const;

    // Gives it what the file `target` names has: first its owner and group, as far as the system
    // lets this process give them (root any, a user a group of their own; a refusal is no fault),
    // then its permission bits 0777, never set-user-ID, set-group-ID or sticky. When there is no
    // such file, the bits of a new file: 0666 less the umask. Windows keeps its own attributes:
    // a file to write has no read-only one.
    void take_attributes(const std::filesystem::path& target) const;

    // Returns once the written data is on the disk; false when the system cannot promise that.
    [[nodiscard]] bool sync() const;

    // Puts it in the place of `target`, a name in the same folder, in one step, and true only when
    // `target` then names this very file (the same device and inode, on Windows the same file ID).
    // On Linux it swaps the two names (renames where there is no target), so that a temporary name
    // that another file or a link took meanwhile is swapped back and the target stays as it was;
    // where the file system swaps nothing, it renames over the target when its name still names
    // it. Windows renames the file of its handle. On POSIX the folder's entries are synced after.
    // False, with the file still to be removed, when it did not take the target's place.
    [[nodiscard]] bool replace(const std::filesystem::path& target);

private:
    static constexpr std::intptr_t kClosed = -1;

    std::filesystem::path path_;      // its name while it has one of its own
    std::intptr_t handle_ = kClosed;  // the file descriptor on POSIX, the HANDLE on Windows
    bool guarded_ = false;            // an interrupt removes it
};

}  // namespace platform
