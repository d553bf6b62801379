/*
 * Checks the strict decoding of UTF-8, the conversion to Windows-1252, and the comparison of names
 * without regard to case. Decoding is held against chosen sequences, while the code page and its
 * capitals are held against Python's cp1252 codec, one printed line for each byte it defines. The
 * last two tests cover text that does not fit the code page and whole names that differ in case.
 */
#include "bundle/windows_1252.h"

#include "readers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bundle {
namespace {

TEST(Windows1252, Utf8IsDecodedStrictly)
{
    struct Case {
        const char* what;
        std::string text;
        bool utf8;
    };
    // The refused rows sit close to what is allowed. C0 AF would decode to 2F, which has a form of
    // one byte; ED A0 80 would give D800, the first surrogate; F4 90 80 80 would give 110000, one
    // more than the 10FFFF of the last character that passes.
    const Case cases[] = {
        {"ASCII", "bild.h", true},
        {"two bytes", "K\xC3\xA4" "fer", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"the last character", "\xF4\x8F\xBF\xBF", true},
        {"a lone continuation byte", "a\x80", false},
        {"Windows-1252", "K\xE4" "fer", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong form of three bytes", "\xE0\x80\xAF", false},
        {"an overlong form of four bytes", "\xF0\x80\x80\xAF", false},
        {"a surrogate half", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a lead byte F8", "\xF8\x88\x80\x80\x80", false},
        {"cut off at the end", "abc\xE2\x82", false},
        {"a lead byte then ASCII", "\xC3" "a", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(is_utf8(each.text), each.utf8);
    }
    // The index is in bytes and is moved on by the call: it starts on C3, and the character's two
    // bytes take it to 3, the f.
    std::size_t at = 1;
    EXPECT_EQ(next_character("K\xC3\xA4" "fer", at), U'\u00E4');
    EXPECT_EQ(at, 3U);
}

TEST(Windows1252, EveryByteAndItsCaseAsPythonsCodecHasThem)
{
    if (bundle_testing::kPython.empty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    testing_support::ToolFolder folder;
    // For each byte the codec defines: the byte, its character in UTF-8 and its capital's byte
    // where Python's capital is one character of the code page (Windows maps no letter to two).
    std::istringstream lines(bundle_testing::python_output(folder, R"(
for byte in range(256):
    try:
        character = bytes([byte]).decode('cp1252')
    except UnicodeDecodeError:
        continue
    capital = character.upper()
    try:
        folded = capital.encode('cp1252')[0] if len(capital) == 1 else byte
    except UnicodeEncodeError:
        folded = byte
    print(byte, character.encode('utf-8').hex(), folded)
)"));
    int defined = 0;
    for (int byte, folded; lines >> byte;) {
        std::string hex;
        lines >> hex >> folded;
        std::string utf8;
        for (std::size_t k = 0; k < hex.size(); k += 2) {
            utf8.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        }
        SCOPED_TRACE(byte);
        // Built with a length, the expected string holds one character even for byte 0.
        EXPECT_EQ(to_windows_1252(utf8), std::string(1, static_cast<char>(byte)));
        EXPECT_TRUE(first_outside_windows_1252(utf8).empty());
        // E4 folds to C4. DF stays as it is because its capital SS is two characters, and B5 stays
        // because its capital lies outside the code page.
        EXPECT_EQ(static_cast<unsigned char>(fold_case(static_cast<char>(byte))), folded);
        ++defined;
    }
    // Without this count, a script that printed nothing would pass with no round of the loop.
    EXPECT_EQ(defined, 251);  // all but 0x81, 0x8D, 0x8F, 0x90 and 0x9D
    // The codec gives no line for these five, so they are tried as code points here.
    for (const char32_t undefined : {U'\u0081', U'\u008D', U'\u008F', U'\u0090', U'\u009D'}) {
        EXPECT_FALSE(windows_1252_byte(undefined));
    }
}

TEST(Windows1252, NamesTheFirstCharacterItLacks)
{
    EXPECT_EQ(to_windows_1252("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), "Gr\xFC\xDF" "e \x80");
    EXPECT_FALSE(to_windows_1252("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5"));
    // C5 81 is sound UTF-8 without a byte in the code page. The C3 A4 after it would fit, and the
    // later misfit is not reported.
    EXPECT_EQ(first_outside_windows_1252("a\xC5\x81\xC3\xA4\xE6\x97\xA5"), "\xC5\x81");  // Ł
    // Where the text is not UTF-8, the offending byte itself is returned.
    EXPECT_EQ(first_outside_windows_1252("ab\xE4" "c"), "\xE4");
    EXPECT_FALSE(to_windows_1252("ab\xE4" "c"));
}

TEST(Windows1252, NamesAreTheSameWithoutRegardToCase)
{
    // The arguments are Windows-1252 bytes, so C4 and E4 are one letter in two cases. Folding goes
    // byte by byte, and DF therefore never equals SS.
    EXPECT_TRUE(same_without_case("Bild.H", "bild.h"));
    EXPECT_TRUE(same_without_case("K\xC4" "FER.h", "k\xE4" "fer.h"));
    EXPECT_FALSE(same_without_case("bild.h", "bild.hh"));
    EXPECT_FALSE(same_without_case("stra\xDF" "e", "STRASSE"));
}

}  // namespace
}  // namespace bundle
