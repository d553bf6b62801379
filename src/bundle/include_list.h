// Writes bilder.inc, the file through which a program includes every table of a list: for each
// entry, in the list's order, ".equ <label>_breite = <width>", ".equ <label>_hoehe = <height>", a
// line "<label>:" and a line ".include "<name>"". Like the tables it is Windows-1252 text with CR
// LF line ends; the names come as UTF-8. Labels are written as they stand: check_label judges them.
#pragma once

#include "bundle/flash.h"

#include <iosfwd>
#include <span>
#include <string_view>

namespace bundle {

inline constexpr std::string_view kIncludeName = "bilder.inc";

// An entry of a list that has its table. The views must live while they are in use.
struct Entry {
    std::string_view name;  // of the table's file, UTF-8
    std::string_view label;
    TableSize size;
    std::string_view table{};  // its bytes, which bilder.inc does not need
};

enum class IncludeProblem {
    None,
    NotWindows1252,  // a character of the name that Windows-1252 lacks, or bytes that are not UTF-8
    NotInLine,       // a '"' or a control character, which end the .include line or its name
};

struct IncludeFault {
    IncludeProblem problem = IncludeProblem::None;
    std::size_t entry = 0;
    std::string_view character;  // NotWindows1252: the character, within the entry's name
};

// The first entry whose name bilder.inc cannot hold.
IncludeFault check_include_list(std::span<const Entry> entries);

// Writes bilder.inc, or nothing at all when check_include_list finds a fault, which it returns.
// A failed write sets the stream's badbit.
IncludeFault write_include_list(std::ostream& out, std::span<const Entry> entries);

}  // namespace bundle
