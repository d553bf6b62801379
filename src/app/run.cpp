#include "app/run.h"

#include "conversion/conversion.h"
#include "messages/conversion_texts.h"
#include "platform/platform.h"
#include "platform/replaced_file.h"
#include "platform/source_file.h"
#include "version/version.h"

#include <array>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {
namespace {

using bitmap::Reading;

constexpr const char* kTarget = "S65.h";

// The banner's lines are 68 characters: four spaces, then a box of 64.
constexpr std::string_view kBoxEdge = "    ****************************************************************";
constexpr std::array<std::string_view, 4> kBannerText = {
    "    *       Bitmapkonvertierung 24bit BGR zu 16bit RGB (5-6-5)     *",
    "    *       passend fuer Siemens X65 Display 176*132px             *",
    "    *                                                              *",
    "    *       Projektteam bmp2s65, Mikrocontrollertechnik, WS 2026   *",
};

// "v1.0" and two spaces before the box's right edge.
std::string version_line()
{
    constexpr std::string_view kEnd = "  *";
    std::string line(kBoxEdge.size() - 1 - version::kVersion.size() - kEnd.size(), ' ');
    line.replace(4, 1, "*");
    line += 'v';
    line += version::kVersion;
    line += kEnd;
    return line;
}

// Prompt-loop refusals stand on the prompt's line, 24 spaces in.
constexpr std::string_view kIndent = "                        ";

// Converts fin into a new S65.h that replaces the old one only once it is complete; nothing when
// S65.h cannot be written. Every reading but Complete and PixelsMissing leaves the old S65.h (or
// its absence) as it was.
std::optional<Reading> convert_into_target(std::ifstream& fin, stores::Stores& stores)
{
    // Checked before the first byte of the source is read.
    platform::ReplacedFile fout(kTarget);
    if (!fout.is_open()) {
        return std::nullopt;
    }
    const bitmap::BitmapRead read = conversion::convert(fin, fout.stream(), stores);
    fin.close();
    std::cout << messages::report(read) << std::flush;
    if (read.pixels_read() && !fout.commit()) {
        return std::nullopt;
    }
    return read.reading;
}

}  // namespace

int run()
{
    auto stores = std::make_unique_for_overwrite<stores::Stores>();
    platform::survive_closed_console();
    platform::paint_console();
    std::cout << kBoxEdge << std::endl;
    for (const std::string_view line : kBannerText) {
        std::cout << line << std::endl;
    }
    std::cout << version_line() << std::endl;
    std::cout << kBoxEdge << std::endl;

    std::ifstream fin;
    for (;;) {
        std::cout << "\n\nQuelldatei: " << std::flush;
        const platform::TypedName file = platform::read_name();
        if (file.read == platform::NameRead::EndOfInput) {
            std::cout << "\n!! Keine Quelldatei angegeben !!\n" << std::flush;
            return 1;
        }
        if (file.read == platform::NameRead::TooLong) {
            std::cout << kIndent << "!! Dateiname zu lang: hoechstens " << platform::kMaxNameCharacters
                      << " Zeichen !!";
            continue;
        }
        const platform::SourceOpen open = file.read == platform::NameRead::Name
                                              ? platform::open_source(file.path, kTarget, fin)
                                              : platform::SourceOpen::Missing;
        if (open == platform::SourceOpen::Missing) {
            std::cout << kIndent << "!! Datei nicht vorhanden !!";
            continue;
        }
        if (open == platform::SourceOpen::IsTarget) {
            std::cout << kIndent << "!! Quelldatei darf nicht die Zieldatei " << kTarget << " sein !!";
            continue;
        }
        break;
    }

    std::cout << "\n" << "Zieldatei: " << kTarget << "\n\n";
    const std::optional<Reading> reading = convert_into_target(fin, *stores);
    // Every ending but success takes the place of "fertig": a line end, the message, two more.
    std::cout << '\n'
              << (reading ? messages::closing_line(*reading) : "!! Zieldatei S65.h kann nicht geschrieben werden !!")
              << "\n\n";
    platform::wait_for_key();
    return reading == Reading::Complete ? 0 : 1;
}

}  // namespace app
