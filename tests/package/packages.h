// What the tests of the ZIP, the Debian package and the install share: the folders the
// environment names, a command's lines, the time every entry of a package carries, and a package
// built from this source in a build folder of the test's own.
#pragma once

#include "tool_runner.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The folder an environment variable names; nothing when it is unset or empty.
std::optional<std::filesystem::path> folder_from(const char* variable);

// The lines of a command's output.
std::vector<std::string> lines_of(const std::string& text);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A manual page rendered by man with its warnings on, as a terminal of width columns shows it.
ToolRun manual(const ToolFolder& folder, const std::filesystem::path& page, int width = 80);

// The time of every entry of a package: SOURCE_DATE_EPOCH when set, else the last commit's.
std::time_t package_time(const ToolFolder& folder);

// The time in UTC, formatted for strftime.
std::string utc(std::time_t time, const char* format);

// The C++ compile commands a build folder's compile_commands.json holds, each split at its spaces.
std::vector<std::vector<std::string>> compile_commands(const std::filesystem::path& build);

// Checks that every compile command of the build holds each of the flags and none of the
// flags that would undo them, and that there are commands for the sources named.
void expect_compiled_with(const std::filesystem::path& build, const std::vector<std::string>& flags,
                          const std::vector<std::string>& sources);

// How a build's surroundings differ from the usual: a umask that leaves new files writable for the
// group, a time zone 14 hours ahead of UTC, and no file utility (a `file` first on PATH that fails,
// as a machine without the package gives CPack none).
enum class Surroundings { Usual, Changed };

// Configures the preset in folder/build, builds it and packs it into folder/build/pakete: the
// bytes of the package file there, or nothing when a step failed, with the step's output added
// to the test's failure.
std::optional<std::string> packed(const ToolFolder& folder, const std::string& preset, const std::string& build,
                                  const std::string& package, Surroundings surroundings);

}  // namespace testing_support
