// UTF-8 text, as names reach the core, and Windows-1252, the code page of the tables and of
// bilder.inc: decoding UTF-8 strictly, encoding in Windows-1252, and comparing names without
// regard to case as Windows does. Knows no other code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bundle {

// The character at `at`, which moves past it. Nothing for bytes that are not UTF-8 (a stray
// continuation byte, an overlong form, a surrogate half, a value above U+10FFFF, a character cut
// off at the end): `at` then moves past one byte.
std::optional<char32_t> next_character(std::string_view text, std::size_t& at);

bool is_utf8(std::string_view text);

// The byte of the character in Windows-1252. Nothing for a character the code page lacks, and for
// the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<char> windows_1252_byte(char32_t character);

// The text in Windows-1252; nothing when it is not UTF-8 or holds a character the code page lacks.
std::optional<std::string> to_windows_1252(std::string_view utf8);

// The first character the code page lacks, as its UTF-8 bytes (a single byte where the text is not
// UTF-8 there); empty when the whole text has its bytes.
std::string_view first_outside_windows_1252(std::string_view utf8);

// A Windows-1252 byte as Windows compares it in a name: each letter in its capital form ("a" and
// "A", "ä" and "Ä", "ÿ" and "Ÿ" alike); "ß", "µ" and every other byte as it is.
char fold_case(char byte);

// Whether two texts of Windows-1252 bytes (ASCII among them) are the same name to Windows.
bool same_without_case(std::string_view a, std::string_view b);

}  // namespace bundle
