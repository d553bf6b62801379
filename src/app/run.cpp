#include "app/run.h"

#include "app/conversion.h"
#include "platform/platform.h"
#include "platform/replaced_file.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>

namespace app {
namespace {

constexpr const char* kTarget = "S65.h";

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

// A stream on a directory opens on POSIX; it never counts as a source here.
bool names_directory(const std::filesystem::path& name)
{
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

// Opens fin on the typed name; false when it names no file to read (a NUL in it, a missing or
// unreadable file, a directory).
bool open_source(const platform::TypedName& file, std::ifstream& fin)
{
    if (file.read != platform::NameRead::Name) {
        return false;
    }
    fin = std::ifstream(file.path, std::ios::binary);
    return fin && !names_directory(file.path);
}

// Writing the target from the target itself would read the table being replaced.
bool names_target(const std::filesystem::path& name)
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

    std::ifstream fin;
    for (;;) {
        std::cout << "\n\nQuelldatei: " << std::flush;
        const platform::TypedName file = platform::read_name();
        if (file.read == platform::NameRead::EndOfInput) {
            std::cout << "\n!! Keine Quelldatei angegeben !!\n" << std::flush;
            return 1;
        }
        if (file.read == platform::NameRead::TooLong) {
            std::cout << kIndent << "!! Dateiname zu lang: hoechstens 39 Zeichen !!";
            continue;
        }
        if (!open_source(file, fin)) {
            std::cout << kIndent << kMissing;
            continue;
        }
        if (names_target(file.path)) {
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
