/*
 * Holds the watcher in one function-local static, which watch_file_steps replaces and announce
 * consults.
 */
#include "platform/file_steps.h"

#include <utility>

namespace platform {
namespace {

FileStepWatcher& watcher()
{
    static FileStepWatcher watching;
    return watching;
}

}  // namespace

void watch_file_steps(FileStepWatcher watching)
{
    watcher() = std::move(watching);
}

int announce(FileStep step, const std::filesystem::path& name)
{
    const FileStepWatcher& watching = watcher();
    // Calling an empty std::function would throw, hence the test first.
    return watching ? watching(step, name) : 0;
}

}  // namespace platform
