// End to end: s65vorschau on tables that bmp2s65 wrote, and on tables it must refuse.
#include "bmp_builder.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

ToolRun preview(const ToolFolder& folder, std::vector<std::string> arguments = {})
{
    return folder.run("", {.command = preview_command(), .arguments = std::move(arguments)});
}

// bmp2s65 on `source` in the folder; its S65.h is the result.
void convert(const ToolFolder& folder, const std::string& source)
{
    const ToolRun run = folder.run(source + "\n");
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.status, 0) << run.console;
}

// The preview a picture must give: its display colours in a plain 24-bit file.
std::string expected_preview(const Picture& picture)
{
    return encode_bmp(as_displayed(picture), {.padByte = 0});
}

TEST(Preview, PictureToTableToPreviewToTableGivesTheSameTable)
{
    // Every padding of a row, and the stores' full 38720 pixels.
    const std::pair<int, int> sizes[] = {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {220, 176}};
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
        EXPECT_EQ(run.console, "Vorschau: S65.bmp (" + std::to_string(width) + " x " + std::to_string(height) +
                                   " Pixel)\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(same_bytes(folder.read("S65.bmp"), expected_preview(picture)));

        fs::rename(folder.work() / "S65.h", folder.work() / "erste.h");
        convert(folder, "S65.bmp");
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
    const Case cases[] = {
        {{}, "S65.h", "S65.bmp"},
        {{"bilder/start.h"}, "bilder/start.h", "bilder/start.bmp"},
        {{"tabelle"}, "tabelle", "tabelle.bmp"},
        {{"S65.h", "bilder/vorschau.bmp"}, "S65.h", "bilder/vorschau.bmp"},
        {{"--", "-tabelle.h"}, "-tabelle.h", "-tabelle.bmp"},
    };
    const Picture picture = test_pattern(3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + " -> " + c.picture);
        ToolFolder folder;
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
        std::string starts;
    };
    const Case cases[] = {
        {{"-h"}, 0, usage},
        {{"--help"}, 0, usage},
        {{"--version"}, 0, "s65vorschau 1.0\n"},
        {{"--farbe"}, 2, usage},
        {{"a.h", "b.bmp", "c.bmp"}, 2, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        ToolFolder folder;
        folder.write("S65.h", expected_table(test_pattern(1, 1)));
        const ToolRun run = preview(folder, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.console.rfind(c.starts, 0), 0U) << run.console;
        EXPECT_EQ(run.errors, "");
        EXPECT_FALSE(fs::exists(folder.work() / "S65.bmp"));
    }
    ToolFolder folder;
    EXPECT_EQ(preview(folder, {"--version"}).console, "s65vorschau 1.0\n");
}

TEST(Preview, ToleratedFormsGiveTheSamePicture)
{
    const Picture picture = test_pattern(4, 3);
    const std::string table = expected_table(picture);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = table;
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    std::string upper = table;
    for (std::size_t at = 0; (at = upper.find("0x", at)) != std::string::npos; at += 4) {
        upper[at + 2] = static_cast<char>(std::toupper(upper[at + 2]));
        upper[at + 3] = static_cast<char>(std::toupper(upper[at + 3]));
    }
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
        EXPECT_TRUE(same_bytes(folder.read("S65.bmp"), expected_preview(picture)));
    }
}

TEST(Preview, RefusedTableNamesItsFaultAndKeepsTheOldPicture)
{
    const std::string table = expected_table(test_pattern(2, 2));
    const std::string oldPicture = encode_bmp(test_pattern(1, 1));
    struct Case {
        const char* what;
        std::optional<std::string> text;  // no table at all when empty
        std::string message;
    };
    const Case cases[] = {
        {"no table", std::nullopt, "Zeile 0, Spalte 0: lesbare Datei erwartet"},
        {"an empty file", "", "Zeile 1, Spalte 1: Groessenzeile \"; Groesse (X*Y): Breite*Hoehe\" erwartet"},
        {"a size beyond the stores", "; Gr\xF6\xDF" "e (X*Y): 221*176\r\n.db 0x00, 0x00  ",
         "Zeile 1, Spalte 16: 1 bis 38720 Pixel erwartet"},
        {"a bad digit", table.substr(0, 31) + "z" + table.substr(32), "Zeile 2, Spalte 11: Eintrag 0x.. erwartet"},
        {"an entry missing", table.substr(0, 40) + table.substr(46),
         "Zeile 2, Spalte 21: \", 0x..\" erwartet (4 Eintraege je Zeile)"},
        {"a row missing", table.substr(0, 48), "Zeile 3, Spalte 1: \".db \" fuer Bildzeile 2 von 2 erwartet"},
        {"an entry past the row", table.substr(0, 46) + ", 0x00" + table.substr(46),
         "Zeile 2, Spalte 27: Zeilenende erwartet (4 Eintraege je Zeile)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        if (c.text) {
            folder.write("S65.h", *c.text);
        }
        folder.write("S65.bmp", oldPicture);
        const ToolRun run = preview(folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "!! S65.h " + c.message + " !!\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(folder.read("S65.bmp"), oldPicture);
        EXPECT_EQ(folder.names().size(), c.text ? 2U : 1U) << "a file left behind";
    }
}

TEST(Preview, PictureThatIsTheTableItselfIsRefused)
{
    ToolFolder folder;
    const std::string table = expected_table(test_pattern(2, 2));
    folder.write("tabelle.bmp", table);
    const ToolRun run = preview(folder, {"tabelle.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "!! Bild und Tabelle sind dieselbe Datei: tabelle.bmp !!\n");
    EXPECT_EQ(folder.read("tabelle.bmp"), table);
}

TEST(Preview, PictureThatCannotBeReplacedKeepsItsOldBytes)
{
    ToolFolder folder;
    folder.write("S65.h", expected_table(test_pattern(2, 2)));
    const std::string oldPicture = encode_bmp(test_pattern(1, 1));
    folder.write("S65.bmp", oldPicture);
    fs::permissions(folder.work() / "S65.bmp", fs::perms::owner_read | fs::perms::group_read);
    const ToolRun run = preview(folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "!! Bild S65.bmp kann nicht geschrieben werden !!\n");
    EXPECT_EQ(folder.read("S65.bmp"), oldPicture);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.bmp", "S65.h"}));
}

}  // namespace
