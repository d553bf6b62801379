#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {
namespace {

// The console's input a line at a time, as UTF-16 units for read_word. A read of no characters
// (what Ctrl-C gives before the process ends) is the end of the input.
class ConsoleUnits {
public:
    explicit ConsoleUnits(HANDLE console) : console_(console) {}

    int peek()
    {
        if (at_ == size_ && !ended_) {
            DWORD got = 0;
            ended_ = !ReadConsoleW(console_, line_, kLine, &got, nullptr) || got == 0;
            size_ = ended_ ? 0 : got;
            at_ = 0;
        }
        return at_ < size_ ? static_cast<int>(line_[at_]) : -1;
    }

    void advance() { ++at_; }

private:
    static constexpr DWORD kLine = 512;  // a longer line arrives in several reads

    HANDLE console_;
    wchar_t line_[kLine] = {};
    DWORD size_ = 0;
    DWORD at_ = 0;
    bool ended_ = false;
};

std::filesystem::path from_utf8(std::string_view bytes)
{
    return std::u8string(bytes.begin(), bytes.end());
}

std::filesystem::path from_ansi(std::string_view bytes)
{
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), size);
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

TypedName read_console_name(HANDLE console)
{
    static ConsoleUnits input(console);
    TypedWord<char16_t> word;
    TypedName name{read_word(input, word, std::optional(u'\x1A')), {}};
    if (name.read == NameRead::Name) {
        const std::u16string_view units = word.units();
        name.path = std::wstring(units.begin(), units.end());
    }
    return name;
}

TypedName read_piped_name()
{
    static StreamUnits input = [] {
        StreamUnits bytes(*std::cin.rdbuf());
        bytes.skip_byte_order_mark();
        return bytes;
    }();
    TypedWord<char> word;
    TypedName name{read_word(input, word), {}};
    if (name.read == NameRead::Name) {
        name.path = word.is_utf8() ? from_utf8(word.units()) : from_ansi(word.units());
    }
    return name;
}

// The names of the temporary files that Ctrl-C, Ctrl-Break or a closed console window removes.
// The control handler runs on a thread of its own: the lock keeps a name from going while the
// handler uses it. Room for more files than a program holds at once.
SRWLOCK guardLock = SRWLOCK_INIT;
std::array<const wchar_t*, 4> guardedNames{};
int guardedFiles = 0;

BOOL WINAPI remove_temporary_files(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&guardLock);
    for (const wchar_t* name : guardedNames) {
        if (name != nullptr) {
            DeleteFileW(name);
        }
    }
    ReleaseSRWLockExclusive(&guardLock);
    return FALSE;  // the next handler, the system's, ends the process
}

bool guard(const wchar_t* path)
{
    AcquireSRWLockExclusive(&guardLock);
    const auto slot = std::find(guardedNames.begin(), guardedNames.end(), nullptr);
    const bool guarded = slot != guardedNames.end();
    if (guarded) {
        *slot = path;
        if (guardedFiles++ == 0) {
            SetConsoleCtrlHandler(remove_temporary_files, TRUE);
        }
    }
    ReleaseSRWLockExclusive(&guardLock);
    return guarded;
}

void release(bool& guarded, const wchar_t* path)
{
    if (!guarded) {
        return;
    }
    guarded = false;
    AcquireSRWLockExclusive(&guardLock);
    std::replace(guardedNames.begin(), guardedNames.end(), path, static_cast<const wchar_t*>(nullptr));
    if (--guardedFiles == 0) {
        SetConsoleCtrlHandler(remove_temporary_files, FALSE);
    }
    ReleaseSRWLockExclusive(&guardLock);
}

HANDLE native(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The volume and the file ID of an open file, or nothing when the system does not say.
std::optional<std::array<DWORD, 3>> identity(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return std::array{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

}  // namespace

// The command interpreter colours the whole window and owns the key-wait prompt.
void paint_console()
{
    std::cout.flush();
    static_cast<void>(std::system("color 1f"));
}

void wait_for_key()
{
    std::cout.flush();
    static_cast<void>(std::system("pause"));
}

TypedName read_name()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(input, &mode) ? read_console_name(input) : read_piped_name();
}

void show(Channel channel, std::string_view utf8)
{
    std::ostream& stream = channel == Channel::Output ? std::cout : std::cerr;
    stream.flush();
    const HANDLE handle = GetStdHandle(channel == Channel::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (utf8.empty() || !GetConsoleMode(handle, &mode)) {
        stream << utf8 << std::flush;
        return;
    }
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Windows has no signal for a closed pipe: the write fails on its own.
void survive_closed_console() {}

bool opens_for_writing(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

TemporaryFile::~TemporaryFile()
{
    release(guarded_, path_.c_str());
    if (is_open()) {
        CloseHandle(native(handle_));
    }
    if (!path_.empty()) {
        DeleteFileW(path_.c_str());
    }
}

// Nobody else opens the file to read or write it while it is being written; sharing the right to
// delete lets it be renamed, or removed by the control handler, while the handle is open.
Creation TemporaryFile::create(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Creation::Exists
                                                                           : Creation::Failed;
    }
    path_ = path;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    guarded_ = guard(path_.c_str());
    return Creation::Created;
}

bool TemporaryFile::write(std::span<const char> bytes) const
{
    constexpr std::size_t kMaxWrite = 1 << 30;  // a DWORD's worth, and then some room
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
        if (!WriteFile(native(handle_), bytes.data(), size, &written, nullptr) || written == 0) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

void TemporaryFile::set_permissions(std::filesystem::perms) const {}

bool TemporaryFile::sync() const
{
    return FlushFileBuffers(native(handle_)) != 0;
}

bool TemporaryFile::still_named() const
{
    // Opened for no access at all, the name neither follows a link nor disturbs a sharing mode.
    const HANDLE named = CreateFileW(path_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const auto found = identity(named);
    CloseHandle(named);
    const auto written = identity(native(handle_));
    return found && written && *found == *written;
}

bool TemporaryFile::rename_over(const std::filesystem::path& target)
{
    // No longer for the handler to remove: after the rename the name may be another's.
    release(guarded_, path_.c_str());
    if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    path_.clear();
    return true;
}

}  // namespace platform
