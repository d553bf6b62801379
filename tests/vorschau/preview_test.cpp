// End to end: s65vorschau on tables that bmp2s65 wrote, and on tables it must refuse.
#include "bmp_builder.h"
#include "same_bytes.h"
#include "terminal.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include <sys/wait.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Runs s65vorschau in the folder, without arguments unless the caller gives some. The tool then
// has to fall back on its default names, S65.h for the table and S65.vorschau.bmp for the picture,
// and several tests below rely on that.
ToolRun preview(const ToolFolder& folder, std::vector<std::string> arguments = {})
{
    return folder.run("", {.command = preview_command(), .arguments = std::move(arguments)});
}

// bmp2s65 on `source` in the folder; its S65.h is the result.
void convert(const ToolFolder& folder, const std::string& source)
{
    // The picture name is handed over with a line end, unlike in preview(), which passes names as
    // arguments.
    const ToolRun run = folder.run(source + "\n");
    // ASSERT needs a function that returns void, so the table is left in the folder for the caller
    // to read. A failure here leaves only convert(); the calling test runs on.
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.status, 0) << run.console;
}

// The preview a picture must give: its display colours in a plain 24-bit file.
std::string expected_preview(const Picture& picture)
{
    // The expectation starts from the picture as the display shows it, not from the source
    // colours, because the table keeps no more than that.
    return encode_bmp(as_displayed(picture), {.padByte = 0});
}

TEST(Preview, PictureToTableToPreviewToTableGivesTheSameTable)
{
    // Every padding of a row, and the stores' full 38720 pixels.
    const std::pair<int, int> sizes[] = {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {220, 176}};
    // Rows of a 24-bit BMP are filled up to a multiple of 4 bytes: widths 1 to 5 need 3, 6, 9, 12
    // and 15 bytes and so 1, 2, 3, 0 and 1 bytes of padding. 220 * 176 gives the 38720 pixels.
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const Picture picture = test_pattern(width, height);
        ToolFolder folder;
        folder.write("bild.bmp", encode_bmp(picture));
        convert(folder, "bild.bmp");
        const std::string table = folder.read("S65.h");

        const ToolRun run = preview(folder);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, "Vorschau: S65.vorschau.bmp (" + std::to_string(width) + " x " +
                                   std::to_string(height) + " Pixel)\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(same_bytes(folder.read("S65.vorschau.bmp"), expected_preview(picture)));
        EXPECT_TRUE(same_bytes(folder.read("bild.bmp"), encode_bmp(picture))) << "the source picture";

        // The first table has to be out of the way before the second conversion. If it stayed, the
        // comparison below would also match when nothing new was written.
        fs::rename(folder.work() / "S65.h", folder.work() / "erste.h");
        convert(folder, "S65.vorschau.bmp");
        // Colours may be lost on the way from the source to the first table, but not after that:
        // the preview's colours have to convert back to the very same bytes.
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), table));
    }
}

TEST(Preview, PictureNameFollowsTheTableName)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string table;
        std::string picture;
    };
    // The rule these cases fix: a .h or .bmp ending gives way to .vorschau.bmp, a name without
    // ending gets it appended, and the folder part stays. A second argument is taken as it is, and
    // after "--" a name may begin with a dash.
    const Case cases[] = {
        {{}, "S65.h", "S65.vorschau.bmp"},
        {{"bilder/start.h"}, "bilder/start.h", "bilder/start.vorschau.bmp"},
        {{"tabelle"}, "tabelle", "tabelle.vorschau.bmp"},
        {{"bild.bmp"}, "bild.bmp", "bild.vorschau.bmp"},
        {{"S65.h", "bilder/vorschau.bmp"}, "S65.h", "bilder/vorschau.bmp"},
        {{"--", "-tabelle.h"}, "-tabelle.h", "-tabelle.vorschau.bmp"},
    };
    const Picture picture = test_pattern(3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " -> " + c.picture);
        ToolFolder folder;
        // Made for each case, since both a table and a picture may lie in it.
        fs::create_directory(folder.work() / "bilder");
        folder.write(c.table, expected_table(picture));
        const ToolRun run = preview(folder, c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, "Vorschau: " + c.picture + " (3 x 2 Pixel)\n");
        EXPECT_TRUE(same_bytes(folder.read(c.picture), expected_preview(picture)));
    }
}

TEST(Preview, OptionsAndWrongCalls)
{
    const std::string usage = "Aufruf: s65vorschau [TABELLE [BILD]]\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string console;  // its start
        std::string errors;   // its start
    };
    // Status 2 stands for a wrong call, with the message on the error stream and the console left
    // empty; help and version give 0 and the reverse. A table the tool refuses gives status 1
    // instead, as the later tests show. --help also wins when a table name comes before it.
    const Case cases[] = {
        {{"-h"}, 0, usage, ""},
        {{"--help"}, 0, usage, ""},
        {{"/?"}, 0, usage, ""},
        {{"S65.h", "--help"}, 0, usage, ""},
        {{"--version"}, 0, "s65vorschau 1.0\n", ""},
        {{"-v"}, 2, "", "!! Unbekannte Option: -v !!\n\n" + usage},
        {{"--farbe"}, 2, "", "!! Unbekannte Option: --farbe !!\n\n" + usage},
        {{"a.h", "b.bmp", "c.bmp"}, 2, "", "!! Zu viele Namen: c.bmp !!\n\n" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ToolFolder folder;
        // A good table under the default name, so that a call which wrongly went on to work would
        // leave a picture for the last check of the loop to find.
        folder.write("S65.h", expected_table(test_pattern(1, 1)));
        const ToolRun run = preview(folder, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.console.substr(0, c.console.size()), c.console);
        // The comparison of the start holds for any output when the expected text is empty, so
        // emptiness is compared separately.
        EXPECT_EQ(run.console.empty(), c.console.empty()) << run.console;
        EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
        EXPECT_EQ(run.errors.empty(), c.errors.empty()) << run.errors;
        EXPECT_FALSE(fs::exists(folder.work() / "S65.vorschau.bmp"));
    }
    // The loop compares only how the output starts; here nothing may follow the version line.
    ToolFolder folder;
    EXPECT_EQ(preview(folder, {"--version"}).console, "s65vorschau 1.0\n");
}

TEST(Preview, HelpFitsAnEightyColumnConsole)
{
    ToolFolder folder;
    const std::string help = preview(folder, {"--help"}).console;
    ASSERT_FALSE(help.empty());
    std::size_t start = 0;
    // Each pass measures one line without its line end, so 79 bytes pass and 80 fail. Text after
    // the last line end would not be measured.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LT(end - start, 80U) << help.substr(start, end - start);
    }
    EXPECT_NE(help.find("S65.vorschau.bmp"), std::string::npos) << "the default picture name";
}

TEST(Preview, ToleratedFormsGiveTheSamePicture)
{
    const Picture picture = test_pattern(4, 3);
    const std::string table = expected_table(picture);
    // Works on a copy of the table and replaces each occurrence. The search goes on behind the
    // inserted text, so a replacement that contains the searched text cannot be found again.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = table;
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    std::string upper = table;
    // Only the two digits behind 0x change, 0xab to 0xAB, while the x stays small. The step of 4
    // goes past the whole entry.
    for (std::size_t at = 0; (at = upper.find("0x", at)) != std::string::npos; at += 4) {
        upper[at + 2] = static_cast<char>(std::toupper(upper[at + 2]));
        upper[at + 3] = static_cast<char>(std::toupper(upper[at + 3]));
    }
    // In the UTF-8 case the two bytes of the umlaut and the sharp s become four, so the rest of
    // the size line moves by two bytes.
    const std::pair<const char*, std::string> cases[] = {
        {"LF line ends", replaced("\r\n", "\n")},
        {"upper-case digits", upper},
        {"size line in UTF-8", replaced("\xF6\xDF", "\xC3\xB6\xC3\x9F")},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        ToolFolder folder;
        folder.write("S65.h", text);
        const ToolRun run = preview(folder);
        EXPECT_EQ(run.status, 0) << run.console;
        EXPECT_TRUE(same_bytes(folder.read("S65.vorschau.bmp"), expected_preview(picture)));
    }
}

TEST(Preview, RefusedTableNamesItsFaultAndKeepsTheOldPicture)
{
    const std::string table = expected_table(test_pattern(2, 2));
    const std::string threeRows = expected_table(test_pattern(2, 3));
    const std::string oldPicture = encode_bmp(test_pattern(1, 1));
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // after "!! S65.h "
    };
    // A fault within an entry is reported at the entry's start: the changed byte at offset 31 is
    // column 12, the message says 11. 221 * 176 is 38896 pixels, and the size is refused before
    // its much too short row is looked at. The literal with \xDF is split because the following e
    // would otherwise be read as another hex digit.
    const Case cases[] = {
        {"an empty file", "", "Zeile 1, Spalte 1: Groessenzeile \"; Groesse (X*Y): Breite*Hoehe\" erwartet"},
        {"a size beyond the stores", "; Gr\xF6\xDF" "e (X*Y): 221*176\r\n.db 0x00, 0x00  ",
         "Zeile 1, Spalte 16: 1 bis 38720 Pixel erwartet"},
        {"a bad digit", table.substr(0, 31) + "z" + table.substr(32), "Zeile 2, Spalte 11: Eintrag 0x.. erwartet"},
        {"an entry missing", table.substr(0, 40) + table.substr(46),
         "Zeile 2, Spalte 21: \", 0x..\" erwartet (4 Eintraege je Zeile)"},
        {"a row missing", table.substr(0, 48), "Zeile 3, Spalte 1: \".db \" fuer Bildzeile 2 von 2 erwartet"},
        {"two rows of three missing", threeRows.substr(0, 48),
         "Zeile 3, Spalte 1: \".db \" fuer Bildzeile 2 von 3 erwartet"},
        {"an entry past the row", table.substr(0, 46) + ", 0x00" + table.substr(46),
         "Zeile 2, Spalte 27: Zeilenende erwartet (4 Eintraege je Zeile)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", c.text);
        folder.write("S65.vorschau.bmp", oldPicture);
        const ToolRun run = preview(folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "!! S65.h " + c.message + " !!\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder.read("S65.vorschau.bmp"), oldPicture);
        // The table and the old picture are the two names; a third would be a leftover of the
        // broken-off run.
        EXPECT_EQ(folder.names().size(), 2U) << "a file left behind";
    }
}

TEST(Preview, MissingTableIsNamedPlainly)
{
    const std::string oldPicture = encode_bmp(test_pattern(1, 1));
    // A folder in the table's place has to give the same message as no table at all.
    const std::pair<const char*, std::function<void(const ToolFolder&)>> cases[] = {
        {"no table", [](const ToolFolder&) {}},
        {"a folder of the table's name", [](const ToolFolder& folder) { fs::create_directory(folder.work() / "S65.h"); }},
    };
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        ToolFolder folder;
        arrange(folder);
        folder.write("S65.vorschau.bmp", oldPicture);
        const ToolRun run = preview(folder);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "!! Tabelle nicht vorhanden: S65.h !!\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder.read("S65.vorschau.bmp"), oldPicture);
    }
}

TEST(Preview, PictureThatIsTheTableItselfIsRefused)
{
    // The second call reaches the table through a link, so comparing the two names as text would
    // not be enough to notice it.
    const std::vector<std::string> calls[] = {{"tabelle.h", "tabelle.h"}, {"tabelle.h", "verweis.bmp"}};
    for (const auto& arguments : calls) {
        SCOPED_TRACE(arguments[1]);
        ToolFolder folder;
        const std::string table = expected_table(test_pattern(2, 2));
        folder.write("tabelle.h", table);
        // The target is relative and therefore looked up in the folder that holds the link.
        fs::create_symlink("tabelle.h", folder.work() / "verweis.bmp");
        const ToolRun run = preview(folder, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "!! Bild und Tabelle sind dieselbe Datei: " + arguments[1] + " !!\n");
        EXPECT_EQ(folder.read("tabelle.h"), table);
    }
}

// A console shows the names as the user typed them: on Windows through the wide console
// interface, whatever its code page, which wine's console hands on as UTF-8.
TEST(Preview, NamesWithUmlautsShowAsTypedAtAConsole)
{
    const std::string table = "B\xC3\xA4ume.h";
    const std::string picture = "B\xC3\xA4ume.vorschau.bmp";
    ToolFolder folder;
    folder.write(table, expected_table(test_pattern(3, 2)));
    std::vector<std::string> command = preview_command();
    command.push_back(table);
    Terminal console(folder, {.command = command, .raw = true, .environment = {{"LANG", "C.UTF-8"}}});
    EXPECT_TRUE(console.shows_plain("Vorschau: " + picture + " (3 x 2 Pixel)", std::chrono::seconds(30)))
        << console.screen();
    // This is a wait status, not the exit code itself: WIFEXITED has to hold before WEXITSTATUS
    // means anything. The picture is read only after the program has ended.
    const std::optional<int> status = console.ended(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(same_bytes(folder.read(picture), expected_preview(test_pattern(3, 2))));
}

TEST(Preview, PictureThatCannotBeReplacedKeepsItsOldBytes)
{
    ToolFolder folder;
    folder.write("S65.h", expected_table(test_pattern(2, 2)));
    const std::string oldPicture = encode_bmp(test_pattern(1, 1));
    folder.write("alt.bmp", oldPicture);
    // Read-only for owner and group. On POSIX systems a rename over this file would still succeed,
    // since that needs write permission on the folder and not on the file; a tool that replaces
    // its picture by renaming has to look at the file's own permissions to pass.
    fs::permissions(folder.work() / "alt.bmp", fs::perms::owner_read | fs::perms::group_read);
    const ToolRun run = preview(folder, {"S65.h", "alt.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "!! Bild alt.bmp kann nicht geschrieben werden !!\n");
    EXPECT_EQ(folder.read("alt.bmp"), oldPicture);
    // The whole list is compared, order included, so neither a temporary file nor a picture under
    // the default name may appear.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "alt.bmp"}));
}

}  // namespace
