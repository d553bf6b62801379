// Runs a command under a pseudo-terminal, as a person at a console would: the screen is what the
// command wrote, keys are typed into it.
#pragma once

#include "tool_runner.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct TerminalOptions {
    std::vector<std::string> command = tool_command();
    // The child's side raw, as wine's console needs it; a shell's line mode otherwise.
    bool raw = false;
    std::vector<std::pair<std::string, std::string>> environment;  // set in the child
    std::vector<int> ignored;  // signals the child ignores, as nohup or a shell's background job leaves them
};

class Terminal {
public:
    Terminal(const ToolFolder& folder, TerminalOptions options = {});
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads the screen until it shows `text`; false when it does not within the limit.
    bool shows(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The same, with the screen's escape sequences taken out: wine's console puts cursor
    // sequences between the characters of a text.
    bool shows_plain(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));

    void type(std::string_view keys) const;

    // The raw wait status once the program has ended within the limit, with the whole screen read.
    std::optional<int> ended(std::chrono::milliseconds limit);

    // Whether the terminal reads lines with echo, as a shell leaves it.
    [[nodiscard]] bool reads_lines() const;

    [[nodiscard]] const std::string& screen() const { return screen_; }

private:
    // Takes what the program wrote within `wait`; false when it wrote nothing.
    bool read_screen(std::chrono::milliseconds wait);

    int master_ = -1;
    int child_ = -1;
    bool exited_ = false;
    std::string screen_;
};

}  // namespace testing_support
