// The console behaviour on a POSIX terminal: the real binary under a pseudo-terminal.
#include "bmp_builder.h"
#include "terminal.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using testing_support::Terminal;

// Each test gets a folder of its own holding a 2 by 2 picture, bild.bmp, and starts the tool there
// by making a Terminal on it.
class TerminalTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no Terminal is started for a
        // Windows build.
        if (testing_support::tool_is_windows()) {
            GTEST_SKIP() << "the Windows build's console belongs to cmd";
        }
        folder_.write("bild.bmp", testing_support::encode_bmp(testing_support::test_pattern(2, 2)));
    }

    // Starts the run, names the picture and waits for the key-wait prompt.
    void reach_key_wait(Terminal& terminal)
    {
        ASSERT_TRUE(terminal.shows("Quelldatei: "));
        // \r is what the Enter key sends on a terminal.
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
    // rfind from position 0 can match only at the very start, so any output ahead of the colour,
    // clear and home sequences fails this.
    EXPECT_EQ(terminal.screen().rfind("\x1b[1;37;44m\x1b[2J\x1b[H", 0), 0U)
        << "the colour comes first";
    // An empty result means the tool was still running after 300 ms, so a passing check takes that
    // long.
    EXPECT_FALSE(terminal.ended(300ms)) << "ended without a key";
    EXPECT_FALSE(terminal.reads_lines()) << "a key is read without Enter";

    terminal.type("x");
    const auto status = terminal.ended(5s);
    ASSERT_TRUE(status.has_value()) << "a key did not end the wait";
    // WEXITSTATUS means something only once WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(terminal.reads_lines()) << "terminal settings not restored";
    const std::string& screen = terminal.screen();
    // The prompt is 12 characters long, so this is all that came after it. An echoed key would
    // make it "x\r\n".
    EXPECT_EQ(screen.substr(screen.rfind("Taste . . . ") + 12), "\r\n") << "the key came back on the screen";
}

TEST_F(TerminalTest, InterruptDuringTheKeyWaitRestoresTheTerminal)
{
    Terminal terminal(folder_);
    reach_key_wait(terminal);
    EXPECT_FALSE(terminal.reads_lines());

    terminal.type("\x03");  // Ctrl-C
    const auto status = terminal.ended(5s);
    ASSERT_TRUE(status.has_value());
    // Death by the signal itself is wanted: an exit with a code of the tool's own would fail here.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT);
    EXPECT_TRUE(terminal.reads_lines()) << "terminal settings not restored";
}

// Ctrl-C and Ctrl-\ during the key wait, where the caller ignores the signal they send: it stays
// ignored, and the wait goes on until a key ends it.
TEST_F(TerminalTest, InterruptThatTheCallerIgnoresStaysIgnoredDuringTheKeyWait)
{
    struct Case {
        const char* key;
        int signal;
    };
    for (const Case& c : {Case{"\x03", SIGINT}, Case{"\x1c", SIGQUIT}}) {
        SCOPED_TRACE(strsignal(c.signal));
        // A new run for each signal, since the key typed below ends it.
        Terminal terminal(folder_, {.ignored = {c.signal}});
        reach_key_wait(terminal);
        terminal.type(c.key);
        EXPECT_FALSE(terminal.ended(300ms)) << "ended by an ignored signal";
        // An ordinary key must still work after the ignored signal, and the exit status is then
        // the usual 0.
        terminal.type("x");
        const auto status = terminal.ended(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_TRUE(terminal.reads_lines()) << "terminal settings not restored";
    }
}

}  // namespace
