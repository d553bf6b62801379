/*
 * Checks the text write_include_list puts out for a list of entries, byte for byte, and the fault
 * it returns for a name it cannot write. One test takes two entries that go through, the other a
 * good entry followed by a bad name.
 */
#include "bundle/include_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bundle {
namespace {

TEST(IncludeList, LabelsSizesAndNamesInWindows1252WithCrLf)
{
    // C3 A4 is UTF-8 and must come out as the single byte E4, while the label is taken as given.
    // The literal is split before "fer" because a hex escape would swallow the f and the e as
    // further digits.
    const Entry entries[] = {{"start.h", "start", {176, 132}}, {"K\xC3\xA4" "fer.h", "Kaefer", {16, 8}}};
    std::ostringstream out;
    EXPECT_EQ(write_include_list(out, entries).problem, IncludeProblem::None);
    EXPECT_EQ(out.str(),
              ".equ start_breite = 176\r\n"
              ".equ start_hoehe = 132\r\n"
              "start:\r\n"
              ".include \"start.h\"\r\n"
              ".equ Kaefer_breite = 16\r\n"
              ".equ Kaefer_hoehe = 8\r\n"
              "Kaefer:\r\n"
              ".include \"K\xE4" "fer.h\"\r\n");
}

TEST(IncludeList, RefusesANameItCannotHoldAndWritesNothing)
{
    struct Case {
        const char* what;
        std::string name;
        IncludeProblem problem;
        // The bytes of the refused character as they stand in the name; empty for NotInLine.
        std::string character;
    };
    const Case cases[] = {
        {"a character beyond Windows-1252", "bild\xE6\x97\xA5.h", IncludeProblem::NotWindows1252, "\xE6\x97\xA5"},
        {"Windows-1252 instead of UTF-8", "K\xE4" "fer.h", IncludeProblem::NotWindows1252, "\xE4"},
        {"a byte that Windows-1252 leaves undefined", "a\xC2\x81.h", IncludeProblem::NotWindows1252, "\xC2\x81"},
        {"a quote", "a\"b.h", IncludeProblem::NotInLine, ""},
        {"a line end", "a\r\n.h", IncludeProblem::NotInLine, ""},
        {"a tab", "a\tb.h", IncludeProblem::NotInLine, ""},
        {"DEL", "a\x7F.h", IncludeProblem::NotInLine, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // The good entry in front makes 1 the expected index and shows that it is not written
        // before the later name is refused.
        const Entry entries[] = {{"start.h", "start", {1, 1}}, {each.name, "zweites", {1, 1}}};
        std::ostringstream out;
        const IncludeFault fault = write_include_list(out, entries);
        EXPECT_EQ(fault.problem, each.problem);
        EXPECT_EQ(fault.entry, 1U);
        EXPECT_EQ(fault.character, each.character);
        EXPECT_TRUE(out.str().empty());
    }
}

}  // namespace
}  // namespace bundle
