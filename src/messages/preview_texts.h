// What s65vorschau says about a table and the picture it makes of it, and the name it gives that
// picture: the texts the web page shows for a table too. Computes the words and nothing else; it
// opens no file and knows no console.
#pragma once

#include "display/table_reader.h"
#include "stores/stores.h"

#include <string>
#include <string_view>

namespace messages {

// The table's name, UTF-8, with its extension replaced by ".vorschau.bmp" ("S65.h" gives
// "S65.vorschau.bmp", "tabelle" gives "tabelle.vorschau.bmp").
std::string preview_name(std::string_view table);

// The line that refuses a table at its first fault, without a line end:
// "!! NAME Zeile L, Spalte C: what was expected there !!".
std::string table_refusal(std::string_view table, const display::TableFault& fault);

// The line after a picture was written, without a line end: "Vorschau: NAME (W x H Pixel)".
std::string preview_written(std::string_view name, const stores::Picture& picture);

}  // namespace messages
