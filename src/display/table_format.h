// The fixed pieces of the display table's text, shared by its writer and its reader.
#pragma once

#include <string_view>

namespace display::format {

// "; Größe (X*Y): " with "ö" and "ß" as the Windows-1252 bytes 0xF6 and 0xDF.
inline constexpr std::string_view kSizeLine = "; Gr\xF6\xDF" "e (X*Y): ";
inline constexpr std::string_view kRowStart = ".db ";
inline constexpr std::string_view kSeparator = ", ";
inline constexpr std::string_view kRowEnd = "  ";
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace display::format
