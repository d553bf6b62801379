/*
 * Builds the German messages about a table and derives the preview picture's name. table_refusal
 * places a fault by line and column and leaves the wording of what was expected there to
 * expected_text, which picks it by the fault's Expected value. Nothing is stored between calls,
 * and names go into the texts as they come.
 */
#include "messages/preview_texts.h"

#include "stores/stores.h"

#include <filesystem>

namespace messages {
namespace {

// Never the extension of a source picture, which usually lies beside its table.
constexpr const char* kPictureExtension = ".vorschau.bmp";

// What the table reader expected where it stopped, in words.
std::string expected_text(const display::TableFault& fault)
{
    using display::Expected;
    // Shared by the two cases that depend on the row's length; 8 entries give " (8 Eintraege je
    // Zeile)".
    const std::string perRow = " (" + std::to_string(fault.entries) + " Eintraege je Zeile)";
    switch (fault.expected) {
    case Expected::SizeLine:
        return "Groessenzeile \"; Groesse (X*Y): Breite*Hoehe\" erwartet";
    case Expected::Width:
        return "Breite erwartet";
    case Expected::Star:
        return "\"*\" erwartet";
    case Expected::Height:
        return "Hoehe erwartet";
    case Expected::PixelCount:
        return "1 bis " + std::to_string(stores::kMaxPixels) + " Pixel erwartet";
    case Expected::LineEnd:
        return "Zeilenende erwartet";
    case Expected::RowLineEnd:
        return "Zeilenende erwartet" + perRow;
    case Expected::Row:
        return "\".db \" fuer Bildzeile " + std::to_string(fault.row) + " von " +
               std::to_string(fault.rows) + " erwartet";
    case Expected::RowStart:
        return "\".db \" erwartet";
    case Expected::Separator:
        return "\", 0x..\" erwartet" + perRow;
    case Expected::Entry:
        return "Eintrag 0x.. erwartet";
    case Expected::FileEnd:
        return "Dateiende erwartet";
    }
    // Reached by a value that no case names; the refusal then gives just the place.
    return {};
}

}  // namespace

std::string preview_name(std::string_view table)
{
    // Through a path of UTF-8 text, so that the name keeps every byte on every system.
    std::filesystem::path path = std::u8string(table.begin(), table.end());
    // Just the last extension goes: "a.b.h" gives "a.b.vorschau.bmp". A leading dot starts no
    // extension, so ".h" gives ".h.vorschau.bmp".
    const std::u8string name = path.replace_extension(kPictureExtension).u8string();
    return {name.begin(), name.end()};
}

std::string table_refusal(std::string_view table, const display::TableFault& fault)
{
    return "!! " + std::string(table) + " Zeile " + std::to_string(fault.line) + ", Spalte " +
           std::to_string(fault.column) + ": " + expected_text(fault) + " !!";
}

std::string preview_written(std::string_view name, const stores::Picture& picture)
{
    return "Vorschau: " + std::string(name) + " (" + std::to_string(picture.xPixel) + " x " +
           std::to_string(picture.yPixel) + " Pixel)";
}

}  // namespace messages
