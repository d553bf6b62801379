#include "platform/platform.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* kKeyPrompt = "Weiter mit einer beliebigen Taste . . . ";
constexpr std::array kInterrupts = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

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

// The names of the temporary files an interrupt removes, set before any signal can come, for a
// handler that may only call async-signal-safe functions. Room for more files than a program
// holds at once.
constexpr std::array kGuardedSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<std::atomic<const char*>, 4> guardedNames;
static_assert(std::atomic<const char*>::is_always_lock_free);
std::array<struct sigaction, kGuardedSignals.size()> unguarded{};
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

// The handler stays for as long as one file is guarded. A signal the process ignores (SIGHUP
// under nohup) stays ignored.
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
            for (const int signal : kGuardedSignals) {
                sigaddset(&remove.sa_mask, signal);
            }
            for (std::size_t k = 0; k < kGuardedSignals.size(); ++k) {
                sigaction(kGuardedSignals[k], nullptr, &unguarded[k]);
                if (unguarded[k].sa_handler != SIG_IGN) {
                    sigaction(kGuardedSignals[k], &remove, nullptr);
                }
            }
        }
        return true;
    }
    return false;
}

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
        for (std::size_t k = 0; k < kGuardedSignals.size(); ++k) {
            sigaction(kGuardedSignals[k], &unguarded[k], nullptr);
        }
    }
}

// A file system that cannot sync a folder (EINVAL) has renamed the file all the same.
void sync_folder(const std::filesystem::path& folder)
{
    const int entry = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry >= 0) {
        static_cast<void>(fsync(entry));
        close(entry);
    }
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

TemporaryFile::~TemporaryFile()
{
    release(guarded_, path_.c_str());
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
    if (is_open()) {
        close(static_cast<int>(handle_));
    }
}

Creation TemporaryFile::create(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        } else if (written == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

void TemporaryFile::set_permissions(std::filesystem::perms permissions) const
{
    const auto bits = static_cast<mode_t>(permissions & std::filesystem::perms::all);
    static_cast<void>(fchmod(static_cast<int>(handle_), bits));
}

bool TemporaryFile::sync() const
{
    int result = 0;
    while ((result = fsync(static_cast<int>(handle_))) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool TemporaryFile::still_named() const
{
    struct stat written {};
    struct stat named {};
    return fstat(static_cast<int>(handle_), &written) == 0 && lstat(path_.c_str(), &named) == 0 &&
           written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

bool TemporaryFile::rename_over(const std::filesystem::path& target)
{
    // No longer for the handler to remove: after the rename the name may be another's.
    release(guarded_, path_.c_str());
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
        return false;
    }
    path_.clear();
    sync_folder(target.parent_path());
    return true;
}

}  // namespace platform
