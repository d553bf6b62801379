#include "platform/replaced_file.h"

#include "platform/platform.h"

#include <array>
#include <random>

namespace platform {
namespace {

namespace fs = std::filesystem;

// More links than any sane chain has: a loop of links ends here.
constexpr int kMaxLinks = 40;
constexpr int kMaxNameAttempts = 100;

// The file a chain of symbolic links ends at. A relative link counts from the link's folder.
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

// An existing target must be a regular file that opens for writing; opening it without
// truncation changes nothing of it. A file without the owner's write bit is refused even where
// the user could still write it (root on POSIX), as Windows refuses a read-only file.
bool can_replace(const fs::path& target, std::optional<fs::perms>& permissions)
{
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (status.type() == fs::file_type::not_found) {
        return true;
    }
    if (error || status.type() != fs::file_type::regular) {
        return false;
    }
    permissions = status.permissions();
    if ((*permissions & fs::perms::owner_write) == fs::perms::none) {
        return false;
    }
    return std::ofstream(target, std::ios::binary | std::ios::app).is_open();
}

std::string random_suffix(std::random_device& random)
{
    constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string suffix;
    for (auto bits = static_cast<std::uint32_t>(random()), k = 0U; k < 8; ++k, bits >>= 4) {
        suffix.push_back(kDigits[bits & 0xFU]);
    }
    return suffix;
}

// Creates "<target>.<8 hex digits>.tmp" beside the target under a name nobody holds yet.
fs::path create_temporary(const fs::path& target)
{
    std::random_device random;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        fs::path candidate = target;
        candidate += ".";
        candidate += random_suffix(random);
        candidate += ".tmp";
        switch (create_new_file(candidate)) {
        case Creation::Created:
            return candidate;
        case Creation::Exists:
            continue;
        case Creation::Failed:
            return {};
        }
    }
    return {};
}

}  // namespace

ReplacedFile::ReplacedFile(const fs::path& target) : target_(through_links(target))
{
    if (!can_replace(target_, permissions_)) {
        return;
    }
    temporary_ = create_temporary(target_);
    if (!temporary_.empty()) {
        stream_.open(temporary_, std::ios::binary | std::ios::trunc);
    }
}

ReplacedFile::~ReplacedFile()
{
    if (!committed_ && !temporary_.empty()) {
        stream_.close();
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

bool ReplacedFile::commit()
{
    if (!stream_.is_open()) {
        return false;
    }
    stream_.close();
    if (stream_.fail()) {
        return false;
    }
    if (permissions_) {
        // A file system without permission bits keeps its own: not a reason to fail.
        std::error_code ignored;
        fs::permissions(temporary_, *permissions_, ignored);
    }
    std::error_code error;
    fs::rename(temporary_, target_, error);
    committed_ = !error;
    return committed_;
}

}  // namespace platform
