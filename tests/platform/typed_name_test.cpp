/*
 * Feeds typed names, as bytes or as UTF-16, into TypedWord unit by unit and checks the verdict and
 * the units kept. The tables pin a limit of 39 characters: the 40th turns the verdict to TooLong,
 * and the kept units stop at the 39th. The later tests go through read_word, which draws units
 * from any source that offers peek and advance, so Units stands in for standard input or a console
 * there.
 */
#include "platform/typed_name.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Goes on adding after the limit is passed, so the cases also show that later units neither change
// a TooLong verdict nor lengthen what is kept.
template <class Unit>
TypedWord<Unit> word_of(std::basic_string_view<Unit> units)
{
    TypedWord<Unit> word;
    for (const Unit unit : units) {
        word.add(unit);
    }
    return word;
}

template <class Unit>
std::basic_string<Unit> repeated(std::basic_string_view<Unit> text, int times)
{
    std::basic_string<Unit> out;
    for (int k = 0; k < times; ++k) {
        out += text;
    }
    return out;
}

// Bytes that form valid UTF-8 count by code point, all others one by one. Ten two-byte umlauts and
// 29 letters are 39 characters in 49 bytes and fit; 39 umlauts followed by 0xFF are no longer
// UTF-8, so they count as 79 and are too long, though the 78 bytes already kept stay.
TEST(TypedName, BytesCountAsCodePointsWhenTheyAreUtf8)
{
    const std::string umlauts = repeated<char>("\xC3\xA4", 10);  // ten "ä" in UTF-8
    struct Case {
        const char* what;
        std::string bytes;
        NameRead verdict;
        bool utf8;
        std::size_t kept;  // bytes kept
    };
    const Case cases[] = {
        {"ASCII", "bild.bmp", NameRead::Name, true, 8},
        {"UTF-8", "B\xC3\xA4ume.bmp", NameRead::Name, true, 10},
        {"Windows-1252", "B\xE4ume.bmp", NameRead::Name, false, 9},
        {"ten umlauts and 29 others: 39 characters", umlauts + std::string(29, 'n'), NameRead::Name, true, 49},
        {"ten umlauts and 30 others: 40 characters", umlauts + std::string(30, 'n'), NameRead::TooLong, true, 49},
        {"39 umlauts in 1252", std::string(39, '\xE4'), NameRead::Name, false, 39},
        {"40 umlauts in 1252", std::string(40, '\xE4'), NameRead::TooLong, false, 39},
        {"39 four-byte characters", repeated<char>("\xF0\x9F\x98\x80", 39), NameRead::Name, true, 156},
        {"40 four-byte characters", repeated<char>("\xF0\x9F\x98\x80", 40), NameRead::TooLong, true, 156},
        {"three-byte characters", "\xE6\x97\xA5\xE6\x9C\xAC.bmp", NameRead::Name, true, 10},
        {"39 umlauts in UTF-8, then a byte that is none", repeated<char>("\xC3\xA4", 39) + "\xFF", NameRead::TooLong,
         false, 78},
        {"an overlong form", "a\xC0\xAF", NameRead::Name, false, 3},
        {"an overlong form of three bytes", "a\xE0\x80\xAF", NameRead::Name, false, 4},
        {"an overlong form of four bytes", "a\xF0\x80\x80\xAF", NameRead::Name, false, 5},
        {"a surrogate half", "a\xED\xA0\x80", NameRead::Name, false, 4},
        {"above U+10FFFF", "\xF4\x90\x80\x80", NameRead::Name, false, 4},
        {"a character cut off at the end", "abc\xC3", NameRead::Name, false, 4},
        {"a NUL byte", std::string("a.bmp\0x", 7), NameRead::NoSuchName, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto word = word_of<char>(c.bytes);
        EXPECT_EQ(word.verdict(), c.verdict);
        EXPECT_EQ(word.is_utf8(), c.utf8);
        EXPECT_EQ(word.units(), std::string_view(c.bytes).substr(0, c.kept));
    }
}

TEST(TypedName, Utf16CountsCodePoints)
{
    // One character in two units: 39 of them fill the limit with 78 units, and a 40th must not
    // leave half a pair behind.
    const std::u16string_view smiley = u"\U0001F600";
    struct Case {
        const char* what;
        std::u16string units;
        NameRead verdict;
        std::size_t kept;
    };
    const Case cases[] = {
        {"Polish", u"\u0141\u00F3d\u017A.bmp", NameRead::Name, 8},
        {"39 surrogate pairs", repeated<char16_t>(smiley, 39), NameRead::Name, 78},
        {"40 surrogate pairs", repeated<char16_t>(smiley, 40), NameRead::TooLong, 78},
        {"39 characters and one more", std::u16string(39, u'\u00E4') + u"x", NameRead::TooLong, 39},
        {"a lone high surrogate counts alone", u"\xD800" + std::u16string(38, u'a'), NameRead::Name, 39},
        {"a NUL", std::u16string(u"a\0b", 3), NameRead::NoSuchName, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto word = word_of<char16_t>(c.units);
        EXPECT_EQ(word.verdict(), c.verdict);
        EXPECT_EQ(word.units(), std::u16string_view(c.units).substr(0, c.kept));
    }
}

// Units of a string, as standard input or a console line offers them.
class Units {
public:
    explicit Units(std::string text) : text_(std::move(text)) {}
    // The cast keeps bytes from 0x80 up positive, so that 0xFF comes out as 255 and is not taken
    // for the -1 that marks the end.
    [[nodiscard]] int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
    // Does not check for the end; callers advance only after peek gave a unit, or rest would throw
    // once at_ is past the size.
    void advance() { ++at_; }
    [[nodiscard]] std::string rest() const { return text_.substr(at_); }

private:
    std::string text_;
    std::size_t at_ = 0;
};

TEST(TypedName, WordsEndAtAsciiWhiteSpaceOnly)
{
    Units input(" \t\r\nfehlt.bmp bild\xA0.bmp\n");  // 0xA0: a no-break space in 1252
    TypedWord<char> first;
    EXPECT_EQ(read_word(input, first), NameRead::Name);
    EXPECT_EQ(first.units(), "fehlt.bmp");
    EXPECT_EQ(input.rest(), " bild\xA0.bmp\n") << "the rest of the line stays";
    TypedWord<char> second;
    EXPECT_EQ(read_word(input, second), NameRead::Name);
    EXPECT_EQ(second.units(), "bild\xA0.bmp");
    TypedWord<char> none;
    // Only the line feed is left: it is skipped as leading white space, and no word follows.
    EXPECT_EQ(read_word(input, none), NameRead::EndOfInput);
}

TEST(TypedName, EndMarkEndsTheInputOnlyWhereAWordWouldBegin)
{
    // The first 0x1A follows a letter and belongs to the word; the second comes after skipped
    // blanks, where a word would begin, and ends the input.
    Units input("a\x1A  \x1A\r\n");
    TypedWord<char> first;
    EXPECT_EQ(read_word(input, first, std::optional('\x1A')), NameRead::Name);
    EXPECT_EQ(first.units(), "a\x1A");
    TypedWord<char> second;
    EXPECT_EQ(read_word(input, second, std::optional('\x1A')), NameRead::EndOfInput);
}

}  // namespace
}  // namespace platform
