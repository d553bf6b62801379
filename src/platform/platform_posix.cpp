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
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kKeyPrompt = "Weiter mit einer beliebigen Taste . . . ";
// The signals that end a run from outside: Ctrl-C, Ctrl-\\, kill, a closed terminal, timers and
// limits, and the ones a user may send. SIGPIPE is ignored, so that a run goes on when its reader
// leaves; SIGTRAP, SIGSYS, SIGPWR and the real-time signals are taken for a kill, as SIGKILL.
constexpr std::array kInterrupts = {SIGALRM, SIGHUP,    SIGINT,  SIGIO,   SIGPROF, SIGQUIT,
                                    SIGTERM, SIGVTALRM, SIGXCPU, SIGUSR1, SIGUSR2};

// The terminal's settings before the key wait, for the signal handler to put back.
termios saved;

extern "C" void restore_and_reraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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

// Sets `action` for `signal` and reads the old one in one call; one the process ignores (SIGHUP
// under nohup, SIGINT in a shell's background job) is ignored again at once. Called with the
// interrupts held: such a signal waits meanwhile, and ignoring it again discards it.
void take_unless_ignored(int signal, const struct sigaction& action, struct sigaction& previous)
{
    sigaction(signal, &action, &previous);
    if (previous.sa_handler == SIG_IGN) {
        sigaction(signal, &previous, nullptr);
    }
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
        {
            const HeldInterrupts held;
            for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
                take_unless_ignored(kInterrupts[k], restore, previous_[k]);
            }
        }
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        if (!active_) {
            restore_handlers();
        }
    }

    ~RawTerminal()
    {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            restore_handlers();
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
    void restore_handlers() const
    {
        for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
            sigaction(kInterrupts[k], &previous_[k], nullptr);
        }
    }

    std::array<struct sigaction, kInterrupts.size()> previous_{};
    bool active_ = false;
};

// The temporary files an interrupt removes, each by its folder's descriptor and its name there,
// and only while that name names the file, its device and inode: set and cleared only while the
// interrupts are held, for a handler that may only call async-signal-safe functions. Room for
// more files than a program holds at once.
struct GuardedName {
    std::atomic<int> folder = -1;
    std::atomic<const char*> name = nullptr;
    std::atomic<std::uint64_t> device = 0;
    std::atomic<std::uint64_t> inode = 0;
};
std::array<GuardedName, 4> guardedNames;
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);
std::array<struct sigaction, kInterrupts.size()> unguarded{};
struct sigaction fileSizeSignal {};
int guardedFiles = 0;

extern "C" void remove_temporary_files_and_reraise(int signal)
{
    for (const GuardedName& guarded : guardedNames) {
        struct stat status {};
        if (const char* name = guarded.name.load();
            name != nullptr && fstatat(guarded.folder.load(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            status.st_dev == guarded.device.load() && status.st_ino == guarded.inode.load()) {
            unlinkat(guarded.folder.load(), name, 0);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The handler stays, and SIGXFSZ ignored, for as long as one file is guarded. A signal the
// process ignores (SIGHUP under nohup) stays ignored. Called with the interrupts held.
bool guard(int folder, const char* name)
{
    for (GuardedName& guarded : guardedNames) {
        const char* none = nullptr;
        if (!guarded.name.compare_exchange_strong(none, name)) {
            continue;
        }
        guarded.folder = folder;
        if (guardedFiles++ == 0) {
            struct sigaction remove {};
            remove.sa_handler = remove_temporary_files_and_reraise;
            sigemptyset(&remove.sa_mask);
            for (const int signal : kInterrupts) {
                sigaddset(&remove.sa_mask, signal);
            }
            for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
                take_unless_ignored(kInterrupts[k], remove, unguarded[k]);
            }
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGXFSZ, &ignore, &fileSizeSignal);
        }
        return true;
    }
    return false;
}

// Tells the handler which file the guarded `name` is, once it exists. Called with the interrupts
// held.
void identify(const char* name, FileIdentity file)
{
    for (GuardedName& guarded : guardedNames) {
        if (guarded.name.load() == name) {
            guarded.device = file.device;
            guarded.inode = file.inode;
        }
    }
}

// Called with the interrupts held.
void release(bool& guarded, const char* name)
{
    if (!guarded) {
        return;
    }
    guarded = false;
    for (GuardedName& slot : guardedNames) {
        const char* held = name;
        slot.name.compare_exchange_strong(held, nullptr);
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

// A file descriptor, closed with it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }

private:
    void reset(int fd)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

    int fd_ = -1;
};

FileIdentity identity_of(const struct stat& status)
{
    return {status.st_dev, status.st_ino};
}

std::optional<FileIdentity> identity(int file)
{
    struct stat status {};
    return fstat(file, &status) == 0 ? std::optional(identity_of(status)) : std::nullopt;
}

// What `name` in `folder` is itself, not what a link there points to.
std::optional<struct stat> entry(int folder, const char* name)
{
    struct stat status {};
    return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? std::optional(status) : std::nullopt;
}

// Whether `name` in `folder` is the file `file`.
bool names(int folder, const char* name, FileIdentity file)
{
    const auto named = entry(folder, name);
    return named && identity_of(*named) == file;
}

// Whether the open file `file` still has a name: none once another file was renamed over its last.
bool still_named(int file)
{
    struct stat status {};
    return fstat(file, &status) == 0 && status.st_nlink > 0;
}

// More links than any sane chain has: a loop of links ends here.
constexpr int kMaxLinks = 40;

// A link in a folder that is sticky and writable by all is followed only when it belongs to the
// one who follows it or to the folder's owner: then nobody else plants a link that a run follows.
bool may_follow(int folder, const struct stat& link)
{
    struct stat status {};
    if (fstat(folder, &status) != 0) {
        return false;
    }
    const bool shared = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

// What the link `name` in `folder` holds, empty when it cannot be read.
std::string link_text(int folder, const char* name, std::size_t size)
{
    std::string text(std::max<std::size_t>(size, 1) + 1, '\0');
    const ssize_t length = readlinkat(folder, name, text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return {};
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The parts of `path` still to walk, the first last. A name that ends in a slash ends with ".",
// which is no file to replace.
void push_parts(std::vector<std::string>& pending, std::string_view path)
{
    if (path.ends_with('/')) {
        pending.emplace_back(".");
    }
    while (!path.empty()) {
        const auto slash = path.find_last_of('/');
        const auto start = slash == std::string_view::npos ? 0 : slash + 1;
        if (start < path.size() && path.substr(start) != ".") {
            pending.emplace_back(path.substr(start));
        }
        path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
}

// The folder a target stands in, opened for its turn and its sync, the target's name there and
// what that name was when the walk came to it: nothing where there was no file of that name.
struct Place {
    Descriptor folder;
    std::filesystem::path folderName;
    std::string name;
    std::optional<struct stat> target;
    bool readable = false;  // the folder opened to be read, not only to walk through
};

// Opens the folder `name` in `at` (a descriptor, or AT_FDCWD) to be read where the user may read
// it, so that the folder a walk ends in needs no second open for its turn and its sync; else only
// to walk through it, which needs no more than the right to search it.
Descriptor open_folder(int at, const char* name, int flags, bool& readable)
{
    Descriptor folder(openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
    readable = folder.is_open();
    if (!readable) {
        folder = Descriptor(openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
    }
    return folder;
}

// Walks `target` one name at a time from the working folder (from the root where it is whole),
// each link in its own folder under may_follow. Nothing when a name on the way is no folder, a
// link is refused, or the walk ends at a folder.
std::optional<Place> find_place(const std::filesystem::path& target)
{
    const std::string& whole = target.native();
    std::vector<std::string> pending;
    push_parts(pending, whole);
    Place place{{}, whole.starts_with('/') ? "/" : "", {}, {}};
    place.folder = open_folder(AT_FDCWD, whole.starts_with('/') ? "/" : ".", 0, place.readable);
    int links = 0;
    while (place.folder.is_open() && !pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        const auto status = entry(place.folder.get(), part.c_str());
        if (!status) {
            if (errno != ENOENT || !pending.empty()) {
                return std::nullopt;
            }
            place.name = std::move(part);  // a target that does not exist yet
            break;
        }
        if (S_ISLNK(status->st_mode)) {
            if (++links > kMaxLinks || !may_follow(place.folder.get(), *status)) {
                return std::nullopt;
            }
            const std::string to =
                link_text(place.folder.get(), part.c_str(), static_cast<std::size_t>(status->st_size));
            if (to.empty()) {
                return std::nullopt;
            }
            push_parts(pending, to);
            if (to.starts_with('/')) {
                place.folder = open_folder(AT_FDCWD, "/", 0, place.readable);
                place.folderName = "/";
            }
        } else if (pending.empty()) {
            place.name = std::move(part);
            place.target = status;
            break;
        } else if (S_ISDIR(status->st_mode)) {
            place.folder = open_folder(place.folder.get(), part.c_str(), O_NOFOLLOW, place.readable);
            place.folderName /= part;
        } else {
            return std::nullopt;
        }
    }
    if (place.name.empty() || place.name == "." || place.name == "..") {
        return std::nullopt;
    }
    // Opened to be read, so that it can be locked and synced.
    if (!place.readable) {
        place.folder = Descriptor(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!place.folder.is_open()) {
            return std::nullopt;
        }
    }
    return place;
}

// An existing target (`status`, what the walk found) must be a regular file that opens for
// writing. A file without the owner's write bit is refused even where the user could still write
// it (root), as Windows refuses a read-only file.
bool can_replace(int folder, const char* name, const std::optional<struct stat>& status)
{
    if (!status) {
        return true;
    }
    if (!S_ISREG(status->st_mode) || (status->st_mode & S_IWUSR) == 0) {
        return false;
    }
    const Descriptor file(openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    return file.is_open();
}

// The folder of a file that takes its target's place, held for one run at a time: runs that
// replace files in the same folder take turns at the rename and its check, so that no run's
// check sees the file of another that came just after it, and no run swaps that file back. An
// advisory lock, tried again for a few seconds at most while another holds it, so that nobody
// who holds it (any user who may read the folder) keeps a run waiting for ever. Without the turn
// (held too long, or a file system without locks) there is no rename: a run that went on
// without it could swap back over a table that another run has already reported done.
class FolderTurn {
public:
    FolderTurn(int folder, const std::filesystem::path& name) : folder_(folder)
    {
        constexpr int kTries = 300;
        constexpr timespec kPause{0, 10'000'000};  // 10 ms: three seconds in all
        for (int attempt = 0; attempt < kTries; ++attempt) {
            if (announced(FileStep::Turn, name, [&] { return flock(folder_, LOCK_EX | LOCK_NB); }) == 0) {
                taken_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            nanosleep(&kPause, nullptr);
        }
    }
    ~FolderTurn()
    {
        if (taken_) {
            flock(folder_, LOCK_UN);
        }
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    [[nodiscard]] bool taken() const { return taken_; }

private:
    int folder_;
    bool taken_ = false;
};

enum class Swap { Exchanged, Renamed, Unsupported, Failed };

// Swaps `from` and `to` in `folder` in one step, or renames `from` to `to` where there is no `to`,
// never over one. Another run may create `to` between the two tries: then they are tried again.
Swap swap(int folder, const std::filesystem::path& announcedName, const char* from, const char* to)
{
    constexpr int kTries = 100;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (announced(FileStep::Exchange, announcedName,
                      [&] { return renameat2(folder, from, folder, to, RENAME_EXCHANGE); }) == 0) {
            return Swap::Exchanged;
        }
        if (errno != ENOENT) {
            break;
        }
        if (announced(FileStep::RenameNew, announcedName,
                      [&] { return renameat2(folder, from, folder, to, RENAME_NOREPLACE); }) == 0) {
            return Swap::Renamed;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return errno == EINVAL || errno == ENOSYS ? Swap::Unsupported : Swap::Failed;
}

// The value of the extended attribute `name` of an open file, or nothing.
std::optional<std::string> attribute(int file, const char* name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = fgetxattr(file, name, nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = fgetxattr(file, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {  // grown in between: again
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The names of the extended attributes of an open file, each ended by a null.
std::string attribute_names(int file)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = flistxattr(file, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = flistxattr(file, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
    return {};
}

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The access ACL a file created with `mode` gets from its folder's default ACL `inherited`, as
// the kernel gives it: the owner's, the mask's (the group's where there is no mask) and the
// others' entries cut to the mode's bits, the named entries as they are. In the kernel's form:
// a 4-byte version, then entries of a 2-byte tag, 2-byte permissions and a 4-byte ID.
std::string created_acl(std::string inherited, mode_t mode)
{
    constexpr std::uint16_t kOwner = 0x01, kGroup = 0x04, kMask = 0x10, kOthers = 0x20;
    constexpr std::size_t kHeader = 4, kEntry = 8;
    std::size_t groupAt = 0;
    bool masked = false;
    const auto cut = [&](std::size_t at, unsigned bits) {
        std::uint16_t permissions = 0;
        std::memcpy(&permissions, inherited.data() + at + 2, sizeof permissions);
        permissions = static_cast<std::uint16_t>(permissions & bits);
        std::memcpy(inherited.data() + at + 2, &permissions, sizeof permissions);
    };
    for (std::size_t at = kHeader; at + kEntry <= inherited.size(); at += kEntry) {
        std::uint16_t tag = 0;
        std::memcpy(&tag, inherited.data() + at, sizeof tag);
        if (tag == kOwner) {
            cut(at, (mode >> 6) & 7U);
        } else if (tag == kOthers) {
            cut(at, mode & 7U);
        } else if (tag == kMask) {
            masked = true;
            cut(at, (mode >> 3) & 7U);
        } else if (tag == kGroup) {
            groupAt = at;
        }
    }
    if (!masked && groupAt != 0) {
        cut(groupAt, (mode >> 3) & 7U);
    }
    return inherited;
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

std::uint32_t random_bits()
{
    std::uint32_t bits = 0;
    ssize_t got = 0;
    while ((got = getrandom(&bits, sizeof bits, 0)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof bits)) {
        // A kernel without getrandom: the time and the process, which the exclusive create makes
        // safe, if not secret.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(now.tv_sec) * 2654435761U ^
               static_cast<std::uint32_t>(getpid()) << 16;
    }
    return bits;
}

TemporaryFile::~TemporaryFile()
{
    if (!name_.empty()) {
        const HeldInterrupts held;
        const int folder = static_cast<int>(folder_);
        static_cast<void>(announced(FileStep::Remove, path_, [&] {
            const auto there = entry(folder, name_.c_str());
            const bool ours = there && (identity_of(*there) == ownFile_ || identity_of(*there) == oldFile_);
            return ours ? unlinkat(folder, name_.c_str(), 0) : 0;
        }));
        release(guarded_, name_.c_str());
    }
    if (is_open()) {
        close(static_cast<int>(handle_));
    }
    if (folder_ != kClosed) {
        close(static_cast<int>(folder_));
    }
}

bool TemporaryFile::find_target(const std::filesystem::path& target)
{
    std::optional<Place> place = find_place(target);
    if (!place || !can_replace(place->folder.get(), place->name.c_str(), place->target)) {
        return false;
    }
    folderName_ = std::move(place->folderName);
    target_ = std::move(place->name);
    folder_ = place->folder.release();
    return true;
}

Creation TemporaryFile::create(std::string_view suffix)
{
    const int folder = static_cast<int>(folder_);
    const long limit = fpathconf(folder, _PC_NAME_MAX);
    const auto most = static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX);
    if (folder < 0 || suffix.size() > most) {
        return Creation::Failed;
    }
    std::string name = target_.native();
    auto keep = std::min(name.size(), most - suffix.size());
    // Never before a UTF-8 continuation byte, which would leave part of a character.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0U) == 0x80U) {
        --keep;
    }
    name.resize(keep);
    name += suffix;
    std::filesystem::path path = folderName_ / name;

    // The handler knows the name, and SIGXFSZ is ignored, before the file exists.
    const HeldInterrupts held;
    name_ = std::move(name);
    guarded_ = guard(folder, name_.c_str());
    const int file = announced(FileStep::Create, path, [&] {
        return openat(folder, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    });
    if (file < 0) {
        const int error = errno;
        release(guarded_, name_.c_str());
        name_.clear();
        return error == EEXIST ? Creation::Exists : Creation::Failed;
    }
    const auto own = identity(file);
    if (!own) {
        unlinkat(folder, name_.c_str(), 0);
        close(file);
        release(guarded_, name_.c_str());
        name_.clear();
        return Creation::Failed;
    }
    ownFile_ = *own;
    identify(name_.c_str(), ownFile_);
    handle_ = file;
    path_ = std::move(path);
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

void TemporaryFile::take_attributes() const
{
    const int folder = static_cast<int>(folder_);
    const int file = static_cast<int>(handle_);
    const auto set = [&](const char* name, const std::string& value) {
        static_cast<void>(announced(FileStep::Attributes, path_,
                                    [&] { return fsetxattr(file, name, value.data(), value.size(), 0); }));
    };
    // Opened for reading its attributes, or, where it may not be read, for writing, as it opens.
    Descriptor old(openat(folder, target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!old.is_open() && errno == EACCES) {
        old = Descriptor(openat(folder, target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat status {};
    if (old.is_open() && fstat(old.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        struct stat own {};
        if (fstat(file, &own) == 0 && (own.st_uid != status.st_uid || own.st_gid != status.st_gid) &&
            announced(FileStep::Owner, path_, [&] { return fchown(file, status.st_uid, status.st_gid); }) != 0) {
            // Not the owner, then at least the group, where it is one of this user's.
            static_cast<void>(announced(FileStep::Owner, path_, [&] {
                return fchown(file, static_cast<uid_t>(-1), status.st_gid);
            }));
        }
        static_cast<void>(announced(FileStep::Permissions, path_, [&] {
            return fchmod(file, status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
        }));
        // The ACL after the bits, which would change its mask; the user's attributes as they are.
        const std::string names = attribute_names(old.get());
        bool hasAcl = false;
        for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
            const char* name = names.c_str() + at;
            const bool acl = std::strcmp(name, kAccessAcl) == 0;
            hasAcl = hasAcl || acl;
            if (acl || std::strncmp(name, "user.", 5) == 0) {
                if (const auto value = attribute(old.get(), name)) {
                    set(name, *value);
                }
            }
        }
        // An ACL the new file took from the folder's default ACL would give more than the old
        // file gave.
        if (!hasAcl && attribute_names(file).find(kAccessAcl) != std::string::npos) {
            static_cast<void>(announced(FileStep::Attributes, path_, [&] { return fremovexattr(file, kAccessAcl); }));
        }
        return;
    }
    // The programs run one thread: nothing creates a file while the umask is read.
    const mode_t mask = umask(0);
    umask(mask);
    constexpr mode_t kNewFile = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    static_cast<void>(announced(FileStep::Permissions, path_, [&] { return fchmod(file, kNewFile & ~mask); }));
    // Where the folder has a default ACL, the umask counts for nothing.
    if (const auto inherited = attribute(folder, kDefaultAcl)) {
        set(kAccessAcl, created_acl(*inherited, kNewFile));
    }
}

bool TemporaryFile::sync() const
{
    const int file = static_cast<int>(handle_);
    int result = 0;
    while ((result = announced(FileStep::Sync, path_, [&] { return fsync(file); })) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool TemporaryFile::replace()
{
    const int folder = static_cast<int>(folder_);
    const int file = static_cast<int>(handle_);
    const char* name = name_.c_str();
    const char* target = target_.c_str();
    // Waited for before the interrupts are held, so that the wait can be interrupted.
    const FolderTurn turn(folder, folderName_);
    if (!turn.taken()) {
        return false;
    }
    bool replaced = false;
    bool leftOver = true;  // the temporary name holds something to remove: the old file, or this one
    {
        // The handler lets go of the name only once the rename has happened, in one piece.
        const HeldInterrupts held;
        const auto swap_back = [&] { return renameat2(folder, name, folder, target, RENAME_EXCHANGE) == 0; };
        // What another put at the temporary name never takes the target's place.
        switch (names(folder, name, ownFile_) ? swap(folder, path_, name, target) : Swap::Failed) {
        case Swap::Exchanged: {
            // What the temporary name holds now: the old file, unless another's hand was quicker.
            const auto old = entry(folder, name);
            if (old) {
                oldFile_ = identity_of(*old);
            }
            // The exchange swaps a file with a folder as well: a folder made at the target meanwhile
            // would pass the target's check, and is never replaced, as rename never replaces one.
            replaced = names(folder, target, ownFile_) && !(old && S_ISDIR(old->st_mode));
            if (!replaced) {
                // Back only while this file has a name: once another's file was renamed over the
                // target after the swap, the target is that file's, and the old one goes.
                if (still_named(file)) {
                    static_cast<void>(swap_back());
                }
                break;
            }
            if (announced(FileStep::Remove, path_, [&] { return unlinkat(folder, name, 0); }) == 0 || errno == ENOENT) {
                leftOver = false;  // the old file gone, by this run or by another's hand
            } else {
                // Rather than the old table under a temporary name, the old table back in its
                // place, and the new file to go as one that never took it; the old one to go
                // where another's file took the target meanwhile. Where that fails, the run says
                // it could not write.
                replaced = false;
                const auto there = entry(folder, name);
                leftOver = old && there && identity_of(*there) == *oldFile_ && (!still_named(file) || swap_back());
            }
            break;
        }
        case Swap::Renamed:
            replaced = names(folder, target, ownFile_);
            leftOver = !replaced;
            if (!replaced && still_named(file)) {
                static_cast<void>(renameat2(folder, target, folder, name, RENAME_NOREPLACE));
            }
            break;
        case Swap::Unsupported:
            // Checked before and after: never taken for done when the target names another file.
            if (names(folder, name, ownFile_) &&
                announced(FileStep::Rename, path_, [&] { return renameat(folder, name, folder, target); }) == 0) {
                leftOver = false;
                replaced = names(folder, target, ownFile_);
            }
            break;
        case Swap::Failed:
            break;
        }
        // Until the file has left its temporary name, the handler keeps the name to remove: a
        // refused rename leaves the file there, for a pending interrupt or the destructor.
        if (!leftOver) {
            release(guarded_, name);
            name_.clear();
            path_.clear();
        }
    }
    if (!replaced) {
        return false;
    }
    // The rename has happened by then: a folder that cannot be synced (EINVAL) or fails to be
    // (EIO) leaves the new name in place all the same: its result does not decide the run's.
    static_cast<void>(announced(FileStep::SyncFolder, folderName_, [&] { return fsync(folder); }));
    // Done only where the folder still stands under its name: one renamed meanwhile holds the file
    // where nobody looks for it.
    struct stat now {};
    return stat(folderName_.empty() ? "." : folderName_.c_str(), &now) == 0 && identity(folder) == identity_of(now);
}

}  // namespace platform
