/*
 * Writes the new contents of a file to a temporary beside it and swaps that in on commit. Bytes go
 * from the stream through the unbuffered FileBuffer into the TemporaryFile; the buffer's failure
 * flag sticks, so one failed write is enough for commit to refuse.
 */
#include "platform/replaced_file.h"

#include <array>
#include <string>

namespace platform {
namespace {

constexpr int kMaxNameAttempts = 100;

// ".<8 hex digits>.tmp", the digits at random.
std::string temporary_suffix()
{
    constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string suffix = ".";
    // Takes the lowest four bits first, so 0x1f2e3d4c gives ".c4d3e2f1.tmp".
    for (auto bits = random_bits(), k = 0U; k < 8; ++k, bits >>= 4) {
        suffix.push_back(kDigits[bits & 0xFU]);
    }
    suffix += ".tmp";
    return suffix;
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

ReplacedFile::ReplacedFile(const std::filesystem::path& target) : buffer_(file_), stream_(&buffer_)
{
    if (!file_.find_target(target)) {
        return;
    }
    // Under a name nobody holds yet.
    for (int attempt = 0; attempt < kMaxNameAttempts && file_.create(temporary_suffix()) == Creation::Exists;
         ++attempt) {
    }
}

bool ReplacedFile::commit()
{
    // A failed write leaves the stream in a failed state, and flush then reports it here.
    if (!is_open() || !stream_.flush()) {
        return false;
    }
    file_.take_attributes();
    // The order matters: a failed sync stops the replacement, so the target keeps its old
    // contents.
    return file_.sync() && file_.replace();
}

}  // namespace platform
