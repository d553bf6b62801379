// The system calls a TemporaryFile makes, each announced to a watcher before it is made: a seam
// for tests that check their order, make one of them fail as the system would, or act at the
// moment between two of them. Without a watcher every call is made as it stands.
#pragma once

#include <filesystem>
#include <functional>

namespace platform {

enum class FileStep {
    Create,       // the exclusive create of the temporary file
    Write,        // one write of its bytes
    Owner,        // the old file's owner and group given to it (POSIX, only where they differ)
    Permissions,  // its final permission bits (POSIX)
    Attributes,   // the access ACL or an extended attribute set or removed (POSIX), the DACL (Windows)
    Sync,         // its data put on the disk
    Turn,         // one try at the folder's lock, the turn at the rename (POSIX)
    Exchange,     // swapped with the target in one step (Linux)
    RenameNew,    // renamed to a target that does not exist, never over one (Linux)
    Rename,       // renamed over the target (POSIX where the file system swaps nothing; Windows)
    Remove,       // the temporary name removed (POSIX), or the file deleted through its handle (Windows)
    SyncFolder,   // the folder's entries put on the disk (POSIX)
};

// Given the step and the name it is about to act on; returns 0 to let it be made, or an error
// number (errno on POSIX, a system error code on Windows) to make it fail with that error
// instead, as if the system had refused it.
using FileStepWatcher = std::function<int(FileStep step, const std::filesystem::path& name)>;

// Sets the one watcher of this process; an empty one ends the watching.
void watch_file_steps(FileStepWatcher watcher);

// What the watcher says of the step about to be made: 0 when there is none.
int announce(FileStep step, const std::filesystem::path& name);

}  // namespace platform
