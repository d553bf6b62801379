// A file replaced whole or not at all. The new contents go to a temporary file beside the old one,
// created under a name no other run can hold ("S65.h.1f2e3d4c.tmp") and written only through the
// handle that created it. Once complete and on the disk, and only while its name still names it,
// it is renamed over the old one in one step. A reader of the name sees the old file or the new
// one, never part of one; a failed, abandoned or interrupted write leaves the old file as it was.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

namespace platform {

// A stream buffer over a temporary file that holds 64 KB; a write larger than that goes straight
// to the file. After a failed write every later one fails.
class FileBuffer : public std::streambuf {
public:
    static constexpr std::size_t kSize = 64 * 1024;

    explicit FileBuffer(const TemporaryFile& file);

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    // Hands the buffered bytes to the file; false once a write has failed.
    bool drain();

    const TemporaryFile& file_;
    std::unique_ptr<char[]> buffer_;
    bool failed_ = false;
};

class ReplacedFile {
public:
    // Follows `target` through symbolic links to the file they name, which must be missing or a
    // regular file that opens for writing, and creates the temporary file in that file's folder.
    // Reads, creates and changes nothing of the old file.
    explicit ReplacedFile(const std::filesystem::path& target);
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // False when the target cannot be replaced: nothing to write then.
    [[nodiscard]] bool is_open() const { return file_.is_open(); }

    // The new contents, as bytes.
    std::ostream& stream() { return stream_; }

    // If every write succeeded: gives the temporary file the old file's permission bits 0777,
    // puts it on the disk and, if its name still names it, renames it over the target. False,
    // with the old file kept, otherwise. A temporary file not renamed goes with the ReplacedFile.
    [[nodiscard]] bool commit();

private:
    std::filesystem::path target_;
    std::optional<std::filesystem::perms> permissions_;  // the old file's, when there is one
    TemporaryFile file_;
    FileBuffer buffer_;
    std::ostream stream_;
};

}  // namespace platform
