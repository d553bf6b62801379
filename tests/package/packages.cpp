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
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

ToolRun manual(const ToolFolder& folder, const std::filesystem::path& page)
{
    return folder.run("", {.command = {"env", "MANWIDTH=80", "LANG=C.UTF-8", "man"},
                           .arguments = {"--warnings", "-l", page.string()}});
}

std::time_t package_time(const ToolFolder& folder)
{
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    std::string epoch = fixed != nullptr ? fixed : "";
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
    const std::vector<std::string> changed = {"env", "TZ=KIR-14", "sh", "-c", "umask 0002 && exec \"$0\" \"$@\""};
    for (const auto& step : steps) {
        std::vector<std::string> command = surroundings == Surroundings::Changed ? changed : std::vector<std::string>{};
        command.insert(command.end(), step.begin(), step.end());
        const ToolRun run = folder.run("", {.limit = std::chrono::minutes(4), .command = command});
        if (run.status != 0) {
            ADD_FAILURE() << step[0] << " " << step[1] << " for " << build << ":\n" << run.console << run.errors;
            return std::nullopt;
        }
    }
    return file_bytes(folder.work() / build / "pakete" / package);
}

}  // namespace testing_support
