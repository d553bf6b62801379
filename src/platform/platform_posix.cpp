#include "platform/platform.h"

#include "platform/file_steps.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kKeyPrompt = "Weiter mit einer beliebigen Taste . . . ";
// The signals that end a run from outside: Ctrl-C, Ctrl-\\, kill and a closed terminal.
constexpr std::array kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal's settings before the key wait, for the signal handler to put back.
termios saved;

extern "C" void restore_and_reraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Keys without Enter and without echo for as long as it lives; the settings come back when it
// ends, or when a signal ends the program.
class RawTerminal {
public:
    RawTerminal()
    {
        if (tcgetattr(STDIN_FILENO, &saved) != 0) {
            return;
        }
        struct sigaction restore {};
        restore.sa_handler = restore_and_reraise;
        sigemptyset(&restore.sa_mask);
        for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
            sigaction(kInterrupts[k], &restore, &previous_[k]);
        }
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }

    ~RawTerminal()
    {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
                sigaction(kInterrupts[k], &previous_[k], nullptr);
            }
        }
    }

    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    void read_key() const
    {
        char key = 0;
        while (active_ && read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
    }

private:
    std::array<struct sigaction, kInterrupts.size()> previous_{};
    bool active_ = false;
};

// Holds the interrupts back for as long as it lives; one that came meanwhile comes at its end.
class HeldInterrupts {
public:
    HeldInterrupts()
    {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (const int signal : kInterrupts) {
            sigaddset(&interrupts, signal);
        }
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    }
    ~HeldInterrupts() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t previous_{};
};

// The names of the temporary files an interrupt removes, set and cleared only while the
// interrupts are held, for a handler that may only call async-signal-safe functions. Room for
// more files than a program holds at once.
std::array<std::atomic<const char*>, 4> guardedNames;
static_assert(std::atomic<const char*>::is_always_lock_free);
std::array<struct sigaction, kInterrupts.size()> unguarded{};
struct sigaction fileSizeSignal {};
int guardedFiles = 0;

extern "C" void remove_temporary_files_and_reraise(int signal)
{
    for (const std::atomic<const char*>& name : guardedNames) {
        if (const char* path = name.load()) {
            unlink(path);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The handler stays, and SIGXFSZ ignored, for as long as one file is guarded. A signal the
// process ignores (SIGHUP under nohup) stays ignored. Called with the interrupts held.
bool guard(const char* path)
{
    for (std::atomic<const char*>& name : guardedNames) {
        const char* none = nullptr;
        if (!name.compare_exchange_strong(none, path)) {
            continue;
        }
        if (guardedFiles++ == 0) {
            struct sigaction remove {};
            remove.sa_handler = remove_temporary_files_and_reraise;
            sigemptyset(&remove.sa_mask);
            for (const int signal : kInterrupts) {
                sigaddset(&remove.sa_mask, signal);
            }
            for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
                sigaction(kInterrupts[k], nullptr, &unguarded[k]);
                if (unguarded[k].sa_handler != SIG_IGN) {
                    sigaction(kInterrupts[k], &remove, nullptr);
                }
            }
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, &fileSizeSignal);
        }
        return true;
    }
    return false;
}

// Called with the interrupts held.
void release(bool& guarded, const char* path)
{
    if (!guarded) {
        return;
    }
    guarded = false;
    for (std::atomic<const char*>& name : guardedNames) {
        const char* held = path;
        name.compare_exchange_strong(held, nullptr);
    }
    if (--guardedFiles == 0) {
        for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
            sigaction(kInterrupts[k], &unguarded[k], nullptr);
        }
        sigaction(SIGXFSZ, &fileSizeSignal, nullptr);
    }
}

// The system call `call` as `step` on `name`, or the error the watcher gives instead of it.
template <typename Call>
auto announced(FileStep step, const std::filesystem::path& name, Call call)
{
    if (const int error = announce(step, name)) {
        errno = error;
        return decltype(call())(-1);
    }
    return call();
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> identity(int file)
{
    struct stat status {};
    return fstat(file, &status) == 0 ? std::optional(Identity{status.st_dev, status.st_ino}) : std::nullopt;
}

// The file `path` names itself, not one a link there points to.
std::optional<Identity> named(const std::filesystem::path& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? std::optional(Identity{status.st_dev, status.st_ino})
                                              : std::nullopt;
}

bool names(const std::filesystem::path& path, int file)
{
    const auto written = identity(file);
    return written && named(path) == written;
}

bool is_folder(const std::filesystem::path& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder of a file that takes its target's place, held for one run at a time: runs that
// replace files in the same folder take turns at the rename and its check, so that no run's
// check sees the file of another that came just after it, and no run swaps that file back. An
// advisory lock, where the file system has one; the turn ends when the folder is closed.
class FolderTurn {
public:
    explicit FolderTurn(const std::filesystem::path& folder)
        : name_(folder.empty() ? "." : folder), folder_(open(name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (folder_ >= 0 && flock(folder_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderTurn()
    {
        if (folder_ >= 0) {
            close(folder_);
        }
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    // The rename has happened by then: a folder that cannot be synced (EINVAL) or fails to be
    // (EIO) leaves the new name in place all the same: its result does not decide the run's.
    void sync() const
    {
        if (folder_ >= 0) {
            static_cast<void>(announced(FileStep::SyncFolder, name_, [&] { return fsync(folder_); }));
        }
    }

private:
    std::filesystem::path name_;
    int folder_;
};

enum class Swap { Exchanged, Renamed, Unsupported, Failed };

// Swaps `from` and `to` in one step, or renames `from` to `to` where there is no `to`, never over
// one. Another run may create `to` between the two tries: then they are tried again.
Swap swap(const std::filesystem::path& from, const std::filesystem::path& to)
{
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (announced(FileStep::Exchange, from, [&] {
                return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
            }) == 0) {
            return Swap::Exchanged;
        }
        if (errno != ENOENT) {
            break;
        }
        if (announced(FileStep::RenameNew, from, [&] {
                return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            }) == 0) {
            return Swap::Renamed;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return errno == EINVAL || errno == ENOSYS ? Swap::Unsupported : Swap::Failed;
}

// Without a terminal a pipe may be held open with no data: take a byte only if one waits.
void take_waiting_byte()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
        std::cin.get();
    }
}

}  // namespace

void paint_console()
{
    if (isatty(STDOUT_FILENO)) {
        // Bright white on blue, then clear the screen so the background fills the window.
        std::cout << "\x1b[1;37;44m\x1b[2J\x1b[H" << std::flush;
    }
}

void wait_for_key()
{
    // Raw before the prompt shows, so a key pressed after the prompt never needs Enter.
    std::optional<RawTerminal> raw;
    if (isatty(STDIN_FILENO)) {
        raw.emplace();
    }
    std::cout << kKeyPrompt << std::flush;
    if (raw) {
        raw->read_key();
    } else {
        take_waiting_byte();
    }
    std::cout << '\n' << std::flush;
}

TypedName read_name()
{
    StreamUnits input(*std::cin.rdbuf());
    TypedWord<char> word;
    TypedName name{read_word(input, word), {}};
    if (name.read == NameRead::Name) {
        name.path = std::string(word.units());
    }
    return name;
}

std::vector<std::string> arguments(int argc, char** argv)
{
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

void show(Channel channel, std::string_view utf8)
{
    (channel == Channel::Output ? std::cout : std::cerr) << utf8 << std::flush;
}

void survive_closed_console()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool opens_for_writing(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    close(file);
    return true;
}

std::filesystem::path name_beside(const std::filesystem::path& target, std::string_view suffix)
{
    const std::filesystem::path folder = target.parent_path();
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    const auto most = static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX);
    if (suffix.size() > most) {
        return {};
    }
    std::string name = target.filename().native();
    auto keep = std::min(name.size(), most - suffix.size());
    // Never before a UTF-8 continuation byte, which would leave part of a character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0U) == 0x80U) {
        --keep;
    }
    name.resize(keep);
    name += suffix;
    return folder / name;
}

TemporaryFile::~TemporaryFile()
{
    if (!path_.empty()) {
        const HeldInterrupts held;
        static_cast<void>(announced(FileStep::Remove, path_, [&] { return unlink(path_.c_str()); }));
        release(guarded_, path_.c_str());
    }
    if (is_open()) {
        close(static_cast<int>(handle_));
    }
}

Creation TemporaryFile::create(const std::filesystem::path& path)
{
    // Until the handler knows the name.
    const HeldInterrupts held;
    const int file = announced(FileStep::Create, path, [&] {
        return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    });
    if (file < 0) {
        return errno == EEXIST ? Creation::Exists : Creation::Failed;
    }
    path_ = path;
    handle_ = file;
    guarded_ = guard(path_.c_str());
    return Creation::Created;
}

bool TemporaryFile::write(std::span<const char> bytes) const
{
    const int file = static_cast<int>(handle_);
    while (!bytes.empty()) {
        const ssize_t written =
            announced(FileStep::Write, path_, [&] { return ::write(file, bytes.data(), bytes.size()); });
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        } else if (written == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

void TemporaryFile::take_attributes(const std::filesystem::path& target) const
{
    const int file = static_cast<int>(handle_);
    struct stat old {};
    mode_t bits = 0;
    if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        struct stat own {};
        if (fstat(file, &own) == 0 && (own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
            announced(FileStep::Owner, path_, [&] { return fchown(file, old.st_uid, old.st_gid); }) != 0) {
            // Not the owner, then at least the group, where it is one of this user's.
            static_cast<void>(announced(FileStep::Owner, path_, [&] {
                return fchown(file, static_cast<uid_t>(-1), old.st_gid);
            }));
        }
        bits = old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    } else {
        // The programs run one thread: nothing creates a file while the umask is read.
        const mode_t mask = umask(0);
        umask(mask);
        bits = static_cast<mode_t>(S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask;
    }
    static_cast<void>(announced(FileStep::Permissions, path_, [&] { return fchmod(file, bits); }));
}

bool TemporaryFile::sync() const
{
    const int file = static_cast<int>(handle_);
    int result = 0;
    while ((result = announced(FileStep::Sync, path_, [&] { return fsync(file); })) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool TemporaryFile::replace(const std::filesystem::path& target)
{
    const int file = static_cast<int>(handle_);
    // Waited for before the interrupts are held, so that the wait can be interrupted.
    const FolderTurn turn(target.parent_path());
    bool replaced = false;
    bool leftOver = true;  // the temporary name holds something to remove: the old file, or a stranger's
    {
        // The handler lets go of the name only once the rename has happened, in one piece.
        const HeldInterrupts held;
        switch (swap(path_, target)) {
        case Swap::Exchanged:
            // A folder is never replaced, as rename never replaces one.
            replaced = names(target, file) && !is_folder(path_);
            if (!replaced) {
                static_cast<void>(renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE));
            }
            break;
        case Swap::Renamed:
            replaced = names(target, file);
            leftOver = !replaced;
            if (!replaced) {
                static_cast<void>(renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE));
            }
            break;
        case Swap::Unsupported:
            // Checked before and after: never taken for done when the target names another file.
            if (names(path_, file) &&
                announced(FileStep::Rename, path_, [&] { return std::rename(path_.c_str(), target.c_str()); }) == 0) {
                leftOver = false;
                replaced = names(target, file);
            }
            break;
        case Swap::Failed:
            break;
        }
        // Until the file has left its temporary name, the handler keeps the name to remove: a
        // refused rename leaves the file there, for a pending interrupt or the destructor.
        if (replaced || !leftOver) {
            release(guarded_, path_.c_str());
            if (replaced && leftOver) {
                static_cast<void>(announced(FileStep::Remove, path_, [&] { return unlink(path_.c_str()); }));
            }
            path_.clear();
        }
    }
    if (replaced) {
        turn.sync();
    }
    return replaced;
}

}  // namespace platform
