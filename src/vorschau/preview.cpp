/*
 * Turns the command line into one call, then answers it with help, the version, a usage error or a
 * picture made from a table. Parsing touches no file, so those first three answers end before
 * anything is opened. For a picture, the table is opened first, then the target, then the
 * conversion writes into the target's stream, and only a commit at the end completes it.
 */
#include "vorschau/preview.h"

#include "conversion/conversion.h"
#include "messages/preview_texts.h"
#include "platform/replaced_file.h"
#include "platform/source_file.h"
#include "version/version.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace vorschau {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Aufruf: s65vorschau [TABELLE [BILD]]\n"
    "\n"
    "Macht aus der Displaytabelle TABELLE, wie bmp2s65 sie schreibt, das Bild BILD:\n"
    "eine 24-Bit-Bitmap mit den Farben, die das Display zeigt.\n"
    "\n"
    "  TABELLE      Vorgabe: S65.h\n"
    "  BILD         Vorgabe: TABELLE mit der Endung .vorschau.bmp\n"
    "               (S65.h gibt S65.vorschau.bmp); ein genanntes BILD wird ersetzt\n"
    "  -h, --help   diese Hilfe (auch /?)\n"
    "  --version    die Version\n";

constexpr const char* kDefaultTable = "S65.h";

// Names come and go as UTF-8 text (bytes as they are on POSIX), so that no name is lost on
// its way to the file system or the console.
fs::path path_of(std::string_view name)
{
    // A path built from char8_t text is read as UTF-8 on every platform; plain char would be taken
    // in the native narrow encoding on Windows.
    return std::u8string(name.begin(), name.end());
}

struct Call {
    enum class Kind { Preview, Help, Version, Wrong } kind = Kind::Preview;
    std::string table = kDefaultTable;
    // Stays empty in a call made by only(); parse() fills it for a Preview.
    std::string picture;
    std::string wrong;  // what was wrong with a Wrong call, in words
};

Call only(Call::Kind kind, std::string wrong = {})
{
    Call call;
    call.kind = kind;
    call.wrong = std::move(wrong);
    return call;
}

// The first argument that settles the call wins: "--help -x" gives the help, "-x --help" an
// unknown option.
Call parse(std::span<const std::string> arguments)
{
    Call call;
    // Views into the caller's strings, copied into the call before returning.
    std::vector<std::string_view> names;
    bool options = true;
    for (const std::string& argument : arguments) {
        // Only the first "--" is dropped; after it even "-h" or a second "--" counts as a name.
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help" || argument == "/?")) {
            return only(Call::Kind::Help);
        } else if (options && argument == "--version") {
            // The size test lets a lone "-" through as a name.
            return only(Call::Kind::Version);
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return only(Call::Kind::Wrong, "Unbekannte Option: " + argument);
        } else if (names.size() == 2) {
            return only(Call::Kind::Wrong, "Zu viele Namen: " + argument);
        } else {
            names.push_back(argument);
        }
    }
    if (!names.empty()) {
        call.table = names[0];
    }
    // Needs call.table already set, since the default name derives from it: "a.h" alone gives
    // "a.vorschau.bmp".
    call.picture = names.size() == 2 ? std::string(names[1]) : messages::preview_name(call.table);
    return call;
}

int write_preview(const Call& call, std::ostream& out)
{
    const fs::path tablePath = path_of(call.table);
    const fs::path picturePath = path_of(call.picture);
    std::ifstream in;
    switch (platform::open_source(tablePath, picturePath, in)) {
    case platform::SourceOpen::Opened:
        break;
    case platform::SourceOpen::Missing:
        out << "!! Tabelle nicht vorhanden: " << call.table << " !!\n";
        return 1;
    case platform::SourceOpen::IsTarget:
        out << "!! Bild und Tabelle sind dieselbe Datei: " << call.picture << " !!\n";
        return 1;
    }
    // Checked before the table is read, as bmp2s65 checks S65.h; the table is read all the same, so
    // that a faulty one is named first.
    platform::ReplacedFile picture(picturePath);
    // Takes the bitmap in memory when the picture could not be opened, so the conversion still
    // runs and can find a fault in the table.
    std::optional<std::ostringstream> unwritable;
    std::ostream& bitmap = picture.is_open() ? picture.stream() : unwritable.emplace();
    // On the heap and uninitialised: nothing may be read from the stores before the conversion has
    // filled it.
    const auto stores = std::make_unique_for_overwrite<stores::Stores>();
    const display::TableRead table = conversion::preview(in, bitmap, *stores);
    if (table.fault) {
        out << messages::table_refusal(call.table, *table.fault) << "\n";
        return 1;
    }
    // An unopened picture is reported nowhere earlier, so this relies on commit() returning false
    // for it too.
    if (!picture.commit()) {
        out << "!! Bild " << call.picture << " kann nicht geschrieben werden !!\n";
        return 1;
    }
    out << messages::preview_written(call.picture, table.picture) << "\n";
    return 0;
}

}  // namespace

int preview(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors)
{
    const Call call = parse(arguments);
    switch (call.kind) {
    case Call::Kind::Help:
        out << kUsage;
        return 0;
    case Call::Kind::Version:
        out << "s65vorschau " << version::kVersion << "\n";
        return 0;
    case Call::Kind::Wrong:
        errors << "!! " << call.wrong << " !!\n\n" << kUsage;
        return 2;
    case Call::Kind::Preview:
        break;
    }
    return write_preview(call, out);
}

}  // namespace vorschau
