/*
 * Prepares temporary folders and runs commands in them, turning each run into an exit status and
 * two texts. A folder has an outer directory for the runs' stream files and an inner one where the
 * command works, so the stream files never appear among the names a test lists. A run writes its
 * input to a file, forks, sets up streams, limits and signals in the child, and polls in the
 * parent until the child ends or the time limit passes. The command comes from an environment
 * variable or, without one, from a path fixed at build time.
 */
#include "tool_runner.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

std::string without_carriage_returns(std::string text)
{
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Only the CR directly before an LF goes: "a\r\r\nb" becomes "a\r\nb", and a lone CR stays
        // for the test to see.
        if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
            out.push_back(text[k]);
        }
    }
    return out;
}

// Splits at white space without regard to quotes, so a path with a space in it becomes two words.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> split;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        split.push_back(word);
    }
    return split;
}

bool is_windows(const std::vector<std::string>& command)
{
    // The last word decides, since a launcher may come first, as in "wine bmp2s65.exe". The
    // command must have at least one word.
    return command.back().ends_with(".exe");
}

std::vector<std::string> configured_or(const char* variable, std::vector<std::string> native)
{
    const char* configured = std::getenv(variable);
    // A variable that is set but empty counts as not set.
    return configured != nullptr && *configured != '\0' ? words(configured) : native;
}

}  // namespace

std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> tool_command()
{
    return configured_or("BMP2S65_TOOL", native_command());
}

std::vector<std::string> preview_command()
{
    return configured_or("S65VORSCHAU_TOOL", native_preview_command());
}

std::vector<std::string> native_command()
{
    return {BMP2S65_BINARY};
}

std::vector<std::string> native_preview_command()
{
    return {S65VORSCHAU_BINARY};
}

bool tool_is_windows()
{
    return is_windows(tool_command());
}

ToolFolder::ToolFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bmp2s65-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, hence the writable string.
    root_ = mkdtemp(pattern.data());
    work_ = root_ / "work";
    std::filesystem::create_directory(work_);
}

ToolFolder::~ToolFolder()
{
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

void ToolFolder::write(const std::string& name, const std::string& bytes) const
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a run can read it.
    std::ofstream(work_ / name, std::ios::binary) << bytes;
}

std::string ToolFolder::read(const std::string& name) const
{
    return file_bytes(work_ / name);
}

ToolRun ToolFolder::run(const std::string& input, RunOptions options) const
{
    // One counter for all folders and threads; the atomic increment gives each run its own number
    // and so its own three files.
    static std::atomic<int> runs = 0;
    const auto files = root_ / ("run-" + std::to_string(++runs));
    const auto in = files.string() + ".stdin";
    const auto out = files.string() + ".stdout";
    const auto err = files.string() + ".stderr";
    std::ofstream(in, std::ios::binary) << input;

    std::vector<char*> argv;
    // `options` is this call's own copy, so data() gives writable words that stay in place until
    // the exec.
    for (std::string& word : options.command) {
        argv.push_back(word.data());
    }
    for (std::string& word : options.arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The child's environment, made before the fork: after it only calls safe in a child of
    // several threads.
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // An inherited LD_PRELOAD is left out, so that the entry added below is the only one.
        if (!(options.randomFixed && std::string_view(*variable).starts_with("LD_PRELOAD="))) {
            environment.emplace_back(*variable);
        }
    }
    if (options.randomFixed) {
        environment.emplace_back(std::string("LD_PRELOAD=") + FIXED_RANDOM_LIBRARY);
    }
    // Pointers are taken only now that `environment` is complete, as further growth could move its
    // strings.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    int closedPipe[2] = {-1, -1};
    if (options.consoleClosed && pipe(closedPipe) == 0) {
        // With the reading end closed before the fork, the child does not inherit it, and its
        // writes to standard output find no reader.
        close(closedPipe[0]);
    }
    const pid_t child = fork();
    if (child == 0) {
        const auto redirect = [](const std::string& path, int flags, int fd) {
            const int opened = open(path.c_str(), flags, 0644);
            dup2(opened, fd);
            close(opened);
        };
        redirect(in, O_RDONLY, STDIN_FILENO);
        if (options.consoleClosed) {
            dup2(closedPipe[1], STDOUT_FILENO);
            close(closedPipe[1]);
        } else {
            redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        }
        redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        if (options.fileSizeLimit) {
            // Soft and hard limit alike. The limit holds for every file the child writes, its
            // redirected output included.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Ignored signals would pass through the exec, so the disposition is set either way. By
        // default, exceeding the size limit ends the child with this signal.
        signal(SIGXFSZ, options.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        // As a terminal gives them, also when the tests run in the background.
        for (const int ending : {SIGALRM, SIGHUP, SIGINT, SIGIO, SIGPROF, SIGQUIT, SIGTERM, SIGVTALRM, SIGXCPU,
                                 SIGUSR1, SIGUSR2}) {
            signal(ending, SIG_DFL);
        }
        // Comes after the resets above, so that a signal named in the options stays ignored.
        for (const int ignored : options.ignoredSignals) {
            signal(ignored, SIG_IGN);
        }
        const rlimit noCore{0, 0};  // SIGQUIT leaves no core file in the folder
        setrlimit(RLIMIT_CORE, &noCore);
        if (chdir(work_.c_str()) == 0) {
            execvpe(argv[0], argv.data(), envp.data());
        }
        // Reached only when chdir or exec fails; the run then counts as finished with status 127,
        // as in a shell. _exit skips the exit handlers and stream buffers copied from the test
        // process.
        _exit(127);
    }
    if (options.consoleClosed) {
        close(closedPipe[1]);
    }

    // The child is not yet collected here, so its ID remains valid even if it has already ended.
    // The clock starts only after this returns.
    if (options.whileRunning) {
        options.whileRunning(child);
    }
    ToolRun result;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + options.limit;
    const auto stopAt = started + options.stopAfter.value_or(std::chrono::microseconds(0));
    // Without stopAfter this starts as true, so the placeholder value of stopAt is never acted on.
    bool stopped = !options.stopAfter;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            // Returns the defaults: not finished, status -1, and both texts empty even if the
            // child wrote something.
            return result;
        }
        if (!stopped && now >= stopAt) {
            kill(child, options.stopSignal);
            stopped = true;
        }
        const std::chrono::steady_clock::duration poll = std::chrono::milliseconds(2);
        // Wakes early for the stop signal: with stopAfter at 500 microseconds, the first sleep
        // lasts at most that long instead of 2 ms.
        std::this_thread::sleep_for(stopped ? poll : std::min(poll, stopAt - now));
    }
    result.finished = true;
    // A death by signal reads as a shell reports it: SIGTERM, 15, gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // With consoleClosed no output file was made, so this text is empty.
    result.console = file_bytes(out);
    result.errors = file_bytes(err);
    if (is_windows(options.command)) {
        result.console = without_carriage_returns(result.console);
        result.errors = without_carriage_returns(result.errors);
    }
    return result;
}

std::vector<std::string> ToolFolder::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
