// The files that tests/png/make_pngs.py writes for a test suite, in a folder of their own.
#pragma once

#include "tool_runner.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace testing_support {

// Runs make_pngs.py with `options` before the folder; nothing when one of `tools` is not
// installed, or when the script fails.
inline std::unique_ptr<ToolFolder> made_files(const std::string& options, std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) {
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
            return nullptr;
        }
    }
    auto folder = std::make_unique<ToolFolder>();
    const std::string command = "python3 '" BMP2S65_SOURCE_DIR "/tests/png/make_pngs.py' " + options + " '" +
                                folder->work().string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? std::move(folder) : nullptr;
}

}  // namespace testing_support
