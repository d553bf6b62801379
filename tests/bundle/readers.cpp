/*
 * Runs outside programs in a test's folder and turns their output into values. python_output
 * builds on run by adding a script, and python_entries builds on python_output by parsing the
 * lines kListing prints. Names and contents travel in hex, so blanks and line ends inside them
 * cannot upset the split at white space.
 */
#include "readers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bundle_testing {
namespace {

using testing_support::ToolFolder;
using testing_support::ToolRun;

// Each entry a line: its name in hex, its flags, its time, its method and its bytes in hex.
constexpr const char* kListing = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    if bad is not None:
        sys.exit('bad CRC: ' + bad)
    for info in archive.infolist():
        print(info.filename.encode('utf-8').hex(), info.flag_bits,
              '%04d-%02d-%02d %02d:%02d:%02d' % info.date_time, info.compress_type,
              archive.read(info).hex() or '-')
)";

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    // Two digits make a byte, "4b" gives K; a single digit left at the end is dropped.
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

ToolRun run(const ToolFolder& folder, std::string_view program, std::vector<std::string> arguments)
{
    return folder.run("", {.command = {std::string(program)}, .arguments = std::move(arguments)});
}

std::string python_output(const ToolFolder& folder, const std::string& script, std::vector<std::string> arguments)
{
    // With these in front, the caller's first argument is sys.argv[1] in the script.
    arguments.insert(arguments.begin(), {"-c", script});
    // The variable hides the function of the same name, hence the qualified call.
    const ToolRun run = bundle_testing::run(folder, kPython, std::move(arguments));
    // A failure is recorded, but the output so far is still returned and parsed by the caller.
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.console;
}

std::vector<ReadEntry> python_entries(const ToolFolder& folder, const std::string& archive)
{
    std::vector<ReadEntry> entries;
    std::istringstream lines(python_output(folder, kListing, {archive}));
    for (std::string name, date, time, bytes; lines >> name;) {
        ReadEntry entry;
        lines >> entry.flags >> date >> time >> entry.method >> bytes;
        entry.name = from_hex(name);
        entry.time = date + " " + time;
        // The script prints a dash for an empty entry; with nothing there, >> would take the next
        // line's name as the bytes.
        entry.bytes = bytes == "-" ? "" : from_hex(bytes);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace bundle_testing
