#include "app/run.h"

#include "app/console.h"
#include "app/conversion.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>

namespace app {
namespace {

constexpr const char* kTarget = "S65.h";
constexpr std::size_t kMaxNameLength = 39;

constexpr std::array<std::string_view, 7> kBanner = {
    "    ****************************************************************",
    "    *       Bitmapkonvertierung 24bit BGR zu 16bit RGB (5-6-5)     *",
    "    *       passend fuer Siemens X65 Display 176*132px             *",
    "    *                                                              *",
    "    *       Projektteam bmp2s65, Mikrocontrollertechnik, WS 2026   *",
    "    *                                                        v1.0  *",
    "    ****************************************************************",
};

constexpr std::string_view kCannotWrite = "!! Zieldatei S65.h kann nicht geschrieben werden !!";

// Prompt-loop refusals stand on the prompt's line, 24 spaces in.
constexpr std::string_view kIndent = "                        ";

enum class NameRead { Name, TooLong, EndOfInput };

// Reads one whitespace-delimited word into file. A longer word than the buffer holds is read to
// its end and dropped whole.
NameRead read_name(std::istream& in, std::array<char, kMaxNameLength + 1>& file)
{
    std::streambuf& buf = *in.rdbuf();
    constexpr int eof = std::char_traits<char>::eof();
    int c = buf.sgetc();
    while (c != eof && std::isspace(c)) {
        c = buf.snextc();
    }
    if (c == eof) {
        return NameRead::EndOfInput;
    }
    std::size_t length = 0;
    for (; c != eof && !std::isspace(c); c = buf.snextc()) {
        if (length < kMaxNameLength) {
            file[length] = static_cast<char>(c);
        }
        ++length;
    }
    if (length > kMaxNameLength) {
        return NameRead::TooLong;
    }
    file[length] = '\0';
    return NameRead::Name;
}

// A stream on a directory opens on POSIX; it never counts as a source here.
bool is_directory(const char* name)
{
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

// Opening the target right after the source would empty the very file being read.
bool names_target(const char* name)
{
    std::error_code error;
    return std::filesystem::equivalent(name, kTarget, error);
}

// Ends the run after the target was named: the message, the key wait and status 1.
int fail(std::string_view message)
{
    std::cout << '\n' << message << "\n\n";
    console::wait_for_key();
    return 1;
}

}  // namespace

int run()
{
    auto stores = std::make_unique_for_overwrite<Stores>();
    console::paint();
    for (const std::string_view line : kBanner) {
        std::cout << line << std::endl;
    }

    std::array<char, kMaxNameLength + 1> file{};
    std::ifstream fin;
    for (;;) {
        std::cout << "\n\nQuelldatei: " << std::flush;
        const NameRead read = read_name(std::cin, file);
        if (read == NameRead::EndOfInput) {
            std::cout << "\n!! Keine Quelldatei angegeben !!\n" << std::flush;
            return 1;
        }
        if (read == NameRead::TooLong) {
            std::cout << kIndent << "!! Dateiname zu lang: hoechstens 39 Zeichen !!";
            continue;
        }
        fin = std::ifstream(file.data(), std::ios::binary);
        if (!fin || is_directory(file.data())) {
            std::cout << kIndent << "!! Datei nicht vorhanden !!";
            continue;
        }
        if (names_target(file.data())) {
            std::cout << kIndent << "!! Quelldatei darf nicht die Zieldatei S65.h sein !!";
            continue;
        }
        break;
    }

    std::cout << "\n" << "Zieldatei: S65.h\n\n";
    // Created or emptied before the source is read; binary, since the table writes its own CR LF.
    std::ofstream fout(kTarget, std::ios::binary | std::ios::trunc);
    if (!fout) {
        return fail(kCannotWrite);
    }

    switch (convert(fin, fout, std::cout, *stores)) {
    case bitmap::ReadResult::TooShort:
        return fail("!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!");
    case bitmap::ReadResult::TooLarge:
        return fail("!! Bild zu gross: hoechstens 38720 Pixel !!");
    case bitmap::ReadResult::Read:
        break;
    }
    // Closed before "fertig", so that a failed final write is reported instead.
    fin.close();
    fout.close();
    if (!fout) {
        return fail(kCannotWrite);
    }
    std::cout << "\nfertig \n\n";
    console::wait_for_key();
    return 0;
}

}  // namespace app
