#include "platform/replaced_file.h"

#include <array>
#include <random>

namespace platform {
namespace {

namespace fs = std::filesystem;

// More links than any sane chain has: a loop of links ends here.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameAttempts = 100;

// The file a chain of symbolic links ends at. A relative link counts from the link's folder.
// A chain longer than kMaxLinks ends at a link, which is no file to replace.
fs::path through_links(fs::path path)
{
    std::error_code error;
    for (int hop = 0; hop < kMaxLinks && fs::is_symlink(path, error); ++hop) {
        const fs::path to = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path;
}

// An existing target must be a regular file that opens for writing. A file without the owner's
// write bit is refused even where the user could still write it (root on POSIX), as Windows
// refuses a read-only file.
bool can_replace(const fs::path& target)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    return !error && status.type() == fs::file_type::regular &&
           (status.permissions() & fs::perms::owner_write) != fs::perms::none && opens_for_writing(target);
}

// ".<8 hex digits>.tmp", the digits at random.
std::string temporary_suffix(std::random_device& random)
{
    constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string suffix = ".";
    for (auto bits = static_cast<std::uint32_t>(random()), k = 0U; k < 8; ++k, bits >>= 4) {
        suffix.push_back(kDigits[bits & 0xFU]);
    }
    suffix += ".tmp";
    return suffix;
}

// Creates "<target>.<8 hex digits>.tmp" beside the target under a name nobody holds yet, the
// target's name cut where the whole would be too long a name.
void create_temporary(const fs::path& target, TemporaryFile& file)
{
    std::random_device random;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const fs::path candidate = name_beside(target, temporary_suffix(random));
        if (candidate.empty() || file.create(candidate) != Creation::Exists) {
            return;
        }
    }
}

}  // namespace

FileBuffer::int_type FileBuffer::overflow(int_type byte)
{
    if (traits_type::eq_int_type(byte, traits_type::eof())) {
        return traits_type::not_eof(byte);
    }
    const char one = traits_type::to_char_type(byte);
    return xsputn(&one, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize FileBuffer::xsputn(const char* bytes, std::streamsize count)
{
    failed_ = failed_ || !file_.write({bytes, static_cast<std::size_t>(count)});
    return failed_ ? 0 : count;
}

ReplacedFile::ReplacedFile(const fs::path& target)
    : target_(through_links(target)), buffer_(file_), stream_(&buffer_)
{
    if (can_replace(target_)) {
        create_temporary(target_, file_);
    }
}

bool ReplacedFile::commit()
{
    if (!is_open() || !stream_.flush()) {
        return false;
    }
    file_.take_attributes(target_);
    return file_.sync() && file_.replace(target_);
}

}  // namespace platform
