/*
 * Checks that each name can stand in an .include line, then builds the whole text in memory and
 * writes it in one call. The check comes first, so a refused list leaves the stream untouched.
 */
#include "bundle/include_list.h"

#include "bundle/labels.h"
#include "bundle/windows_1252.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace bundle {
namespace {

// Spelled out in full, so the stream must not translate line ends: a text-mode file on Windows
// would turn it into CR CR LF.
constexpr std::string_view kLineEnd = "\r\n";

// True for a quote, for bytes below 0x20, tab included, and for 0x7F, the delete character.
bool ends_line_or_name(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || byte < 0x20U || byte == 0x7FU;
}

}  // namespace

IncludeFault check_include_list(std::span<const Entry> entries)
{
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::string_view name = entries[k].name;
        if (const std::string_view missing = first_outside_windows_1252(name); !missing.empty()) {
            // The view points into the entry's name, so the fault is usable only while that name
            // lives.
            return {IncludeProblem::NotWindows1252, k, missing};
        }
        // Every byte of a UTF-8 character beyond ASCII is 0x80 or above: these are characters.
        if (std::any_of(name.begin(), name.end(), ends_line_or_name)) {
            return {IncludeProblem::NotInLine, k, {}};
        }
    }
    return {};
}

IncludeFault write_include_list(std::ostream& out, std::span<const Entry> entries)
{
    const IncludeFault fault = check_include_list(entries);
    if (fault.problem != IncludeProblem::None) {
        return fault;
    }
    std::string text;
    for (const Entry& entry : entries) {
        const std::string label(entry.label);
        text += ".equ " + label + std::string(kWidthSuffix) + " = " + std::to_string(entry.size.width);
        text += kLineEnd;
        text += ".equ " + label + std::string(kHeightSuffix) + " = " + std::to_string(entry.size.height);
        text += kLineEnd;
        text += label + ":";
        text += kLineEnd;
        // The name is converted, while the label goes in unchanged.
        text += ".include \"" + to_windows_1252(entry.name).value_or("") + "\"";
        text += kLineEnd;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return {};
}

}  // namespace bundle
