#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <poll.h>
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

Creation create_new_file(const std::filesystem::path& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
        return errno == EEXIST ? Creation::Exists : Creation::Failed;
    }
    close(file);
    return Creation::Created;
}

}  // namespace platform
