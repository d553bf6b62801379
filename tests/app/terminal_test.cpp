// The console behaviour on a POSIX terminal: the real binary under a pseudo-terminal.
#include "bmp_builder.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class Terminal {
public:
    explicit Terminal(const testing_support::ToolFolder& folder)
    {
        std::vector<std::string> command = testing_support::tool_command();
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        child_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            if (chdir(folder.work().c_str()) == 0) {
                execvp(argv[0], argv.data());
            }
            _exit(127);
        }
    }

    ~Terminal()
    {
        if (!exited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads the screen until it shows `text`; false when it does not within the limit.
    bool shows(std::string_view text, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 20) > 0) {
                char bytes[512];
                const ssize_t got = read(master_, bytes, sizeof bytes);
                if (got <= 0) {
                    return false;
                }
                screen_.append(bytes, static_cast<std::size_t>(got));
            }
        }
        return true;
    }

    void type(std::string_view keys) const
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The raw wait status once the program has ended within the limit.
    std::optional<int> ended(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = true;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // Whether the terminal reads lines with echo, as a shell leaves it.
    [[nodiscard]] bool reads_lines() const
    {
        termios settings{};
        tcgetattr(master_, &settings);
        return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
    }

    [[nodiscard]] const std::string& screen() const { return screen_; }

private:
    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    std::string screen_;
};

class TerminalTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (testing_support::tool_is_windows()) {
            GTEST_SKIP() << "the Windows build's console belongs to cmd";
        }
        folder_.write("bild.bmp", testing_support::encode_bmp(testing_support::test_pattern(2, 2)));
    }

    // Starts the run, names the picture and waits for the key-wait prompt.
    void reach_key_wait(Terminal& terminal)
    {
        ASSERT_TRUE(terminal.shows("Quelldatei: "));
        terminal.type("bild.bmp\r");
        ASSERT_TRUE(terminal.shows("fertig"));
        ASSERT_TRUE(terminal.shows("Taste . . . "));
    }

    testing_support::ToolFolder folder_;
};

TEST_F(TerminalTest, PaintsTheWindowAndWaitsForOneKeyWithoutEnter)
{
    Terminal terminal(folder_);
    reach_key_wait(terminal);
    EXPECT_EQ(terminal.screen().rfind("\x1b[1;37;44m\x1b[2J\x1b[H", 0), 0U)
        << "the colour comes first";
    EXPECT_FALSE(terminal.ended(300ms)) << "ended without a key";
    EXPECT_FALSE(terminal.reads_lines()) << "a key is read without Enter";

    terminal.type("x");
    const auto status = terminal.ended(5s);
    ASSERT_TRUE(status.has_value()) << "a key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(terminal.reads_lines()) << "terminal settings not restored";
}

TEST_F(TerminalTest, InterruptDuringTheKeyWaitRestoresTheTerminal)
{
    Terminal terminal(folder_);
    reach_key_wait(terminal);
    EXPECT_FALSE(terminal.reads_lines());

    terminal.type("\x03");  // Ctrl-C
    const auto status = terminal.ended(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
    EXPECT_TRUE(terminal.reads_lines()) << "terminal settings not restored";
}

}  // namespace
