// A file replaced whole or not at all. The new contents go to a temporary file beside the old one,
// created under a name no other run can hold ("S65.h.1f2e3d4c.tmp"), and only a complete,
// closed file is renamed over the old one, in one step. A reader of the name sees the old file or
// the new one, never part of one; a failed or abandoned write leaves the old file as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>

namespace platform {

class ReplacedFile {
public:
    // Follows `target` through symbolic links to the file they name, which must be missing or a
    // regular file that opens for writing, and creates the temporary file in that file's folder.
    // Reads and changes nothing of the old file.
    explicit ReplacedFile(const std::filesystem::path& target);
    // Removes the temporary file unless the replacement was committed.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // False when the target cannot be replaced: nothing to write then.
    [[nodiscard]] bool is_open() const { return stream_.is_open(); }

    // The new contents, in binary mode.
    std::ofstream& stream() { return stream_; }

    // Closes the stream and, if every write succeeded, gives the temporary file the old file's
    // permission bits and renames it over the target. False, with the old file kept, otherwise.
    [[nodiscard]] bool commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::optional<std::filesystem::perms> permissions_;  // the old file's, when there is one
    std::ofstream stream_;
    bool committed_ = false;
};

}  // namespace platform
