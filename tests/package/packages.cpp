/*
 * Runs man, git, cmake and cpack through a ToolFolder and turns what they leave, on the console or
 * on disk, into values the package tests can compare. packed takes a preset through configuring,
 * building and packing inside that folder and hands back the bytes of the package.
 * compile_commands cuts a build folder's compile_commands.json into words, and
 * expect_compiled_with looks for flags among them, so the build must have been configured before
 * either is called. No state is kept in memory between calls; the build folder on disk is what
 * they share.
 */
#include "packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace testing_support {

std::optional<std::filesystem::path> folder_from(const char* variable)
{
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code missing;
    // The overload with an error code gives an end iterator for a folder that cannot be opened, so
    // a missing folder yields an empty list and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order; sorting lets callers compare the list with a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun manual(const ToolFolder& folder, const std::filesystem::path& page, int width)
{
    return folder.run("", {.command = {"env", "MANWIDTH=" + std::to_string(width), "LANG=C.UTF-8", "man"},
                           .arguments = {"--warnings", "-l", page.string()}});
}

std::vector<std::vector<std::string>> compile_commands(const std::filesystem::path& build)
{
    // compile_commands.json as CMake writes it: one "command": "..." line for each source; the
    // C++ compiler's end in "-c" and the source.
    const std::string key = "  \"command\": \"";
    std::vector<std::vector<std::string>> commands;
    for (const std::string& line : lines_of(file_bytes(build / "compile_commands.json"))) {
        if (!line.starts_with(key) || !line.ends_with("\",")) {
            continue;
        }
        // Drops the 14 characters of the key and the closing quote and comma: a line holding "c++
        // -c a.cpp" gives the words c++, -c and a.cpp. Quoting inside the command is not undone,
        // so an argument with a space falls apart.
        std::istringstream words(line.substr(key.size(), line.size() - key.size() - 2));
        std::vector<std::string> command;
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
        if (std::find(command.begin(), command.end(), "-c") != command.end()) {
            commands.push_back(command);
        }
    }
    return commands;
}

void expect_compiled_with(const std::filesystem::path& build, const std::vector<std::string>& flags,
                          const std::vector<std::string>& sources)
{
    SCOPED_TRACE(build.string());
    const auto commands = compile_commands(build);
    // Without this check a build with no commands would pass, since the loops over flags below
    // would have nothing to look at.
    for (const std::string& source : sources) {
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [&source](const auto& command) { return command.back().ends_with(source); }))
            << "no compile command for " << source;
    }
    const std::vector<std::string> undoing = {"-fno-stack-protector", "-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=0",
                                              "-O0", "-fno-PIE", "-Wno-format", "-Wno-error=format-security"};
    for (const auto& command : commands) {
        for (const std::string& flag : flags) {
            EXPECT_TRUE(std::find(command.begin(), command.end(), flag) != command.end())
                << command.back() << " is compiled without " << flag;
        }
        for (const std::string& flag : undoing) {
            EXPECT_TRUE(std::find(command.begin(), command.end(), flag) == command.end())
                << command.back() << " is compiled with " << flag;
        }
    }
}

std::time_t package_time(const ToolFolder& folder)
{
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    std::string epoch = fixed != nullptr ? fixed : "";
    // Unset and empty count alike. The %ct of git is the commit's time in seconds since 1970;
    // stoll stops at the line end after it, and throws when no number comes first.
    if (epoch.empty()) {
        epoch = folder.run("", {.command = {"git", "-C", BMP2S65_SOURCE_DIR, "log", "-1", "--format=%ct"}}).console;
    }
    return static_cast<std::time_t>(std::stoll(epoch));
}

std::string utc(std::time_t time, const char* format)
{
    std::tm fields{};
    gmtime_r(&time, &fields);
    char text[64];
    std::strftime(text, sizeof text, format, &fields);
    return text;
}

std::optional<std::string> packed(const ToolFolder& folder, const std::string& preset, const std::string& build,
                                  const std::string& package, Surroundings surroundings)
{
    const std::string path = (folder.work() / build).string();
    const std::vector<std::vector<std::string>> steps = {
        {"cmake", "-S", BMP2S65_SOURCE_DIR, "--preset", preset, "-B", path},
        {"cmake", "--build", path},
        {"cpack", "--config", path + "/CPackConfig.cmake", "-B", path + "/pakete"},
    };
    const std::filesystem::path withoutFile = folder.work() / "ohne-file";
    std::filesystem::create_directories(withoutFile);
    folder.write("ohne-file/file", "#!/bin/sh\necho \"file: not installed\" >&2\nexit 127\n");
    std::filesystem::permissions(withoutFile / "file", std::filesystem::perms::owner_all);
    const std::string search = "PATH=" + withoutFile.string() + ":" + std::getenv("PATH");
    // The sh -c takes the step's first word as $0 and the others as $@, so the umask is set in the
    // shell and exec passes it on to the tool. POSIX counts zones westwards, hence -14 for 14
    // hours ahead.
    const std::vector<std::string> changed = {"env", "TZ=KIR-14", search, "sh", "-c", "umask 0002 && exec \"$0\" \"$@\""};
    for (const auto& step : steps) {
        std::vector<std::string> command = surroundings == Surroundings::Changed ? changed : std::vector<std::string>{};
        command.insert(command.end(), step.begin(), step.end());
        const ToolRun run = folder.run("", {.limit = std::chrono::minutes(4), .command = command});
        // Each later step works on what the earlier ones left in the build folder, so the first
        // failure ends the run.
        if (run.status != 0) {
            ADD_FAILURE() << step[0] << " " << step[1] << " for " << build << ":\n" << run.console << run.errors;
            return std::nullopt;
        }
    }
    return file_bytes(folder.work() / build / "pakete" / package);
}

}  // namespace testing_support
