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
// After windows.h, which they need.
#include <aclapi.h>
#include <ntsecapi.h>
#include <winternl.h>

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

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The function of ntdll.dll, which every process has loaded, by its name.
template <typename Function>
Function* system_call(const char* name)
{
    // Through the one function type that casts to every other without a warning.
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name);
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

// Whether the system's own call succeeded; if not, its error as GetLastError gives it.
bool succeeded(NTSTATUS result)
{
    static auto* const error_of = system_call<decltype(RtlNtStatusToDosError)>("RtlNtStatusToDosError");
    if (result < 0) {
        SetLastError(error_of(result));
        return false;
    }
    return true;
}

// Opens `name` in the folder of the handle `folder`, whatever that folder is called by now, as
// CreateFileW cannot: the system's own call, given the folder as the root of the name. Synchronous
// as CreateFileW's handles are.
HANDLE open_in(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
               ULONG options)
{
    static auto* const create = system_call<decltype(NtCreateFile)>("NtCreateFile");
    UNICODE_STRING unicodeName{};
    unicodeName.Buffer = const_cast<wchar_t*>(name.c_str());
    unicodeName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &unicodeName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;  // as Windows names files
    IO_STATUS_BLOCK status{};
    HANDLE file = INVALID_HANDLE_VALUE;
    return succeeded(create(&file, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr,
                            FILE_ATTRIBUTE_NORMAL, share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT,
                            nullptr, 0))
               ? file
               : INVALID_HANDLE_VALUE;
}

// Whether `name` in the folder itself (not what a link there points to) is the open file.
bool names(HANDLE folder, const std::wstring& name, HANDLE file)
{
    // Opened to read its attributes alone, the name neither follows a link nor disturbs a sharing
    // mode.
    const HANDLE named = open_in(folder, name, 0, kShareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    const auto found = identity(named);
    CloseHandle(named);
    const auto written = identity(file);
    return found && written && *found == *written;
}

// Renames the open file to `name` in the folder, over a file of that name: through the system's
// own call, since wine's SetFileInformationByHandle refuses a name relative to a folder's handle
// (ERROR_INVALID_PARAMETER).
bool rename_through(HANDLE file, const std::filesystem::path& current, HANDLE folder, const std::wstring& name)
{
    static auto* const set_information = system_call<decltype(NtSetInformationFile)>("NtSetInformationFile");
    const auto nameBytes = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;  // the name is the folder's
    rename->FileNameLength = nameBytes;
    std::memcpy(rename->FileName, name.data(), nameBytes);
    return announced(FileStep::Rename, current, false, [&] {
        IO_STATUS_BLOCK status{};
        return succeeded(
            set_information(file, &status, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation));
    });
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

// Whether a DACL holds an entry of the file's own, not only those its folder handed down.
bool has_own_entries(PACL dacl)
{
    ACL_SIZE_INFORMATION size{};
    if (dacl == nullptr || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
        return false;
    }
    for (DWORD k = 0; k < size.AceCount; ++k) {
        void* entry = nullptr;
        if (GetAce(dacl, k, &entry) && (static_cast<const ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) {
            return true;
        }
    }
    return false;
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
    if (folder_ != kClosed) {
        CloseHandle(native(folder_));
    }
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
    // The folder and the name as the system reads the path: a device such as NUL stands in no
    // folder, and trailing dots and spaces go.
    const DWORD size = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(target.c_str(), size, full.data(), nullptr));
    const std::filesystem::path whole = full;
    // Held open without sharing the right to delete: no other program renames or removes the
    // folder while the file is written and takes its place.
    const HANDLE folder =
        CreateFileW(whole.parent_path().c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (whole.filename().empty() || folder == INVALID_HANDLE_VALUE) {
        if (folder != INVALID_HANDLE_VALUE) {
            CloseHandle(folder);
        }
        return false;
    }
    folder_ = reinterpret_cast<std::intptr_t>(folder);
    folderName_ = whole.parent_path();
    target_ = whole;
    // An existing target must be a file on the disk (a link to one counts as that file) that opens
    // for writing, without a read-only attribute; opening it changes nothing.
    const HANDLE old = open_in(folder, whole.filename().native(), GENERIC_WRITE, kShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE);
    if (old == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool writable = GetFileType(old) == FILE_TYPE_DISK && GetFileInformationByHandle(old, &information) &&
                          (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    CloseHandle(old);
    return writable;
}

// Nobody else opens the file while it is being written, neither to read or write it nor to rename
// or delete it (a second open fails). Its own right to delete is for its rename and its deletion,
// both through the handle; the right to its DACL is for the old file's.
Creation TemporaryFile::create(std::string_view suffix)
{
    const std::filesystem::path path = name_beside(target_, suffix);
    if (path.empty()) {
        return Creation::Failed;
    }
    // Until the handler knows the file.
    const HeldInterrupts held;
    const auto create = [&](ACCESS_MASK access) {
        return announced(FileStep::Create, path, INVALID_HANDLE_VALUE, [&] {
            return open_in(native(folder_), path.filename().native(), access, 0, FILE_CREATE,
                           FILE_NON_DIRECTORY_FILE);
        });
    };
    HANDLE file = create(GENERIC_WRITE | DELETE | WRITE_DAC);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A folder whose owner rights keep its files' creators from their DACLs: the file keeps
        // the DACL the folder gives it.
        file = create(GENERIC_WRITE | DELETE);
    }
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

// The new file has the DACL its folder gives, which is all that an old file whose entries all came
// from the folder had. An old DACL protected from the folder's, or one in the folder's inheritance
// with entries of its own, is carried over as it stands. A DACL that takes no part in inheritance
// is not: it is what wine makes up from a Linux file's permission bits, and carried over, wine
// turns it into other bits (0644 into 0775, another user's 0600 into 0000).
void TemporaryFile::take_attributes() const
{
    const HANDLE old = open_in(native(folder_), target_.filename().native(), READ_CONTROL, kShareAll, FILE_OPEN,
                               FILE_OPEN_REPARSE_POINT);
    if (old == INVALID_HANDLE_VALUE) {
        return;
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(old, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
        const bool inherits = (control & SE_DACL_AUTO_INHERITED) != 0;
        if (dacl != nullptr && (isProtected || (inherits && has_own_entries(dacl)))) {
            // Set through the handle as the descriptor has it: no name is looked up, and nothing is
            // inherited anew.
            static_cast<void>(announced(FileStep::Attributes, path_, FALSE, [&] {
                return SetKernelObjectSecurity(native(handle_), DACL_SECURITY_INFORMATION, descriptor);
            }));
        }
        LocalFree(descriptor);
    }
    CloseHandle(old);
}

bool TemporaryFile::sync() const
{
    return announced(FileStep::Sync, path_, FALSE, [&] { return FlushFileBuffers(native(handle_)); }) != 0;
}

bool TemporaryFile::replace()
{
    const HANDLE folder = native(folder_);
    const std::wstring target = target_.filename().native();
    const HANDLE file = native(handle_);
    // The handler waits until the rename has happened, in one piece.
    const HeldInterrupts held;
    // Wine renames the name that it opened rather than the file: the check before the rename
    // keeps that window small, the check after it says whether it was hit.
    // Until the file has left its temporary name, the handler keeps it to delete.
    bool replaced = false;
    if (names(folder, path_.filename().native(), file) && rename_through(file, path_, folder, target)) {
        path_.clear();
        release(guarded_, file);
        replaced = names(folder, target, file);
    }
    return replaced;
}

}  // namespace platform
