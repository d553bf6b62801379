#include "vorschau/preview.h"

#include "bitmap/bitmap_reader.h"
#include "bitmap/bitmap_writer.h"
#include "display/rgb565.h"
#include "display/table_reader.h"
#include "platform/replaced_file.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace vorschau {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Aufruf: s65vorschau [TABELLE [BILD]]\n"
    "\n"
    "Macht aus der Displaytabelle TABELLE, wie bmp2s65 sie schreibt, das Bild BILD: eine\n"
    "24-Bit-Bitmap mit den Farben, die das Display zeigt.\n"
    "\n"
    "  TABELLE      Vorgabe: S65.h\n"
    "  BILD         Vorgabe: TABELLE mit der Endung .bmp (S65.h gibt S65.bmp)\n"
    "  -h, --help   diese Hilfe\n"
    "  --version    die Version\n";

constexpr const char* kDefaultTable = "S65.h";

// Names come and go as UTF-8 text (bytes as they are on POSIX), so that no name is lost on
// its way to the file system or the console.
fs::path path_of(std::string_view name)
{
    return std::u8string(name.begin(), name.end());
}

std::string text_of(const fs::path& path)
{
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

struct Call {
    enum class Kind { Preview, Help, Version, Wrong } kind = Kind::Preview;
    std::string table = kDefaultTable;
    std::string picture;
};

Call only(Call::Kind kind)
{
    Call call;
    call.kind = kind;
    return call;
}

Call parse(std::span<const std::string> arguments)
{
    Call call;
    std::vector<std::string_view> names;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            return only(Call::Kind::Help);
        } else if (options && argument == "--version") {
            return only(Call::Kind::Version);
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return only(Call::Kind::Wrong);
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() > 2) {
        return only(Call::Kind::Wrong);
    }
    if (!names.empty()) {
        call.table = names[0];
    }
    call.picture = names.size() == 2 ? std::string(names[1]) : text_of(path_of(call.table).replace_extension(".bmp"));
    return call;
}

// The stores of one preview, as large as bmp2s65's.
struct Stores {
    display::DisplayStore p16bit;
    bitmap::PixelStore p;
};

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

std::ostream& refuse(std::ostream& out, const std::string& table, const display::TableFault& fault)
{
    return out << "!! " << table << " Zeile " << fault.line << ", Spalte " << fault.column
               << ": " << fault.expected << " !!\n";
}

int write_preview(const Call& call, std::ostream& out)
{
    const fs::path tablePath = path_of(call.table);
    const fs::path picturePath = path_of(call.picture);
    std::ifstream in(tablePath, std::ios::binary);
    std::error_code error;
    if (!in || fs::is_directory(tablePath, error)) {
        refuse(out, call.table, {0, 0, "lesbare Datei erwartet"});
        return 1;
    }
    if (same_file(tablePath, picturePath)) {
        out << "!! Bild und Tabelle sind dieselbe Datei: " << call.picture << " !!\n";
        return 1;
    }
    const auto stores = std::make_unique_for_overwrite<Stores>();
    const display::TableRead table = display::read_table(in, stores->p16bit);
    if (table.fault) {
        refuse(out, call.table, *table.fault);
        return 1;
    }
    const auto pixels = static_cast<std::size_t>(table.xPixel * table.yPixel);
    display::widen(std::span<const std::int16_t>(stores->p16bit).first(2 * pixels),
                   std::span(stores->p).first(3 * pixels));

    platform::ReplacedFile picture(picturePath);
    if (picture.is_open()) {
        bitmap::write_bitmap(picture.stream(), table.xPixel, table.yPixel, stores->p);
    }
    if (!picture.commit()) {
        out << "!! Bild " << call.picture << " kann nicht geschrieben werden !!\n";
        return 1;
    }
    out << "Vorschau: " << call.picture << " (" << table.xPixel << " x " << table.yPixel
        << " Pixel)\n";
    return 0;
}

}  // namespace

int preview(std::span<const std::string> arguments, std::ostream& out)
{
    const Call call = parse(arguments);
    switch (call.kind) {
    case Call::Kind::Help:
        out << kUsage;
        return 0;
    case Call::Kind::Version:
        out << "s65vorschau " << S65VORSCHAU_VERSION << "\n";
        return 0;
    case Call::Kind::Wrong:
        out << kUsage;
        return 2;
    case Call::Kind::Preview:
        break;
    }
    return write_preview(call, out);
}

}  // namespace vorschau
