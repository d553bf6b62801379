// The independent readers the bundle's tests hold its files against: Info-ZIP's unzip and
// zipinfo, Python's zipfile and codecs, and avra with the ATmega128's m128def.inc.
#pragma once

#include "tool_runner.h"

#include <string>
#include <string_view>
#include <vector>

namespace bundle_testing {

// The programs' paths as configure found them; empty for one it did not find.
inline constexpr std::string_view kAvra = AVRA_PROGRAM;
inline constexpr std::string_view kDeviceFile = AVRA_DEVICE_FILE;  // avra's m128def.inc
inline constexpr std::string_view kUnzip = UNZIP_PROGRAM;
inline constexpr std::string_view kZipinfo = ZIPINFO_PROGRAM;
inline constexpr std::string_view kPython = PYTHON_PROGRAM;
inline constexpr std::string_view kObjcopy = OBJCOPY_PROGRAM;

// Runs the program in the folder; standard output is in `console`.
testing_support::ToolRun run(const testing_support::ToolFolder& folder, std::string_view program,
                             std::vector<std::string> arguments);

// What Python prints for its script, given the arguments after it; a failure fails the test.
std::string python_output(const testing_support::ToolFolder& folder, const std::string& script,
                          std::vector<std::string> arguments = {});

struct ReadEntry {
    std::string name;  // decoded by zipfile, as UTF-8
    unsigned flags = 0;
    std::string time;  // "1980-01-01 00:00:00"
    int method = -1;
    std::string bytes;
};

// The archive's entries in order as Python's zipfile reads them, after its test found every
// entry's CRC right.
std::vector<ReadEntry> python_entries(const testing_support::ToolFolder& folder, const std::string& archive);

}  // namespace bundle_testing
