// What the programs need of the system that Windows and POSIX do differently: the console's
// colours and key wait, the names the user types or passes, a closed console, and a temporary
// file that only its creator writes, that takes its target's place in one step and that an
// interrupt removes. Nothing but its Windows and POSIX sides knows which platform it runs on.
#pragma once

#include "platform/typed_name.h"

#include <cstdint>
#include <filesystem>
#include <optional>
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

// 32 bits from the system's own source of randomness (getrandom on Linux, RtlGenRandom on
// Windows), for names that nobody can tell in advance.
std::uint32_t random_bits();

enum class Creation { Created, Exists, Failed };

// A file's device and inode (POSIX): the same on two names when they name one file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A new file of this process's own beside the file it is to replace, created for its owner alone
// (0600 on POSIX) and written only through the handle that created it: nothing reopens it by its
// name. Every step is taken in the one folder found when the target was named, by its handle,
// whatever becomes of that folder's name meanwhile. It ends in its target's place, or removed (on
// POSIX only while its name names it: what another put there stays) by its destructor, or by a
// signal that ends the process while it exists (SIGALRM, SIGHUP, SIGINT, SIGIO, SIGPROF, SIGQUIT,
// SIGTERM, SIGVTALRM, SIGXCPU, SIGUSR1 and SIGUSR2, unless the process ignores them; on Windows
// Ctrl-C, Ctrl-Break and a closed console window), which then ends the process as it would have
// without the file. Such a signal waits while the file is created and
// while it takes its target's place, so that it never comes between a step and the handler's
// knowing of it. From before the create until the file is gone or in place, a write past the
// process's file-size limit fails (SIGXFSZ is ignored) instead of ending the process. Each system
// call that changes something is announced to the watcher of file_steps.h first.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Finds the file that `target` names and opens the folder it stands in, once. On POSIX the
    // links on the way, in the target's folders and the target itself, are followed one at a
    // time, a relative one from its own folder; a link in a folder that is sticky and writable by
    // all (/tmp) only when it belongs to this user or to the folder's owner, whatever the
    // system's own setting (fs.protected_symlinks). True when that file can be replaced: it is
    // missing, or a regular file with its owner's write bit that opens for writing (it creates
    // none, waits for no reader of a FIFO and changes nothing). False for a link refused, a loop
    // or a chain of more than 40 links, and a folder that does not open. On Windows the folder
    // is held open so that no other program renames or removes it, every step names the file in
    // it through that handle, and a link is itself the file.
    [[nodiscard]] bool find_target(const std::filesystem::path& target);

    // Creates the target's name followed by `suffix` (ASCII) in its folder, only if nothing of
    // that name exists yet, not even a link: two processes can never both create the same name.
    // Where the whole would be longer than the system allows a name to be (the folder's limit on
    // POSIX, most often 255 bytes; on Windows 255 UTF-16 units and 255 bytes of UTF-8, and the
    // whole path within MAX_PATH where the target's fits), the target's name is cut to fit, before
    // a whole character. Exists when the name is taken, Failed on any other error and when not
    // even `suffix` alone fits.
    Creation create(std::string_view suffix);

    [[nodiscard]] bool is_open() const { return handle_ != kClosed; }

    // Writes all of `bytes`, again after an interrupted or partial write. False when the system
    // takes no more (a full disk, a file-size limit).
    [[nodiscard]] bool write(std::span<const char> bytes) const;

    // Gives it what the target has: first its owner and group, as far as the system lets this
    // process give them (root any, a user a group of their own; a refusal is no fault), then its
    // permission bits 0777, never set-user-ID, set-group-ID or sticky, then its access ACL and
    // the extended attributes a user may set (user.*), where the file system has them. When there
    // is no target, what a file created 0666 in that folder gets: from the folder's default ACL
    // where it has one, else 0666 less the umask. Windows keeps the DACL the folder gives; a file
    // to write has no read-only attribute.
    void take_attributes() const;

    // Returns once the written data is on the disk; false when the system cannot promise that.
    [[nodiscard]] bool sync() const;

    // Puts it in the target's place in one step, and true only when the target's name then names
    // this very file (the same device and inode, on Windows the same file ID) in a folder that
    // still stands under the name it was found by. On Linux it swaps the two names (renames where
    // there is no target), only while the temporary name still names this file: one that another
    // file or a link took at the moment of the swap is swapped back and the target stays as it
    // was, unless another's file was renamed over the target meanwhile, which stays then. Where
    // the file system swaps nothing, it renames over the target when its name still names it.
    // Runs that replace a file in one folder take turns at this step (an advisory lock on the
    // folder, waited for a few seconds at most). Windows renames the file of its handle. On POSIX the folder's entries are synced after.
    // False, with the file still to be removed, when it did not take the target's place.
    [[nodiscard]] bool replace();

private:
    static constexpr std::intptr_t kClosed = -1;

    std::filesystem::path folderName_;  // the folder as it was found
    std::filesystem::path target_;      // the target: its name in the folder on POSIX, its full path on Windows
    std::filesystem::path path_;        // the temporary file, whole, while it has a name of its own
    std::string name_;                  // its name in the folder (POSIX)
    std::intptr_t folder_ = kClosed;    // the folder's descriptor on POSIX, its HANDLE on Windows
    std::intptr_t handle_ = kClosed;    // the file's descriptor on POSIX, its HANDLE on Windows
    bool guarded_ = false;              // a signal removes it
    // On POSIX what the temporary name may hold that is this run's to remove: the file itself, and
    // the old file once a swap has put it there. What another put at that name stays.
    FileIdentity ownFile_;
    std::optional<FileIdentity> oldFile_;
};

}  // namespace platform
