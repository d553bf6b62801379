/*
 * Checks the ZIP of tables that a user downloads, the German messages for a list that cannot be
 * bundled, and the flash figures. Bundles are written into a string stream; a good one is unpacked
 * by Python, so that a reader other than the project's own judges it, and a refused one must leave
 * the stream empty. Names go in as UTF-8, while bilder.inc spells them in Windows-1252, so the
 * same name appears here in two spellings.
 */
#include "bundle/bundle.h"

#include "bundle/bundle_texts.h"
#include "readers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bundle {
namespace {

// Table text in Windows-1252, one byte a letter. The literal is split before the e, which would
// otherwise be read as another digit of the \xDF escape. The trailing blanks and the missing line
// end have to come through the ZIP unchanged.
const std::string kSmall = "; Gr\xF6\xDF" "e (X*Y): 1*1\r\n.db 0xf8, 0x00  ";
const std::string kWide = "; Gr\xF6\xDF" "e (X*Y): 2*1\r\n.db 0xf8, 0x00, 0x07, 0xe0  ";

TEST(Bundle, HoldsEachTableUnderItsNameAndThenBilderInc)
{
    if (bundle_testing::kPython.empty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const Entry entries[] = {{"start.h", "start", {1, 1}, kSmall}, {"K\xC3\xA4" "fer.h", "Kaefer", {2, 1}, kWide}};
    std::ostringstream out;
    ASSERT_EQ(write_bundle(out, entries).problem, BundleProblem::None);
    std::ostringstream again;
    write_bundle(again, entries);
    // The same entries have to give the same archive, so nothing that differs from one call to the
    // next may get into it.
    EXPECT_EQ(again.str(), out.str());

    testing_support::ToolFolder folder;
    folder.write("bilder.zip", out.str());
    const std::vector<bundle_testing::ReadEntry> read = bundle_testing::python_entries(folder, "bilder.zip");
    ASSERT_EQ(read.size(), 3U);
    EXPECT_EQ(read[0].name, "start.h");
    EXPECT_EQ(read[0].bytes, kSmall);
    EXPECT_EQ(read[1].name, "K\xC3\xA4" "fer.h");
    EXPECT_EQ(read[1].bytes, kWide);
    // The list comes last, after the tables in the order they were given.
    EXPECT_EQ(read[2].name, "bilder.inc");
    // The label stands directly before its .include, so that it is the address of the table's
    // first byte; an .equ line takes no flash. The name that is C3 A4 in the ZIP's UTF-8 is the
    // single byte E4 here.
    EXPECT_EQ(read[2].bytes,
              ".equ start_breite = 1\r\n.equ start_hoehe = 1\r\nstart:\r\n.include \"start.h\"\r\n"
              ".equ Kaefer_breite = 2\r\n.equ Kaefer_hoehe = 1\r\nKaefer:\r\n.include \"K\xE4" "fer.h\"\r\n");
}

TEST(Bundle, RefusesAListThatWouldNotUnpackOrAssembleAndSaysWhy)
{
    struct Case {
        std::vector<Entry> entries;
        BundleProblem problem;
        // Index of the entry at fault. Where two entries clash it is the first of them: Bild.h at
        // 0 and bILD.H at 2 give 0, and the text names both. An empty list also gives 0, although
        // there is no such entry.
        std::size_t entry;
        const char* text;
    };
    // A quotation mark is refused because it would end the .include string early. Names and labels
    // are both compared without regard to case, and for names that covers umlauts too.
    const Case cases[] = {
        {{}, BundleProblem::NoEntries, 0, "Keine Tabelle zum Herunterladen."},
        {{{"a.h", "a", {1, 1}, kSmall}, {"\xE6\x97\xA5.h", "b", {1, 1}, kSmall}}, BundleProblem::Name, 1,
         "Der Name \xE6\x97\xA5.h enth\xC3\xA4lt das Zeichen \"\xE6\x97\xA5\", das bilder.inc in Windows-1252 nicht "
         "schreiben kann."},
        {{{"a\"b.h", "a", {1, 1}, kSmall}}, BundleProblem::Name, 0,
         "Der Name a\"b.h enth\xC3\xA4lt \" oder ein Steuerzeichen, das in bilder.inc nicht stehen kann."},
        {{{"Bild.h", "a", {1, 1}, kSmall}, {"b.h", "b", {1, 1}, kSmall}, {"bILD.H", "c", {1, 1}, kSmall}},
         BundleProblem::NameTaken, 0,
         "Die Namen Bild.h und bILD.H sind f\xC3\xBCr Windows derselbe: es unterscheidet nicht zwischen "
         "Gro\xC3\x9F- und Kleinbuchstaben."},
        {{{"\xC3\xA4.h", "a", {1, 1}, kSmall}, {"\xC3\x84.h", "b", {1, 1}, kSmall}}, BundleProblem::NameTaken, 0,
         "Die Namen \xC3\xA4.h und \xC3\x84.h sind f\xC3\xBCr Windows derselbe: es unterscheidet nicht zwischen "
         "Gro\xC3\x9F- und Kleinbuchstaben."},
        {{{"Bilder.INC", "a", {1, 1}, kSmall}}, BundleProblem::NameTaken, 0,
         "Der Name Bilder.INC ist f\xC3\xBCr bilder.inc vergeben."},
        {{{"a.h", "a", {1, 1}, kSmall}, {"b.h", "", {1, 1}, kSmall}}, BundleProblem::Label, 1,
         "b.h: Das Label ist leer."},
        {{{"a.h", "sreg", {1, 1}, kSmall}}, BundleProblem::Label, 0,
         "a.h: Der Name sreg ist in m128def.inc schon vergeben (SREG)."},
        {{{"a.h", "bild", {1, 1}, kSmall}, {"b.h", "BILD", {1, 1}, kSmall}}, BundleProblem::Label, 0,
         "a.h: Der Name bild geh\xC3\xB6rt schon zur Tabelle b.h (dort BILD; avra unterscheidet nicht zwischen "
         "Gro\xC3\x9F- und Kleinbuchstaben)."},
        {{{"a/b.h", "a", {1, 1}, kSmall}}, BundleProblem::Zip, 0,
         "Der Name a/b.h nennt einen Ordner; bilder.zip h\xC3\xA4lt nur Dateien."},
        {{{"", "a", {1, 1}, kSmall}}, BundleProblem::Zip, 0, "Eine Tabelle hat keinen Namen."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        std::ostringstream out;
        const BundleFault fault = write_bundle(out, each.entries);
        EXPECT_EQ(fault.problem, each.problem);
        EXPECT_EQ(fault.entry, each.entry);
        EXPECT_EQ(bundle_fault_text(fault, each.entries), each.text);
        // check_bundle() has to reach the same verdict without a stream, so that a list can be
        // judged before anything is written.
        EXPECT_EQ(check_bundle(each.entries).problem, each.problem);
        // The whole list is checked before the first byte goes out. A fault in the second entry,
        // too, leaves no half-written archive behind.
        EXPECT_TRUE(out.str().empty());
    }
}

// Builds the faults by hand, since reaching some of them for real would take gigabytes of tables,
// and checks only the wording.
TEST(Bundle, ZipFaultsNameTheirEntry)
{
    struct Case {
        ZipFault fault;
        const char* text;
    };
    const Entry entries[] = {{"start.h", "start", {1, 1}, kSmall}};
    // A table whose name cannot be shown is called by its number, counted from 1: entry 0 is "1.
    // Tabelle". The two faults of the whole archive carry entry 1, one past the single table, so
    // their text must not look that entry up.
    const Case cases[] = {
        {{ZipProblem::NameNotUtf8, 0}, "Der Name der 1. Tabelle ist kein UTF-8."},
        {{ZipProblem::NameTooLong, 0}, "Der Name der 1. Tabelle ist l\xC3\xA4nger als 65.535 Bytes."},
        {{ZipProblem::TooManyEntries, 1},
         "bilder.zip hielte mehr als 65.534 Dateien, mehr als eine ZIP-Datei ohne ZIP64 fasst."},
        {{ZipProblem::EntryTooLarge, 0}, "start.h ist gr\xC3\xB6\xC3\x9F" "er als 4 GiB, mehr als eine ZIP-Datei "
                                         "ohne ZIP64 fasst."},
        {{ZipProblem::ArchiveTooLarge, 1},
         "bilder.zip w\xC3\xBCrde gr\xC3\xB6\xC3\x9F" "er als 4 GiB, mehr als eine ZIP-Datei ohne ZIP64 fasst."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text);
        const BundleFault fault{.problem = BundleProblem::Zip, .entry = each.fault.entry, .zip = each.fault};
        EXPECT_EQ(bundle_fault_text(fault, entries), each.text);
    }
}

// Two bytes a pixel: the 176 x 132 display takes 46464. The cases sit on both sides of each limit.
TEST(Flash, TheTablesBytesAndWhereAProgramReachesThem)
{
    struct Case {
        std::vector<TableSize> tables;
        std::int64_t bytes;
        Reach reach;
        // Null where only the figures are compared; the wording for that reach is checked in
        // another case.
        const char* text;
    };
    const TableSize display = {176, 132};
    const Case cases[] = {
        {{}, 0, Reach::Lpm, "Alle Tabellen zusammen: 0 Bytes Flash."},
        {{{2, 3}}, 12, Reach::Lpm, "Alle Tabellen zusammen: 12 Bytes Flash."},
        {{display}, 46464, Reach::Lpm, "Alle Tabellen zusammen: 46.464 Bytes Flash."},
        {{{128, 256}}, 65536, Reach::Lpm, "Alle Tabellen zusammen: 65.536 Bytes Flash."},
        {{{128, 256}, {1, 1}}, 65538, Reach::Elpm,
         "Alle Tabellen zusammen: 65.538 Bytes Flash. Mehr als 64 KB: lpm erreicht nur die ersten 64 KB, "
         "dar\xC3\xBC" "ber liest das Programm mit elpm, RAMPZ auf byte3() der Adresse."},
        {{display, display}, 92928, Reach::Elpm,
         "Alle Tabellen zusammen: 92.928 Bytes Flash. Mehr als 64 KB: lpm erreicht nur die ersten 64 KB, "
         "dar\xC3\xBC" "ber liest das Programm mit elpm, RAMPZ auf byte3() der Adresse."},
        {{{128, 256}, {128, 256}}, 131072, Reach::Elpm, nullptr},
        {{{128, 256}, {128, 256}, {1, 1}}, 131074, Reach::BeyondFlash,
         "Alle Tabellen zusammen: 131.074 Bytes Flash. Mehr als die 128 KB Flash eines ATmega128: avra bricht "
         "mit \"Segment start above allowed high address\" ab."},
        {{display, display, display}, 139392, Reach::BeyondFlash, nullptr},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.bytes);
        const Flash flash = flash_of(each.tables);
        EXPECT_EQ(flash.bytes, each.bytes);
        EXPECT_EQ(flash.reach, each.reach);
        if (each.text != nullptr) {
            EXPECT_EQ(flash_text(flash), each.text);
        }
    }
}

}  // namespace
}  // namespace bundle
