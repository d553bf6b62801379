#include "platform/platform.h"

#include <cstdlib>
#include <iostream>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {
namespace {

// The console's input a line at a time, as UTF-16 units for read_word. A read of no characters
// (what Ctrl-C gives before the process ends) is the end of the input.
class ConsoleUnits {
public:
    explicit ConsoleUnits(HANDLE console) : console_(console) {}

    int peek()
    {
        if (at_ == size_ && !ended_) {
            DWORD got = 0;
            ended_ = !ReadConsoleW(console_, line_, kLine, &got, nullptr) || got == 0;
            size_ = ended_ ? 0 : got;
            at_ = 0;
        }
        return at_ < size_ ? static_cast<int>(line_[at_]) : -1;
    }

    void advance() { ++at_; }

private:
    static constexpr DWORD kLine = 512;  // a longer line arrives in several reads

    HANDLE console_;
    wchar_t line_[kLine] = {};
    DWORD size_ = 0;
    DWORD at_ = 0;
    bool ended_ = false;
};

std::filesystem::path from_utf8(std::string_view bytes)
{
    return std::u8string(bytes.begin(), bytes.end());
}

std::filesystem::path from_ansi(std::string_view bytes)
{
    const int size = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), size);
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

TypedName read_console_name(HANDLE console)
{
    static ConsoleUnits input(console);
    TypedWord<char16_t> word;
    TypedName name{read_word(input, word, std::optional(u'\x1A')), {}};
    if (name.read == NameRead::Name) {
        const std::u16string_view units = word.units();
        name.path = std::wstring(units.begin(), units.end());
    }
    return name;
}

TypedName read_piped_name()
{
    static StreamUnits input = [] {
        StreamUnits bytes(*std::cin.rdbuf());
        bytes.skip_byte_order_mark();
        return bytes;
    }();
    TypedWord<char> word;
    TypedName name{read_word(input, word), {}};
    if (name.read == NameRead::Name) {
        name.path = word.is_utf8() ? from_utf8(word.units()) : from_ansi(word.units());
    }
    return name;
}

}  // namespace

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

TypedName read_name()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(input, &mode) ? read_console_name(input) : read_piped_name();
}

void show(Channel channel, std::string_view utf8)
{
    std::ostream& stream = channel == Channel::Output ? std::cout : std::cerr;
    stream.flush();
    const HANDLE handle = GetStdHandle(channel == Channel::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (utf8.empty() || !GetConsoleMode(handle, &mode)) {
        stream << utf8 << std::flush;
        return;
    }
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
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
