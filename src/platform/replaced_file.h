// A file replaced whole or not at all. The new contents go to a temporary file beside the old one,
// created for its owner alone under a name no other run can hold ("S65.h.1f2e3d4c.tmp", the
// target's name cut short where the whole would pass the system's limit) and written only through
// the handle that created it. Once complete, given the old file's owner and permission bits and
// on the disk, it takes the old one's place in one step, and only when the target's name then
// names it is it done. A reader of the name sees the old file or the new one, never part of one;
// a failed, abandoned or interrupted write leaves the old file as it was.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <ostream>
#include <streambuf>

namespace platform {

// A stream buffer that hands every write straight to a temporary file: it holds no bytes of its
// own, since the codecs hand over their text in whole blocks of 64 KB. After a failed write
// every later one fails.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(const TemporaryFile& file) : file_(file) {}

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;

private:
    const TemporaryFile& file_;
    bool failed_ = false;
};

class ReplacedFile {
public:
    // Follows `target` through symbolic links to the file they name (as TemporaryFile::find_target
    // does), which must be missing or a regular file that opens for writing, and creates the
    // temporary file in that file's folder. Reads, creates and changes nothing of the old file.
    explicit ReplacedFile(const std::filesystem::path& target);
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // False when the target cannot be replaced: nothing to write then.
    [[nodiscard]] bool is_open() const { return file_.is_open(); }

    // The new contents, as bytes.
    std::ostream& stream() { return stream_; }

    // If every write succeeded: gives the temporary file the old file's owner, group, permission
    // bits 0777, ACL and user attributes (those of a new file where there is none), puts it on the
    // disk and puts it in the target's place. False, with the old file kept, when any of that
    // failed or the target's name would not name the new file. A temporary file that did not take the
    // target's place goes with the ReplacedFile.
    [[nodiscard]] bool commit();

private:
    TemporaryFile file_;
    FileBuffer buffer_;
    std::ostream stream_;
};

}  // namespace platform
