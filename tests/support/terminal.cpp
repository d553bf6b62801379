/*
 * Starts a command on a pseudo-terminal and gathers what it writes in one growing text. The
 * searching and waiting methods drive the reading themselves, in short polls against a deadline,
 * as no thread reads in the background. The gathered text is never cleared, so a text shown
 * earlier is found again at once. Once the child's end has been collected, the destructor no
 * longer signals it.
 */
#include "terminal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testing_support {

Terminal::Terminal(const ToolFolder& folder, TerminalOptions options)
{
    // The pointers refer to the words in `options`, which lives in this frame until execvp has
    // copied them; execvp needs the closing null.
    std::vector<char*> argv;
    for (std::string& word : options.command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        // Set on the child's side before execvp, so the program finds the terminal raw from its
        // first read.
        if (options.raw) {
            termios settings{};
            tcgetattr(STDIN_FILENO, &settings);
            cfmakeraw(&settings);
            tcsetattr(STDIN_FILENO, TCSANOW, &settings);
        }
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // An ignored signal stays ignored across execvp, whereas a handler would be reset.
        for (const int signal : options.ignored) {
            std::signal(signal, SIG_IGN);
        }
        if (chdir(folder.work().c_str()) == 0) {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }
}

Terminal::~Terminal()
{
    // After ended() has collected the child, its process ID may belong to another process, so it
    // must not be signalled.
    if (!exited_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
}

bool Terminal::read_screen(std::chrono::milliseconds wait)
{
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
        char bytes[512];
        const ssize_t got = read(master_, bytes, sizeof bytes);
        if (got > 0) {
            screen_.append(bytes, static_cast<std::size_t>(got));
            return true;
        }
    }
    return false;
}

bool Terminal::shows(std::string_view text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Searching comes before the deadline check, so text already gathered counts even with a limit
    // of zero.
    while (screen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_screen(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

// The screen without its control sequences: ESC "[", parameters, one final letter.
std::string plain(const std::string& screen)
{
    std::string text;
    for (std::size_t k = 0; k < screen.size(); ++k) {
        if (screen[k] == '\x1b' && k + 1 < screen.size() && screen[k + 1] == '[') {
            // Skips ESC and "[", then stops on the final letter, which the loop's own ++k passes:
            // "\x1b[2;5Hab" becomes "ab". A sequence cut off at the end yields nothing until a
            // later call sees it whole.
            k += 2;
            while (k < screen.size() && !std::isalpha(static_cast<unsigned char>(screen[k]))) {
                ++k;
            }
        } else {
            text.push_back(screen[k]);
        }
    }
    return text;
}

}  // namespace

bool Terminal::shows_plain(std::string_view text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (plain(screen_).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_screen(std::chrono::milliseconds(20));
    }
    return true;
}

void Terminal::type(std::string_view keys) const
{
    // ASSERT_EQ returns from this function only; the calling test runs on.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::optional<int> Terminal::ended(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == child_) {
            exited_ = true;
            // Output can still wait in the terminal after the program has ended, so it is drained
            // until a read brings nothing.
            while (read_screen(std::chrono::milliseconds(0))) {
            }
            return status;
        }
        // Keeps reading, so that a program writing much never blocks on a full terminal.
        read_screen(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool Terminal::reads_lines() const
{
    termios settings{};
    tcgetattr(master_, &settings);
    return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

}  // namespace testing_support
