#include "tool_runner.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string without_carriage_returns(std::string text)
{
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) {
            out.push_back(text[k]);
        }
    }
    return out;
}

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
    return command.back().ends_with(".exe");
}

}  // namespace

std::vector<std::string> tool_command()
{
    const char* configured = std::getenv("BMP2S65_TOOL");
    return configured != nullptr && *configured != '\0' ? words(configured) : native_command();
}

std::vector<std::string> native_command()
{
    return {BMP2S65_BINARY};
}

bool tool_is_windows()
{
    return is_windows(tool_command());
}

ToolFolder::ToolFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "bmp2s65-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    work_ = root_ / "work";
    std::filesystem::create_directory(work_);
}

ToolFolder::~ToolFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void ToolFolder::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(work_ / name, std::ios::binary) << bytes;
}

std::string ToolFolder::read(const std::string& name) const
{
    return slurp(work_ / name);
}

ToolRun ToolFolder::run(const std::string& input, std::chrono::milliseconds limit,
                        std::vector<std::string> command) const
{
    const auto in = root_ / "stdin";
    const auto out = root_ / "stdout";
    const auto err = root_ / "stderr";
    std::ofstream(in, std::ios::binary) << input;

    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const auto redirect = [](const std::filesystem::path& path, int flags, int fd) {
            const int opened = open(path.c_str(), flags, 0644);
            dup2(opened, fd);
            close(opened);
        };
        redirect(in, O_RDONLY, STDIN_FILENO);
        redirect(out, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        redirect(err, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        if (chdir(work_.c_str()) == 0) {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }

    ToolRun result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.finished = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.console = slurp(out);
    if (is_windows(command)) {
        result.console = without_carriage_returns(result.console);
    }
    result.errors = slurp(err);
    return result;
}

}  // namespace testing_support
