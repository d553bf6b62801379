// A page of several pictures: the names and labels of the list's tables and the download of them
// all, bilder.zip, with what the page says of it. Each entry's table is made as for its picture
// alone (page.h); nothing here reads a picture.
#pragma once

#include "framing/fit.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace page {

// An entry of the list, in the list's order.
struct ListEntry {
    std::string file;                  // the picture's file name, UTF-8
    std::optional<std::string> name;   // the table's name, where one was typed
    std::optional<std::string> label;  // its label, where one was typed
    framing::Size size;                // of its table; 0 x 0 while it has none
    std::string_view table;            // its bytes, empty while it has none; they must outlive the entry
};

// The list as the page's form writes it: "datei0=start.png&name0=...&label0=...&breite0=176&
// hoehe0=132&datei1=...", each entry's fields numbered from 0, a name or label only where one was
// typed, a size only for a table made. The tables' bytes come apart.
std::vector<ListEntry> list_of(std::string_view form);

struct Naming {
    std::string name;
    std::string nameFault;  // why a download may not take the name (name_fault); empty when it may
    std::string label;
    std::string labelFault;  // why avra would refuse the label; empty when it takes it
};

// Each entry's table name and label. A list of one keeps the single page's name, "S65.h"; in a
// longer one a table's name is its picture's stem with ".h" ("start.png" gives "start.h"), each
// character a name may not hold or Windows-1252 lacks as "_", cut to the length name_fault allows,
// "bild_" before a device name, and "_2", "_3", ... after it where a name before it or a typed one
// is the same to Windows, or it is bilder.inc. A label is made from the name (bundle::labels_for).
// What was typed stays as typed, and is judged.
std::vector<Naming> naming_of(std::span<const ListEntry> list);

// What the page says of the list's download.
struct Bundle {
    bool written = false;  // bilder.zip with every table made went to the stream
    std::string flash;     // the flash the tables take together; empty for no table
    std::string said;      // the entries left out for want of a table, and why no bilder.zip; lines
    bool alarm = false;    // bilder.zip is not offered
    bool beyondFlash = false;  // its tables do not fit into an ATmega128's flash
};

// Writes bilder.zip of the list to `zip`, or nothing where the list keeps it back.
Bundle bundle_of(std::span<const ListEntry> list, std::ostream& zip);

}  // namespace page
