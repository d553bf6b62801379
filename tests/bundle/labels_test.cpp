/*
 * Checks the labels made from table names, the faults found in labels with their German messages,
 * and the reserved names against the device file. labels_for turns requests into labels,
 * check_label judges one label against its whole list, and label_fault_text words the result. The
 * first test feeds the output of labels_for back to check_label, so the two must keep the same
 * rules. The last one compares the built-in names with m128def.inc in both directions and is
 * skipped where no path to that file was configured.
 */
#include "bundle/labels.h"

#include "bundle/bundle_texts.h"
#include "bundle/reserved_names.h"
#include "readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>

namespace bundle {
namespace {

TEST(Labels, DefaultsFromTheTableNamesPassTheirOwnCheck)
{
    struct Case {
        std::vector<LabelRequest> entries;
        std::vector<std::string> labels;
    };
    // A label also claims its name with _breite and _hoehe, and case does not tell two names
    // apart. So a.h blocks a_breite, and the later a_breite.h becomes a_breite_2; with a_hoehe.h
    // in front it is a.h that gives way, as a_2. The number counts up from 2 for the same name and
    // is not the place in the list: a_b_2.h in third place becomes a_b_2_2. A leading digit or a
    // reserved name gets bild_ in front, and a name with no usable character becomes bild.
    const Case cases[] = {
        {{{"start.h"}}, {"start"}},
        {{{"S65.h"}}, {"S65"}},
        {{{"K\xC3\xA4" "fer gr\xC3\xBCn.h"}}, {"Kaefer_gruen"}},
        {{{"Stra\xC3\x9F" "e.h"}, {"\xC5\x92uvre.h"}, {"fa\xC3\xA7" "ade.h"}}, {"Strasse", "OEuvre", "facade"}},
        {{{"mein bild (2).h"}}, {"mein_bild_2"}},
        {{{"__x__.h"}}, {"x"}},
        {{{"logo.bmp.h"}}, {"logo_bmp"}},
        {{{"tabelle"}}, {"tabelle"}},
        {{{"2024.h"}}, {"bild_2024"}},
        {{{"portb.h"}, {"SREG.h"}, {"RamEnd.h"}, {"pc.h"}, {"__device__.h"}},
         {"bild_portb", "bild_SREG", "bild_RamEnd", "bild_pc", "device"}},
        {{{"\xE6\x97\xA5\xE6\x9C\xAC.h"}, {"Bild.h"}}, {"bild", "Bild_2"}},
        {{{"a-b.h"}, {"a_b.h"}, {"A b.h"}}, {"a_b", "a_b_2", "A_b_3"}},
        {{{"a.h"}, {"a_breite.h"}}, {"a", "a_breite_2"}},
        {{{"a_hoehe.h"}, {"a.h"}}, {"a_hoehe", "a_2"}},
        {{{"a_b.h"}, {"a b.h"}, {"a_b_2.h"}}, {"a_b", "a_b_2", "a_b_2_2"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.entries.front().table);
        const std::vector<std::string> labels = labels_for(each.entries);
        EXPECT_EQ(labels, each.labels);
        // Each label is checked against the finished list, so a clash with a later entry shows as
        // well as one with an earlier entry.
        for (std::size_t k = 0; k < labels.size(); ++k) {
            EXPECT_EQ(check_label(labels, k).problem, LabelProblem::None) << labels[k];
        }
    }
}

TEST(Labels, TypedLabelsStayAndDefaultsKeepClearOfThem)
{
    // Typed labels count before any default is chosen: the A typed last already pushes a.h in
    // first place to a_2, and the typed start makes start.h start_2. The typed 9x comes back
    // unchanged although check_label reports such a label as DigitFirst.
    const std::vector<LabelRequest> entries = {{"a.h"}, {"b.h", "start"}, {"start.h"}, {"c.h", "9x"}, {"d.h", "A"}};
    EXPECT_EQ(labels_for(entries), (std::vector<std::string>{"a_2", "start", "start_2", "9x", "A"}));
}

TEST(Labels, CheckNamesEachFault)
{
    struct Case {
        std::vector<std::string> labels;
        std::size_t index;
        LabelProblem problem;
        // For Taken, the index of the entry that holds the name; 0 in the rows with other
        // problems.
        std::size_t other;
        const char* text;
    };
    // The text adds the other spelling in brackets only where it differs: start against start has
    // none, Start against start has one. For x_HOEHE the holder is x, and the name quoted is the
    // derived x_hoehe.
    const Case cases[] = {
        {{"start", "ziel"}, 1, LabelProblem::None, 0, ""},
        {{"_x"}, 0, LabelProblem::None, 0, ""},
        {{""}, 0, LabelProblem::Empty, 0, "Das Label ist leer."},
        {{"mein bild"}, 0, LabelProblem::Character, 0,
         "Das Zeichen \" \" ist in einem Label nicht erlaubt: nur A bis Z, a bis z, Ziffern und _."},
        {{"K\xC3\xA4" "fer"}, 0, LabelProblem::Character, 0,
         "Das Zeichen \"\xC3\xA4\" ist in einem Label nicht erlaubt: nur A bis Z, a bis z, Ziffern und _."},
        {{"a-b"}, 0, LabelProblem::Character, 0,
         "Das Zeichen \"-\" ist in einem Label nicht erlaubt: nur A bis Z, a bis z, Ziffern und _."},
        {{"9bild"}, 0, LabelProblem::DigitFirst, 0, "Ein Label darf nicht mit einer Ziffer beginnen."},
        {{"PortB"}, 0, LabelProblem::Reserved, 0, "Der Name PortB ist in m128def.inc schon vergeben (PORTB)."},
        {{"int0addr"}, 0, LabelProblem::Reserved, 0, "Der Name int0addr ist in m128def.inc schon vergeben (INT0addr)."},
        {{"zl"}, 0, LabelProblem::Reserved, 0, "Der Name zl ist in m128def.inc schon vergeben (ZL)."},
        {{"pc"}, 0, LabelProblem::Reserved, 0, "Der Name pc ist in avra schon vergeben (PC)."},
        {{"__flash_size__"}, 0, LabelProblem::Reserved, 0,
         "Der Name __flash_size__ ist in avra schon vergeben (__FLASH_SIZE__)."},
        {{"start", "ziel", "Start"}, 2, LabelProblem::Taken, 0,
         "Der Name Start geh\xC3\xB6rt schon zur Tabelle andere.h (dort start; avra unterscheidet nicht zwischen "
         "Gro\xC3\x9F- und Kleinbuchstaben)."},
        {{"start", "start"}, 0, LabelProblem::Taken, 1, "Der Name start geh\xC3\xB6rt schon zur Tabelle andere.h."},
        {{"a", "a_breite"}, 1, LabelProblem::Taken, 0, "Der Name a_breite geh\xC3\xB6rt schon zur Tabelle andere.h."},
        {{"x_HOEHE", "x"}, 0, LabelProblem::Taken, 1,
         "Der Name x_HOEHE geh\xC3\xB6rt schon zur Tabelle andere.h (dort x_hoehe; avra unterscheidet nicht zwischen "
         "Gro\xC3\x9F- und Kleinbuchstaben)."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.labels[each.index]);
        const LabelFault fault = check_label(each.labels, each.index);
        EXPECT_EQ(fault.problem, each.problem);
        EXPECT_EQ(fault.other, each.other);
        // The other table's name comes from the caller and shows up in the Taken texts alone.
        EXPECT_EQ(label_fault_text(fault, "andere.h"), each.text);
    }
}

// The names m128def.inc defines, read from the file as avra reads its directives.
std::set<std::string> names_in(const std::string& path)
{
    // The directive must be the first thing on its line after white space, so a definition behind
    // a semicolon does not count. Group 2 ends at the first character that is no letter, digit or
    // underscore: ".equ AB = 1" gives AB, in the file's own spelling.
    const std::regex definition(R"(^\s*(\.equ|\.def|\.set|#define)\s+([A-Za-z0-9_]+))", std::regex::icase);
    std::set<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, definition)) {
            names.insert(match[2]);
        }
    }
    return names;
}

TEST(Labels, ReservedNamesAreThoseOfTheDeviceFile)
{
    if (bundle_testing::kDeviceFile.empty()) {
        GTEST_SKIP() << "avra's m128def.inc is not installed: scripts/check installs avra";
    }
    const std::set<std::string> inFile = names_in(std::string(bundle_testing::kDeviceFile));
    // set_difference needs both ranges sorted alike. The set brings that about whatever order
    // device_names() has, and it drops duplicates, so the size checked below counts distinct
    // names.
    const std::set<std::string> inTable(device_names().begin(), device_names().end());
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(inFile.begin(), inFile.end(), inTable.begin(), inTable.end(), std::back_inserter(missing));
    std::set_difference(inTable.begin(), inTable.end(), inFile.begin(), inFile.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing from the table: " << testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not in " << bundle_testing::kDeviceFile << ": " << testing::PrintToString(extra);
    EXPECT_EQ(inTable.size(), 846U);
    // Every one is found in any case, so the table is in the order its search takes.
    for (const std::string_view name : device_names()) {
        std::string lower(name);
        // The detour through unsigned char is needed because tolower is undefined for a negative
        // char.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        const std::optional<ReservedName> found = reserved_name(lower);
        // A failed assertion ends the test here, before the empty result would be dereferenced.
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->spelling, name);
        EXPECT_EQ(found->definer, Definer::DeviceFile);
    }
    EXPECT_FALSE(reserved_name("bild"));
    // PORT is only the beginning of PORTB: a lookup must match the whole name.
    EXPECT_FALSE(reserved_name("PORT"));
}

}  // namespace
}  // namespace bundle
