// The Windows side of platform::arguments, in a file of its own: CommandLineToArgvW brings in
// shell32, which bmp2s65 must not load (wine's console then waits seconds for a desktop at the
// first key typed).
#include "platform/platform.h"

#include <memory>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

std::string to_utf8(std::wstring_view wide)
{
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    const std::unique_ptr<LPWSTR[], decltype(&LocalFree)> wide(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> utf8;
    for (std::size_t k = 1; wide && k < static_cast<std::size_t>(count); ++k) {
        utf8.push_back(to_utf8(wide[k]));
    }
    return utf8;
}

}  // namespace platform
