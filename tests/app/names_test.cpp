// End to end: names with umlauts and other scripts, typed at a Windows console (the .exe under
// wine, in a pseudo-terminal) or piped in as an editor saves them. Every picture has a size of
// its own, so the table tells which file was opened.
#include "bmp_builder.h"
#include "terminal.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Ten umlauts and 29 other characters; one more "x" makes 40.
const std::string kName39 = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F" +
                            std::string(25, 'x') + ".bmp";
const std::string kName40 = "x" + kName39;
const std::string kOldTable = expected_table(test_pattern(1, 1));

// The files of the folder, their names as UTF-8 on disk.
const std::pair<std::string, Picture> kFiles[] = {
    {"B\xC3\xA4ume.bmp", test_pattern(3, 2)},
    {"\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp", test_pattern(4, 2)},  // Łódź.bmp
    {"L\xC3\xB3" "dz.bmp", test_pattern(5, 2)},                // a best-fit decoy for Łódź.bmp
    {"\xE6\x97\xA5\xE6\x9C\xAC.bmp", test_pattern(6, 2)},      // 日本.bmp
    {kName39, test_pattern(2, 3)},
    {kName40, test_pattern(3, 3)},
};

void write_files(const ToolFolder& folder)
{
    for (const auto& [name, picture] : kFiles) {
        folder.write(name, encode_bmp(picture));
    }
    folder.write("S65.h", kOldTable);
}

const Picture* picture_of(const std::string& name)
{
    for (const auto& [file, picture] : kFiles) {
        if (file == name) {
            return &picture;
        }
    }
    return nullptr;
}

// The table S65.h holds after `name` was opened; the old one when none was.
std::string table_of(const std::string& name)
{
    const Picture* picture = picture_of(name);
    return picture != nullptr ? expected_table(*picture) : kOldTable;
}

TEST(Names, TypedAtAWindowsConsoleAsTheUserTypedThem)
{
    if (!tool_is_windows()) {
        GTEST_SKIP() << "a POSIX terminal hands over the bytes as they are";
    }
    struct Case {
        const char* what;
        std::string keys;  // Enter is "\r" in the raw terminal that wine's console needs
        std::string opened;  // the file whose table S65.h must hold; none for the old table
        int status;
    };
    const Case cases[] = {
        {"umlauts", "B\xC3\xA4ume.bmp\r", "B\xC3\xA4ume.bmp", 0},
        {"outside Windows-1252, beside its decoy", "\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp\r",
         "\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp", 0},
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.bmp\r", "\xE6\x97\xA5\xE6\x9C\xAC.bmp", 0},
        {"39 characters with umlauts", kName39 + "\r", kName39, 0},
        {"40 characters refused, then a name", kName40 + "\rB\xC3\xA4ume.bmp\r", "B\xC3\xA4ume.bmp", 0},
        {"Ctrl-Z and Enter end the input", "\x1A\r", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        write_files(folder);
        Terminal console(folder, {.raw = true, .environment = {{"LANG", "C.UTF-8"}}});
        ASSERT_TRUE(console.shows_plain("Quelldatei: ", 30s)) << console.screen();
        console.type(c.keys);
        // Keys for the key wait, until the run ends: the console keeps early ones for later reads.
        std::optional<int> status;
        for (int k = 0; k < 100 && !status; ++k) {
            if (std::filesystem::exists(folder.work() / "S65.h") && folder.read("S65.h") != kOldTable) {
                console.type("x");
            }
            status = console.ended(200ms);
        }
        if (!status) {
            ADD_FAILURE() << "still running";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), table_of(c.opened)));
    }
}

TEST(Names, PipedAsAnEditorSavesThem)
{
    struct Case {
        const char* what;
        bool onPosix;  // POSIX hands over the bytes as they are: no mark dropped, no code page
        std::string input;
        std::string opened;
        std::string prompts;  // the console between the banner and the target line
    };
    const std::string tooLong = kPrompt + kIndent + "!! Dateiname zu lang: hoechstens 39 Zeichen !!";
    const Case cases[] = {
        {"UTF-8", true, "B\xC3\xA4ume.bmp\n", "B\xC3\xA4ume.bmp", kPrompt},
        {"UTF-8 with a byte-order mark", false, "\xEF\xBB\xBF" "B\xC3\xA4ume.bmp\r\n", "B\xC3\xA4ume.bmp", kPrompt},
        {"UTF-8 outside Windows-1252", true, "\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp\n", "\xC5\x81\xC3\xB3" "d\xC5\xBA.bmp",
         kPrompt},
        {"Windows-1252", false, "B\xE4ume.bmp\r\n", "B\xC3\xA4ume.bmp", kPrompt},
        {"39 characters with umlauts", true, kName39 + "\n", kName39, kPrompt},
        {"40 characters refused", true, kName40 + "\n" + kName39 + "\n", kName39, tooLong + kPrompt},
    };
    for (const Case& c : cases) {
        if (!tool_is_windows() && !c.onPosix) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        write_files(folder);
        const ToolRun run = folder.run(c.input);
        EXPECT_EQ(run.status, 0);
        const Picture& picture = *picture_of(c.opened);
        expect_transcript(run, kBanner + c.prompts + kTarget +
                                   reports(picture.width, picture.height, picture.width % 4) + kDone);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), table_of(c.opened)));
    }
}

// An overlong form is no UTF-8: POSIX takes its bytes as they are, Windows in the ANSI code page
// (Windows-1252), whose letters wine's file system stores in UTF-8.
TEST(Names, OverlongUtf8IsTakenAsBytes)
{
    struct Case {
        const char* what;
        std::string typed;
        std::string onWindows;  // the name on disk the .exe opens
    };
    const Case cases[] = {
        {"\"/\" in three bytes", "\xE0\x80\xAF.bmp", "\xC3\xA0\xE2\x82\xAC\xC2\xAF.bmp"},
        {"\"/\" in four bytes", "\xF0\x80\x80\xAF.bmp", "\xC3\xB0\xE2\x82\xAC\xE2\x82\xAC\xC2\xAF.bmp"},
    };
    const Picture picture = test_pattern(3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write(tool_is_windows() ? c.onWindows : c.typed, encode_bmp(picture));
        const ToolRun run = folder.run(c.typed + "\n");
        EXPECT_EQ(run.status, 0);
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(3, 2, 3) + kDone);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(picture)));
    }
}

// Names of the longest length that Linux allows (255 bytes): the temporary file beside each has a
// shorter name, cut before a whole character.
TEST(Names, FilesOfTheLongestNameAreWritten)
{
    const std::string umlauts = [] {
        std::string name;
        while (name.size() < 250) {
            name += "\xC3\xA4";  // ä
        }
        return name + ".bmp";
    }();
    const std::string letters = std::string(251, 'a') + ".bmp";
    ASSERT_EQ(umlauts.size(), 254U);
    const Picture picture = test_pattern(3, 2);
    for (const std::string& name : {letters, umlauts, "x" + umlauts}) {
        SCOPED_TRACE(name.size());
        if (!tool_is_windows()) {
            // bmp2s65 through S65.h, a link to the long name.
            ToolFolder folder;
            folder.write("bild.bmp", encode_bmp(picture));
            folder.write(name, kOldTable);
            std::filesystem::create_symlink(name, folder.work() / "S65.h");
            const ToolRun run = folder.run("bild.bmp\n");
            EXPECT_EQ(run.status, 0);
            expect_transcript(run, kBanner + kPrompt + kTarget + reports(3, 2, 3) + kDone);
            EXPECT_TRUE(same_bytes(folder.read(name), expected_table(picture)));
            EXPECT_EQ(std::filesystem::read_symlink(folder.work() / "S65.h"), name);
            EXPECT_EQ(folder.names().size(), 3U) << "no file left beside them";
        }
        ToolFolder folder;
        folder.write("S65.h", expected_table(picture));
        folder.write(name, kOldTable);
        const ToolRun run = folder.run("", {.command = preview_command(), .arguments = {"S65.h", name}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.console, "Vorschau: " + name + " (3 x 2 Pixel)\n");
        EXPECT_TRUE(same_bytes(folder.read(name), encode_bmp(as_displayed(picture), {.padByte = 0})));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", name}));
    }
}

}  // namespace
