#include "app/console.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <iostream>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace console {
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

void wait_for_terminal_key()
{
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    std::array<struct sigaction, kInterrupts.size()> previous{};
    struct sigaction restore {};
    restore.sa_handler = restore_and_reraise;
    sigemptyset(&restore.sa_mask);
    for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
        sigaction(kInterrupts[k], &restore, &previous[k]);
    }
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    for (std::size_t k = 0; k < kInterrupts.size(); ++k) {
        sigaction(kInterrupts[k], &previous[k], nullptr);
    }
}

}  // namespace

void paint()
{
    if (isatty(STDOUT_FILENO)) {
        // Bright white on blue, then clear the screen so the background fills the window.
        std::cout << "\x1b[1;37;44m\x1b[2J\x1b[H" << std::flush;
    }
}

void wait_for_key()
{
    std::cout << kKeyPrompt << std::flush;
    if (isatty(STDIN_FILENO)) {
        wait_for_terminal_key();
    } else {
        // A pipe held open without data must not hang the run: take a byte only if one waits.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) {
            std::cin.get();
        }
    }
    std::cout << '\n' << std::flush;
}

}  // namespace console
