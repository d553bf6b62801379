// A page of several pictures without a browser: each table's default name and label, what was
// typed kept and judged, and bilder.zip of the tables made, with what the page says of it.
#include "page/list.h"

#include <gtest/gtest.h>

#include <sstream>

#include <string>
#include <vector>

namespace page {
namespace {

std::vector<ListEntry> list_of_files(const std::vector<std::string>& files)
{
    std::vector<ListEntry> list;
    for (const std::string& file : files) {
        list.push_back({file, std::nullopt, std::nullopt, {}, {}});
    }
    return list;
}

std::vector<std::string> names_of(const std::vector<Naming>& naming)
{
    std::vector<std::string> names;
    for (const Naming& each : naming) {
        names.push_back(each.name);
    }
    return names;
}

TEST(PageList, DefaultNamesOfTheTables)
{
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> names;
    };
    const std::string long_stem(45, 'x');
    const Case cases[] = {
        {{"start.png"}, {"S65.h"}},  // a list of one names its table as the single page does
        {{"start.png", "ziffern.bmp", "zeiger.gif"}, {"start.h", "ziffern.h", "zeiger.h"}},
        // Windows folds case: the second and third name take numbers.
        {{"bild.png", "Bild.bmp", "BILD.gif"}, {"bild.h", "Bild_2.h", "BILD_3.h"}},
        {{"bilder.png", "Bilder.inc.png", "bilder.jpg"}, {"bilder.h", "Bilder.inc.h", "bilder_2.h"}},
        {{"bilder.inc", "a.png"}, {"bilder.h", "a.h"}},
        // At most 39 characters, the number within them; none ends in a dot or a space.
        {{long_stem + ".png", long_stem + "y.png"}, {std::string(37, 'x') + ".h", std::string(35, 'x') + "_2.h"}},
        {{std::string(36, 'a') + ". .png", "b"}, {std::string(36, 'a') + ".h", "b.h"}},
        // Characters a Windows name may not hold, and those Windows-1252 lacks, become "_".
        {{"a:b?.png", "tab\tle.png", "\xE2\x82\xAC" "\xE2\x9C\x93.png", "Bäume.png"},
         {"a_b_.h", "tab_le.h", "\xE2\x82\xAC_.h", "Bäume.h"}},
        // Device names, also before an extension; a name of dots alone.
        {{"CON.png", "nul.x.png", "com1.bmp", ".png", "..png"}, {"bild_CON.h", "bild_nul.x.h", "bild_com1.h",
                                                               ".png.h", "bild.h"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.files.front());
        const std::vector<Naming> naming = naming_of(list_of_files(each.files));
        EXPECT_EQ(names_of(naming), each.names);
        for (const Naming& entry : naming) {
            EXPECT_EQ(entry.nameFault, "") << entry.name;
        }
    }
}

TEST(PageList, TypedNamesAndLabelsStayAndAreJudged)
{
    std::vector<ListEntry> list = list_of_files({"start.png", "Start.bmp", "1.png", "portb.png", "x.png"});
    list[1].name = "START.h";
    list[4].label = "9x";
    const std::vector<Naming> naming = naming_of(list);
    // The typed name stays, and the default before it gives way.
    EXPECT_EQ(names_of(naming), (std::vector<std::string>{"start_2.h", "START.h", "1.h", "portb.h", "x.h"}));
    const std::vector<std::string> labels = {"start_2", "START", "bild_1", "bild_portb", "9x"};
    for (std::size_t k = 0; k < labels.size(); ++k) {
        EXPECT_EQ(naming[k].label, labels[k]);
    }
    EXPECT_EQ(naming[4].labelFault, "Ein Label darf nicht mit einer Ziffer beginnen.");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(naming[k].labelFault, "") << k;
    }
    // A typed name and label that clash with another entry's, a name Windows refuses.
    list[0].name = "start.H";
    list[0].label = "Start_breite";
    list[1].label = "start";
    list[2].name = "a:b.h";
    const std::vector<Naming> clash = naming_of(list);
    EXPECT_EQ(clash[0].name, "start.H");
    EXPECT_EQ(clash[0].labelFault, "Der Name Start_breite gehört schon zur Tabelle START.h (dort start_breite; avra "
                                   "unterscheidet nicht zwischen Groß- und Kleinbuchstaben).");
    EXPECT_EQ(clash[2].nameFault, "Das Zeichen : ist in Windows-Dateinamen verboten.");
    // A list of one: the typed name, else S65.h.
    std::vector<ListEntry> one = list_of_files({"start.png"});
    one[0].name = "logo.h";
    EXPECT_EQ(naming_of(one)[0].name, "logo.h");
    EXPECT_EQ(naming_of(one)[0].label, "logo");
}

TEST(PageList, ReadFromThePagesForm)
{
    const std::vector<ListEntry> list =
        list_of("datei0=a+b.png&breite0=176&hoehe0=132&datei1=c%26d.png&name1=x.h&label1=&breite1=-3&datei3=weg.png");
    ASSERT_EQ(list.size(), 2U);  // numbered from 0 without a gap
    EXPECT_EQ(list[0].file, "a b.png");
    EXPECT_EQ(list[0].size, (framing::Size{176, 132}));
    EXPECT_FALSE(list[0].name.has_value());
    EXPECT_EQ(list[1].file, "c&d.png");
    EXPECT_EQ(list[1].name, "x.h");
    EXPECT_EQ(list[1].label, "");
    EXPECT_EQ(list[1].size, (framing::Size{}));
}

struct Download {
    Bundle bundle;
    std::string zip;
};

Download download_of(std::span<const ListEntry> list)
{
    std::ostringstream zip;
    Bundle bundle = bundle_of(list, zip);
    EXPECT_EQ(bundle.written, !zip.str().empty());
    return {std::move(bundle), std::move(zip).str()};
}

// The names in a ZIP's central directory, in order.
std::vector<std::string> zip_names(const std::string& zip)
{
    const auto number = [&zip](std::size_t at, int bytes) {
        std::size_t value = 0;
        for (int k = bytes - 1; k >= 0; --k) {
            value = value << 8U | static_cast<unsigned char>(zip.at(at + static_cast<std::size_t>(k)));
        }
        return value;
    };
    std::vector<std::string> names;
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        names.push_back(zip.substr(at + 46, number(at + 28, 2)));
    }
    return names;
}

TEST(PageList, BundleOfTheTablesMade)
{
    const std::string table = "; Gr\xF6\xDF" "e (X*Y): 1*1\r\n.db 0x00, 0x00\r\n";
    std::vector<ListEntry> list = list_of_files({"start.png", "kaputt.png", "ziffern.png", "leer.txt"});
    list[0].size = {1, 1};
    list[0].table = table;
    list[2].size = {176, 132};
    list[2].table = table;
    const auto [made, zip] = download_of(list);
    EXPECT_EQ(zip_names(zip), (std::vector<std::string>{"start.h", "ziffern.h", "bilder.inc"}));
    EXPECT_NE(zip.find(".equ start_breite = 1\r\n.equ start_hoehe = 1\r\nstart:\r\n.include \"start.h\"\r\n"),
              std::string::npos);
    EXPECT_EQ(made.flash, "Alle Tabellen zusammen: 46.466 Bytes Flash.");
    EXPECT_EQ(made.said, "Ohne Tabelle, nicht in bilder.zip: kaputt.png, leer.txt\n");
    EXPECT_FALSE(made.alarm);
    EXPECT_FALSE(made.beyondFlash);
    EXPECT_EQ(download_of(list).zip, zip);  // the same list, the same bytes

    // What keeps bilder.zip back, named.
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::string> label;
        std::string said;
    };
    const Case cases[] = {
        {"a name Windows refuses", "a*b.h", std::nullopt,
         "!! Kein bilder.zip: start.png: Das Zeichen * ist in Windows-Dateinamen verboten. !!\n"},
        {"a name bilder.inc cannot hold", "\xE2\x9C\x93.h", std::nullopt,
         "!! Kein bilder.zip: Der Name \xE2\x9C\x93.h enthält das Zeichen \"\xE2\x9C\x93\", das bilder.inc in "
         "Windows-1252 nicht schreiben kann. !!\n"},
        {"the name of bilder.inc", "BILDER.INC", std::nullopt,
         "!! Kein bilder.zip: Der Name BILDER.INC ist für bilder.inc vergeben. !!\n"},
        {"a label of m128def.inc", std::nullopt, "SREG",
         "!! Kein bilder.zip: start.h: Der Name SREG ist in m128def.inc schon vergeben (SREG). !!\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<ListEntry> faulty = list;
        faulty[0].name = each.name;
        faulty[0].label = each.label;
        faulty[1].table = {};
        const auto [refused, nothing] = download_of(faulty);
        EXPECT_FALSE(refused.written);
        EXPECT_TRUE(refused.alarm);
        EXPECT_EQ(refused.said, "Ohne Tabelle, nicht in bilder.zip: kaputt.png, leer.txt\n" + each.said);
    }

    // Three tables of the display's size pass the ATmega128's flash; none made gives no bilder.zip.
    std::vector<ListEntry> three = list_of_files({"a.png", "b.png", "c.png"});
    for (ListEntry& entry : three) {
        entry.size = {176, 132};
        entry.table = table;
    }
    const Bundle full = download_of(three).bundle;
    EXPECT_TRUE(full.written);
    EXPECT_FALSE(full.alarm);
    EXPECT_TRUE(full.beyondFlash);
    EXPECT_EQ(full.flash, "Alle Tabellen zusammen: 139.392 Bytes Flash. Mehr als die 128 KB Flash eines ATmega128: "
                          "avra bricht mit \"Segment start above allowed high address\" ab.");
    const Bundle none = download_of(list_of_files({"a.txt", "b.txt"})).bundle;
    EXPECT_FALSE(none.written);
    EXPECT_EQ(none.flash, "");
    EXPECT_EQ(none.said, "Ohne Tabelle, nicht in bilder.zip: a.txt, b.txt\n!! Kein bilder.zip: Keine Tabelle zum "
                         "Herunterladen. !!\n");
}

}  // namespace
}  // namespace page
