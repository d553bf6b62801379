// Runs the real bmp2s65 or s65vorschau binary in a fresh temporary folder, fed from a file on
// standard input. BMP2S65_TOOL and S65VORSCHAU_TOOL, when set, name other commands to run
// instead (such as "wine bmp2s65.exe").
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

struct ToolRun {
    bool finished = false;  // false when the run had to be killed at its time limit
    int status = -1;
    // Standard output and standard error, with CR LF read as LF for the Windows build.
    std::string console;
    std::string errors;
};

// The whole of a file, empty when there is none.
std::string file_bytes(const std::filesystem::path& path);

// The commands that run the tool and the preview, split at spaces.
std::vector<std::string> tool_command();
std::vector<std::string> preview_command();

struct RunOptions {
    std::chrono::milliseconds limit = std::chrono::seconds(30);  // killed with SIGKILL after it
    std::vector<std::string> command = tool_command();
    std::vector<std::string> arguments;  // after the command
    std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
    bool fileSizeSignalIgnored = false;           // SIGXFSZ ignored: the write fails instead
    bool consoleClosed = false;                   // standard output a pipe nobody reads
    std::vector<int> ignoredSignals;              // as nohup or a shell's background job leaves them
    bool randomFixed = false;  // fixed_random_library() preloaded: reaches a dynamically linked program
    std::optional<std::chrono::microseconds> stopAfter;  // then sent stopSignal
    int stopSignal = SIGTERM;
    // Called with the child's process ID once it runs; the run's time limit starts after it.
    std::function<void(pid_t)> whileRunning;
};

// The commands of the native build, whatever BMP2S65_TOOL and S65VORSCHAU_TOOL say.
std::vector<std::string> native_command();
std::vector<std::string> native_preview_command();

// True when the command runs the Windows build.
bool tool_is_windows();

// The temporary name of S65.h that a run with RunOptions::randomFixed draws.
inline const std::string kFixedTemporaryName = "S65.h.a5a5a5a5.tmp";

class ToolFolder {
public:
    ToolFolder();
    ~ToolFolder();
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    // The working directory of the runs.
    [[nodiscard]] const std::filesystem::path& work() const { return work_; }

    void write(const std::string& name, const std::string& bytes) const;
    [[nodiscard]] std::string read(const std::string& name) const;

    // Safe to call from several threads at once: each run has files of its own.
    ToolRun run(const std::string& input, RunOptions options = {}) const;

    // The names in the working directory, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::filesystem::path root_;
    std::filesystem::path work_;
};

}  // namespace testing_support
