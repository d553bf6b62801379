#include "platform/platform.h"

#include "platform/file_steps.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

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

// The temporary files that Ctrl-C, Ctrl-Break or a closed console window deletes. The control
// handler runs on a thread of its own: the lock keeps it waiting while a file is created or takes
// its target's place, and while one goes. Room for more files than a program holds at once.
SRWLOCK guardLock = SRWLOCK_INIT;
std::array<HANDLE, 4> guardedFiles{};
int guardedCount = 0;

// Holds the control handler back for as long as it lives.
class HeldInterrupts {
public:
    HeldInterrupts() { AcquireSRWLockExclusive(&guardLock); }
    ~HeldInterrupts() { ReleaseSRWLockExclusive(&guardLock); }
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

HANDLE native(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The system call `call` as `step` on `name`, or the error the watcher gives instead of it, with
// `failed` as its result.
template <typename Result, typename Call>
Result announced(FileStep step, const std::filesystem::path& name, Result failed, Call call)
{
    if (const int error = announce(step, name)) {
        SetLastError(static_cast<DWORD>(error));
        return failed;
    }
    return call();
}

// Marks the file to be deleted when its last handle closes: the file itself, whatever name it
// has by then, and never a file that another put at its name.
void delete_through(HANDLE file, const std::filesystem::path& name)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    static_cast<void>(announced(FileStep::Remove, name, FALSE, [&] {
        return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }));
}

BOOL WINAPI delete_temporary_files(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    const HeldInterrupts held;
    for (const HANDLE file : guardedFiles) {
        if (file != nullptr) {
            delete_through(file, {});
        }
    }
    return FALSE;  // the next handler, the system's, ends the process and so closes the files
}

// Called with the handler held.
bool guard(HANDLE file)
{
    const auto slot = std::find(guardedFiles.begin(), guardedFiles.end(), nullptr);
    if (slot == guardedFiles.end()) {
        return false;
    }
    *slot = file;
    if (guardedCount++ == 0) {
        SetConsoleCtrlHandler(delete_temporary_files, TRUE);
    }
    return true;
}

// Called with the handler held.
void release(bool& guarded, HANDLE file)
{
    if (!guarded) {
        return;
    }
    guarded = false;
    std::replace(guardedFiles.begin(), guardedFiles.end(), file, static_cast<HANDLE>(nullptr));
    if (--guardedCount == 0) {
        SetConsoleCtrlHandler(delete_temporary_files, FALSE);
    }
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

// Whether `path` itself (not what a link there points to) is the open file.
bool names(const std::filesystem::path& path, HANDLE file)
{
    // Opened for no access at all, the name neither follows a link nor disturbs a sharing mode.
    const HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const auto found = identity(named);
    CloseHandle(named);
    const auto written = identity(file);
    return found && written && *found == *written;
}

// The system's own name of a path, which FILE_RENAME_INFO takes: "\??\C:\..." or
// "\??\UNC\server\share\...".
std::wstring system_name(const std::filesystem::path& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    if (full.starts_with(L"\\\\?\\")) {
        return L"\\??\\" + full.substr(4);
    }
    if (full.starts_with(L"\\\\")) {
        return L"\\??\\UNC\\" + full.substr(2);
    }
    return L"\\??\\" + full;
}

// Renames the open file to `target` over a file of that name.
bool rename_through(HANDLE file, const std::filesystem::path& current, const std::filesystem::path& target)
{
    const std::wstring name = system_name(target);
    const auto nameBytes = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;  // the name is whole
    rename->FileNameLength = nameBytes;
    std::memcpy(rename->FileName, name.data(), nameBytes);
    return announced(FileStep::Rename, current, FALSE, [&] {
        return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    }) != 0;
}

// Whether the existing file at `path` opens for writing, without creating one.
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

// `target` with `suffix` after its file name, cut to fit as TemporaryFile::create says; empty
// when not even `suffix` alone fits.
std::filesystem::path name_beside(const std::filesystem::path& target, std::string_view suffix)
{
    // 255 UTF-16 units make a name for Windows; 255 bytes of its UTF-8 also for the file systems
    // that store it so (wine's on Linux, a Samba share). A temporary name cut shorter than
    // Windows alone needs is no loss.
    constexpr std::size_t kMaxName = 255;
    const std::wstring name = target.filename().native();
    std::size_t units = kMaxName;
    // Where the target's whole path fits MAX_PATH, the temporary file's must fit it as well.
    const DWORD full = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);  // with its null
    if (full > 0 && full <= MAX_PATH) {
        units = std::min<std::size_t>(units, name.size() + MAX_PATH - full);
    }
    if (suffix.size() > units) {
        return {};
    }
    units -= suffix.size();
    std::size_t bytes = kMaxName - suffix.size();
    // Whole characters while both budgets last: a surrogate pair is one of four UTF-8 bytes.
    std::size_t keep = 0;
    while (keep < name.size()) {
        const wchar_t unit = name[keep];
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && keep + 1 < name.size();
        const std::size_t length = pair ? 2 : 1;
        const std::size_t utf8 = pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (length > units || utf8 > bytes) {
            break;
        }
        units -= length;
        bytes -= utf8;
        keep += length;
    }
    std::wstring cut = name.substr(0, keep);
    cut.append(suffix.begin(), suffix.end());
    return target.parent_path() / cut;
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

std::uint32_t random_bits()
{
    std::uint32_t bits = 0;
    if (!RtlGenRandom(&bits, sizeof bits)) {
        // Never seen to fail; the exclusive create keeps even a guessed name safe.
        bits = GetTickCount() ^ GetCurrentProcessId() << 16;
    }
    return bits;
}

TemporaryFile::~TemporaryFile()
{
    if (!is_open()) {
        return;
    }
    {
        const HeldInterrupts held;
        if (!path_.empty()) {
            delete_through(native(handle_), path_);
        }
        release(guarded_, native(handle_));
    }
    CloseHandle(native(handle_));
}

bool TemporaryFile::find_target(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    // An existing target must be a regular file that opens for writing, and has no read-only
    // attribute.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (status.type() != fs::file_type::not_found &&
        (error || status.type() != fs::file_type::regular ||
         (status.permissions() & fs::perms::owner_write) == fs::perms::none || !opens_for_writing(target))) {
        return false;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(L".") : target.parent_path();
    folderName_ = folder;
    target_ = target;
    return true;
}

// Nobody else opens the file to read or write it while it is being written; sharing the right to
// delete lets another rename it, as it may rename any file in the folder. Its own right to delete
// is for its rename and its deletion, both through the handle.
Creation TemporaryFile::create(std::string_view suffix)
{
    const std::filesystem::path path = name_beside(target_, suffix);
    if (path.empty()) {
        return Creation::Failed;
    }
    // Until the handler knows the file.
    const HeldInterrupts held;
    const HANDLE file = announced(FileStep::Create, path, INVALID_HANDLE_VALUE, [&] {
        return CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Creation::Exists
                                                                           : Creation::Failed;
    }
    path_ = path;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    guarded_ = guard(file);
    return Creation::Created;
}

bool TemporaryFile::write(std::span<const char> bytes) const
{
    constexpr std::size_t kMaxWrite = 1 << 30;  // a DWORD's worth, and then some room
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min(bytes.size(), kMaxWrite));
        if (!announced(FileStep::Write, path_, FALSE,
                       [&] { return WriteFile(native(handle_), bytes.data(), size, &written, nullptr); }) ||
            written == 0) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

// The new file has the DACL its folder gives.
void TemporaryFile::take_attributes() const {}

bool TemporaryFile::sync() const
{
    return announced(FileStep::Sync, path_, FALSE, [&] { return FlushFileBuffers(native(handle_)); }) != 0;
}

bool TemporaryFile::replace()
{
    const std::filesystem::path& target = target_;
    const HANDLE file = native(handle_);
    // The handler waits until the rename has happened, in one piece.
    const HeldInterrupts held;
    // Wine renames the name that it opened rather than the file: the check before the rename
    // keeps that window small, the check after it says whether it was hit.
    // Until the file has left its temporary name, the handler keeps it to delete.
    bool replaced = false;
    if (names(path_, file) && rename_through(file, path_, target)) {
        path_.clear();
        release(guarded_, file);
        replaced = names(target, file);
    }
    return replaced;
}

}  // namespace platform
