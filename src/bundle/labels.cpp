/*
 * Makes assembler labels from table names and finds the first fault in a given label. Both jobs
 * rest on names_of, since a label can be used only when it and its two suffixed names are all
 * unreserved and unused. labels_for first records the names of the typed labels, then turns each
 * other table name into a stem and numbers it until it is free. Typed labels pass through it
 * unchecked; check_label judges them against the finished list.
 */
#include "bundle/labels.h"

#include "bundle/windows_1252.h"

#include <algorithm>
#include <array>
#include <set>

namespace bundle {
namespace {

constexpr std::string_view kNoStem = "bild";
constexpr std::string_view kPrefix = "bild_";

bool is_digit(char c)
{
    // Bytes from 0x80 fail these ranges whether char is signed (negative) or unsigned (above 'z'),
    // and no locale takes part.
    return c >= '0' && c <= '9';
}

bool is_label_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_';
}

// The names an entry with this label defines.
std::array<std::string, 3> names_of(std::string_view label)
{
    const std::string name(label);
    return {name, name + std::string(kWidthSuffix), name + std::string(kHeightSuffix)};
}

LabelFault fault_of(LabelProblem problem, std::string name = {})
{
    LabelFault fault;
    fault.problem = problem;
    fault.name = std::move(name);
    return fault;
}

// The fault of the first of an entry's names that is reserved.
std::optional<LabelFault> first_reserved(const std::array<std::string, 3>& names)
{
    // The bare label comes first in the array, so a clash of the label itself is reported before
    // one of a suffixed name.
    for (const std::string& name : names) {
        if (const std::optional<ReservedName> reserved = reserved_name(name)) {
            LabelFault fault = fault_of(LabelProblem::Reserved, name);
            fault.reserved = *reserved;
            return fault;
        }
    }
    return std::nullopt;
}

// The letters U+00C0 to U+00FF in ASCII; empty for the two that are none (the signs of times and
// of division).
constexpr std::array<std::string_view, 64> kLatinLetters = {
    "A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O",  "O", "Oe", "",  "O", "U", "U", "U", "Ue", "Y", "Th", "ss",
    "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o",  "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "y"};

// What a character of a table's name gives a label: an ASCII letter or digit itself, a letter
// beyond ASCII its ASCII letters; nothing for any other character, which separates words.
std::string_view in_ascii(char32_t character)
{
    // The result is a view, so a single character needs storage that outlives the call: this
    // static table holds each ASCII character at its own index.
    static constexpr auto kAscii = [] {
        std::array<char, 128> bytes{};
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<char>(k);
        }
        return bytes;
    }();
    if (character < kAscii.size()) {
        const char ascii = kAscii[character];
        // "_" counts as a separator here although a label may hold it, so "a__b" and "a b" both
        // become "a_b".
        return ascii != '_' && is_label_character(ascii) ? std::string_view(&kAscii[character], 1) : "";
    }
    if (character >= 0xC0 && character <= 0xFF) {
        return kLatinLetters[character - 0xC0];
    }
    switch (character) {
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x0160: return "S";
    case 0x0161: return "s";
    case 0x0178: return "Y";
    case 0x017D: return "Z";
    case 0x017E: return "z";
    default: return {};
    }
}

// The default label of a table of that name.
std::string label_from(std::string_view table)
{
    const std::size_t dot = table.rfind('.');
    // Only the last extension goes: "foto.2.h" leaves "foto.2". A name whose only dot is its first
    // character stays whole, or its stem would be empty.
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? table : table.substr(0, dot);
    std::string label;
    bool gap = false;
    // No increment is needed: next_character moves `at` on even over bytes it cannot decode, and
    // those count as a gap.
    for (std::size_t at = 0; at < stem.size();) {
        const std::optional<char32_t> character = next_character(stem, at);
        const std::string_view letters = character ? in_ascii(*character) : "";
        if (letters.empty()) {
            gap = true;
            continue;
        }
        // The "_" is written only once letters follow, which keeps it off both ends and makes one
        // of a whole run: " rot - blau.h" gives "rot_blau".
        if (gap && !label.empty()) {
            label += '_';
        }
        gap = false;
        label += letters;
    }
    if (label.empty()) {
        return std::string(kNoStem);
    }
    // "3d.h" gives "bild_3d" and "PORTA.h" gives "bild_PORTA".
    if (is_digit(label.front()) || first_reserved(names_of(label))) {
        return std::string(kPrefix) + label;
    }
    return label;
}

std::string folded(std::string_view name)
{
    std::string fold(name);
    std::transform(fold.begin(), fold.end(), fold.begin(), fold_case);
    return fold;
}

}  // namespace

std::vector<std::string> labels_for(std::span<const LabelRequest> entries)
{
    // The set compares bytes, so names must be folded both when they go in and when they are
    // looked up.
    std::set<std::string> taken;  // every name defined so far, folded
    const auto take = [&taken](std::string_view label) {
        for (const std::string& name : names_of(label)) {
            taken.insert(folded(name));
        }
    };
    const auto free = [&taken](std::string_view label) {
        const std::array<std::string, 3> names = names_of(label);
        return !first_reserved(names) && std::none_of(names.begin(), names.end(), [&taken](const std::string& name) {
                   return taken.contains(folded(name));
               });
    };
    // Typed labels are recorded before any label is made, so a made label gives way even to one
    // typed further down the list.
    for (const LabelRequest& entry : entries) {
        if (entry.typed) {
            take(*entry.typed);
        }
    }
    std::vector<std::string> labels;
    for (const LabelRequest& entry : entries) {
        if (entry.typed) {
            labels.emplace_back(*entry.typed);
            continue;
        }
        const std::string stem = label_from(entry.table);
        std::string label = stem;
        // The number follows the stem, not the last attempt: "start.h" and "start.txt" give
        // "start" and "start_2". Suffixed names count too: beside a typed "start", the table
        // "start_breite.h" gets "start_breite_2".
        for (int number = 2; !free(label); ++number) {
            label = stem + "_" + std::to_string(number);
        }
        take(label);
        labels.push_back(std::move(label));
    }
    return labels;
}

LabelFault check_label(std::span<const std::string> labels, std::size_t index)
{
    // The index must be below the list's size; it is not checked here.
    const std::string& label = labels[index];
    if (label.empty()) {
        return fault_of(LabelProblem::Empty);
    }
    const auto bad = std::find_if_not(label.begin(), label.end(), is_label_character);
    if (bad != label.end()) {
        // The whole character where the label is UTF-8 there, else the byte.
        const auto start = static_cast<std::size_t>(bad - label.begin());
        std::size_t end = start;
        // For "grün" `start` is 2 and `end` becomes 4, so the fault carries both bytes of "ü".
        next_character(label, end);
        return fault_of(LabelProblem::Character, label.substr(start, end - start));
    }
    if (is_digit(label.front())) {
        return fault_of(LabelProblem::DigitFirst);
    }
    const std::array<std::string, 3> names = names_of(label);
    if (std::optional<LabelFault> reserved = first_reserved(names)) {
        return std::move(*reserved);
    }
    for (std::size_t other = 0; other < labels.size(); ++other) {
        if (other == index) {
            continue;
        }
        // All three names are held against all three of the other entry, as a label may equal
        // another's suffixed name. A clash shows up from both sides, whichever of the two entries
        // is checked.
        for (const std::string& name : names) {
            for (const std::string& otherName : names_of(labels[other])) {
                if (same_without_case(name, otherName)) {
                    LabelFault fault = fault_of(LabelProblem::Taken, name);
                    fault.other = other;
                    fault.otherName = otherName;
                    return fault;
                }
            }
        }
    }
    return {};
}

}  // namespace bundle
