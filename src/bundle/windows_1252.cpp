/*
 * Decodes UTF-8 one character at a time, maps characters to Windows-1252 bytes and folds the case
 * of such bytes. next_character is the only decoder; the loops over whole texts rely on it to move
 * the position forward even when it fails. The case functions work byte by byte on code page text,
 * so UTF-8 has to go through to_windows_1252 before letters beyond ASCII compare properly.
 */
#include "bundle/windows_1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace bundle {
namespace {

// The characters of the bytes 0x80 to 0x9F; 0 where the code page defines none.
constexpr std::array<char32_t, 32> kBytes80To9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A lead byte of a character of several bytes: the bits that mark it, the continuation bytes that
// follow, and the least value a character of that length may have (anything below is an overlong
// form).
struct Lead {
    unsigned char mask;
    unsigned char pattern;
    std::size_t continuations;
    char32_t least;
};
constexpr std::array<Lead, 3> kLeads = {{{0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}}};

constexpr bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

}  // namespace

std::optional<char32_t> next_character(std::string_view text, std::size_t& at)
{
    // `at` must be below the text's size; the callers' loops see to that.
    const auto lead = static_cast<unsigned char>(text[at]);
    ++at;
    if (lead < 0x80U) {
        return lead;
    }
    const auto kind = std::find_if(kLeads.begin(), kLeads.end(),
                                   [lead](const Lead& each) { return (lead & each.mask) == each.pattern; });
    // Stray continuation bytes (0x80 to 0xBF) and bytes from 0xF8 match no pattern and end here.
    if (kind == kLeads.end()) {
        return std::nullopt;
    }
    const std::size_t length = kind->continuations;
    char32_t value = lead & static_cast<unsigned char>(~kind->mask);
    // The length is tested first, so the range below never runs past the text.
    if (text.size() - at < length ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(at + length),
                     [](char byte) { return is_continuation(static_cast<unsigned char>(byte)); })) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < length; ++k) {
        // "ä" is C3 A4: the lead leaves 3, and 3 << 6 | 0x24 gives 0xE4.
        value = value << 6U | (static_cast<unsigned char>(text[at + k]) & 0x3FU);
    }
    if (value < kind->least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return std::nullopt;
    }
    // Moved only now, so a failure leaves `at` one byte past the lead and the next call starts
    // there.
    at += length;
    return value;
}

bool is_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        if (!next_character(text, at)) {
            return false;
        }
    }
    return true;
}

std::optional<char> windows_1252_byte(char32_t character)
{
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
        return static_cast<char>(character);
    }
    // The table's zeros cannot match, as character 0 has returned above. U+20AC stands at index 0
    // and gives 0x80.
    const auto found = std::find(kBytes80To9F.begin(), kBytes80To9F.end(), character);
    if (found == kBytes80To9F.end()) {
        return std::nullopt;
    }
    return static_cast<char>(0x80 + (found - kBytes80To9F.begin()));
}

std::optional<std::string> to_windows_1252(std::string_view utf8)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<char32_t> character = next_character(utf8, at);
        const std::optional<char> byte = character ? windows_1252_byte(*character) : std::nullopt;
        if (!byte) {
            return std::nullopt;
        }
        bytes += *byte;
    }
    return bytes;
}

std::string_view first_outside_windows_1252(std::string_view utf8)
{
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> character = next_character(utf8, at);
        if (!character || !windows_1252_byte(*character)) {
            return utf8.substr(start, at - start);
        }
    }
    return {};
}

char fold_case(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    // 0xF7, the division sign, lies among the small letters but is none; subtracting 0x20 would
    // make it equal to the multiplication sign, 0xD7.
    if ((value >= 'a' && value <= 'z') || (value >= 0xE0U && value <= 0xFEU && value != 0xF7U)) {
        return static_cast<char>(value - 0x20U);
    }
    switch (value) {
    case 0x9AU:  // š
    case 0x9CU:  // œ
    case 0x9EU:  // ž
        return static_cast<char>(value - 0x10U);
    case 0xFFU:  // ÿ
        return '\x9F';
    default:
        return byte;
    }
}

bool same_without_case(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return fold_case(x) == fold_case(y); });
}

}  // namespace bundle
