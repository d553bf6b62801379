#include "platform/platform.h"

#include <cstdlib>
#include <iostream>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

// The command interpreter colours the whole window and owns the key-wait prompt.
void paint_console()
{
    std::cout.flush();
    static_cast<void>(std::system("color 1f"));
}

void wait_for_key()
{
    std::cout.flush();
    static_cast<void>(std::system("pause"));
}

// Windows has no signal for a closed pipe: the write fails on its own.
void survive_closed_console() {}

Creation create_new_file(const std::filesystem::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Creation::Exists
                                                                           : Creation::Failed;
    }
    CloseHandle(file);
    return Creation::Created;
}

}  // namespace platform
