#include "app/run.h"

#include "app/conversion.h"
#include "platform/platform.h"
#include "platform/replaced_file.h"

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

// Prompt-loop refusals stand on the prompt's line, 24 spaces in.
constexpr std::string_view kIndent = "                        ";
constexpr std::string_view kMissing = "!! Datei nicht vorhanden !!";

enum class NameRead { Name, TooLong, NoSuchName, EndOfInput };

// Reads one whitespace-delimited word into file. A longer word than the buffer holds is read to
// its end and dropped whole. No file name holds a NUL byte: a word with one names no file.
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
    bool nul = false;
    for (; c != eof && !std::isspace(c); c = buf.snextc()) {
        if (length < kMaxNameLength) {
            file[length] = static_cast<char>(c);
        }
        ++length;
        nul = nul || c == '\0';
    }
    if (length > kMaxNameLength) {
        return NameRead::TooLong;
    }
    file[length] = '\0';
    return nul ? NameRead::NoSuchName : NameRead::Name;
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

enum class Outcome { Written, PixelsMissing, CannotWrite, HeaderTooShort, TooLarge };

// Converts fin into a new S65.h that replaces the old one only once it is complete. Every
// outcome but Written and PixelsMissing leaves the old S65.h (or its absence) as it was.
Outcome convert_into_target(std::ifstream& fin, Stores& stores)
{
    // Checked before the first byte of the source is read.
    platform::ReplacedFile fout(kTarget);
    if (!fout.is_open()) {
        return Outcome::CannotWrite;
    }
    const bitmap::ReadResult read = convert(fin, fout.stream(), std::cout, stores);
    fin.close();
    switch (read) {
    case bitmap::ReadResult::TooShort:
        return Outcome::HeaderTooShort;
    case bitmap::ReadResult::TooLarge:
        return Outcome::TooLarge;
    case bitmap::ReadResult::Read:
    case bitmap::ReadResult::PixelsMissing:
        break;
    }
    if (!fout.commit()) {
        return Outcome::CannotWrite;
    }
    return read == bitmap::ReadResult::Read ? Outcome::Written : Outcome::PixelsMissing;
}

// The line that ends the run: "fertig " or what went wrong.
std::string_view closing_line(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Written:
        break;
    case Outcome::PixelsMissing:
        return "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!";
    case Outcome::CannotWrite:
        return "!! Zieldatei S65.h kann nicht geschrieben werden !!";
    case Outcome::HeaderTooShort:
        return "!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!";
    case Outcome::TooLarge:
        return "!! Bild zu gross: hoechstens 38720 Pixel !!";
    }
    return "fertig ";
}

}  // namespace

int run()
{
    auto stores = std::make_unique_for_overwrite<Stores>();
    platform::survive_closed_console();
    platform::paint_console();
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
        if (read == NameRead::NoSuchName) {
            std::cout << kIndent << kMissing;
            continue;
        }
        if (read == NameRead::TooLong) {
            std::cout << kIndent << "!! Dateiname zu lang: hoechstens 39 Zeichen !!";
            continue;
        }
        fin = std::ifstream(file.data(), std::ios::binary);
        if (!fin || is_directory(file.data())) {
            std::cout << kIndent << kMissing;
            continue;
        }
        if (names_target(file.data())) {
            std::cout << kIndent << "!! Quelldatei darf nicht die Zieldatei S65.h sein !!";
            continue;
        }
        break;
    }

    std::cout << "\n" << "Zieldatei: S65.h\n\n";
    const Outcome outcome = convert_into_target(fin, *stores);
    // Every ending but success takes the place of "fertig": a line end, the message, two more.
    std::cout << '\n' << closing_line(outcome) << "\n\n";
    platform::wait_for_key();
    return outcome == Outcome::Written ? 0 : 1;
}

}  // namespace app
