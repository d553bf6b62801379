// Assembler labels for the tables of bilder.inc, held to what avra takes: ASCII letters, digits
// and "_", not starting with a digit. Each entry defines three names, <label>, <label>_breite and
// <label>_hoehe; none may be a name another entry defines or one an ATmega128 program has already
// (reserved_names.h), without regard to case, which avra folds.
#pragma once

#include "bundle/reserved_names.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bundle {

inline constexpr std::string_view kWidthSuffix = "_breite";
inline constexpr std::string_view kHeightSuffix = "_hoehe";

// An entry's table name and, when one was typed, its label.
struct LabelRequest {
    std::string_view table;
    std::optional<std::string_view> typed = std::nullopt;
};

// Each entry's label, in the list's order: the typed one as it stands, else one made from the
// table's name. That is its stem ("start.h" gives "start") with each umlaut and accented letter in
// ASCII ("ä" as "ae", "é" as "e") and each run of other characters as one "_", none at either end;
// "bild_" before it where it would start with a digit or is a reserved name, "bild" where nothing
// is left; "_2", "_3", ... after it where a typed label or an earlier entry has one of its names.
std::vector<std::string> labels_for(std::span<const LabelRequest> entries);

enum class LabelProblem {
    None,
    Empty,
    Character,   // one avra does not take in a name
    DigitFirst,
    Reserved,    // a name of m128def.inc or of avra
    Taken,       // a name another entry defines
};

struct LabelFault {
    LabelProblem problem = LabelProblem::None;
    // Character: the character (its UTF-8 bytes). Reserved, Taken: this entry's name that clashes,
    // the label or the label with a suffix.
    std::string name;
    ReservedName reserved;   // Reserved
    std::size_t other = 0;   // Taken: the entry that defines the name too
    std::string otherName;   // Taken: as that entry writes it
};

// The first fault of the label of entry `index` (one of the list's) among the list's labels, in the
// order of the problems above.
LabelFault check_label(std::span<const std::string> labels, std::size_t index);

}  // namespace bundle
