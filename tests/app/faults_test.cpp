// End to end under faults a real machine has: a full disk, a killed run, two runs at once, a
// closed console, a source cut short. S65.h is always the old table or the whole new one.
#include "bmp_builder.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The complete table of an earlier run, there before every run of these tests.
const std::string kOldTable = expected_table(test_pattern(5, 4));

const Picture& display_picture()
{
    static const Picture picture = test_pattern(176, 132);
    return picture;
}

// Names in the folder other than the run's own files, such as a temporary file left behind.
std::vector<std::string> strays(const ToolFolder& folder, const std::vector<std::string>& own)
{
    std::vector<std::string> names = folder.names();
    std::erase_if(names, [&](const std::string& name) {
        return std::find(own.begin(), own.end(), name) != own.end();
    });
    return names;
}

// A killed run may leave its temporary file, but only beside S65.h and named as one.
void expect_only_temporary_files(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        EXPECT_TRUE(name.starts_with("S65.h.") && name.ends_with(".tmp")) << name;
    }
}

enum class After { OldTable, NewTable };

TEST(Faults, EveryFaultLeavesTheOldTableOrTheWholeNewOne)
{
    const std::string newTable = expected_table(display_picture());
    const std::string picture = encode_bmp(display_picture());
    struct Case {
        const char* what;
        bool onWindows;  // the fault exists for the Windows build under wine too
        std::string source;
        std::function<void(const ToolFolder&)> arrange;
        RunOptions options;
        int status;
        std::string ending;  // the console after the target line; unchecked when empty
        After after;
    };
    const Case cases[] = {
        {"disk full, as a file-size limit with SIGXFSZ ignored", false, picture, {},
         {.fileSizeLimit = 100000, .fileSizeSignalIgnored = true}, 1,
         reports(176, 132, 0) + kCannotWrite, After::OldTable},
        {"file-size limit with SIGXFSZ at its default: killed", false, picture, {},
         {.fileSizeLimit = 100000}, 128 + SIGXFSZ, "", After::OldTable},
        {"console pipe closed before the name arrives", false, picture, {},
         {.consoleClosed = true}, 0, "", After::NewTable},
        {"header cut short", true, picture.substr(0, 53), {}, {}, 1,
         failure("!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!"), After::OldTable},
        {"more pixels than the stores hold", true, encode_bmp(test_pattern(197, 197)), {}, {}, 1,
         "X-Pixel: 197 Y-Pixel: 197\n" + failure("!! Bild zu gross: hoechstens 38720 Pixel !!"),
         After::OldTable},
        {"one pixel more than the stores hold", true, encode_bmp(test_pattern(38721, 1)), {}, {}, 1,
         "X-Pixel: 38721 Y-Pixel: 1\n" + failure("!! Bild zu gross: hoechstens 38720 Pixel !!"),
         After::OldTable},
        {"S65.h read-only, refused also for root", true, picture,
         [](const ToolFolder& folder) {
             fs::permissions(folder.work() / "S65.h", fs::perms::owner_read | fs::perms::group_read);
         },
         {}, 1, kCannotWrite, After::OldTable},
    };
    for (const Case& c : cases) {
        if (tool_is_windows() && !c.onWindows) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("bild.bmp", c.source);
        folder.write("S65.h", kOldTable);
        if (c.arrange) {
            c.arrange(folder);
        }
        const ToolRun run = folder.run("bild.bmp\n", c.options);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, c.status);
        if (!c.ending.empty()) {
            expect_transcript(run, kBanner + kPrompt + kTarget + c.ending);
        }
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), c.after == After::OldTable ? kOldTable : newTable));
        const auto left = strays(folder, {"bild.bmp", "S65.h"});
        if (run.status > 128) {
            expect_only_temporary_files(left);
        } else {
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

TEST(Faults, TargetThatIsNoRegularFileIsRefusedBeforeTheSourceIsRead)
{
    struct Case {
        const char* what;
        bool onWindows;
        std::function<void(const fs::path&)> arrange;
    };
    const Case cases[] = {
        {"a directory", true, [](const fs::path& target) { fs::create_directory(target); }},
        {"a link to a device", false,
         [](const fs::path& target) { fs::create_symlink("/dev/full", target); }},
        // Wine shows a Windows program no symbolic links: a dangling one is no file at all.
        {"a link into a missing folder", false,
         [](const fs::path& target) { fs::create_symlink("fehlt/S65.h", target); }},
    };
    for (const Case& c : cases) {
        if (tool_is_windows() && !c.onWindows) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("bild.bmp", encode_bmp(display_picture()));
        c.arrange(folder.work() / "S65.h");
        const auto before = fs::symlink_status(folder.work() / "S65.h").type();
        const ToolRun run = folder.run("bild.bmp\n");
        expect_transcript(run, kBanner + kPrompt + kTarget + kCannotWrite);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(fs::symlink_status(folder.work() / "S65.h").type(), before);
        EXPECT_EQ(strays(folder, {"bild.bmp", "S65.h"}), std::vector<std::string>{});
    }
}

TEST(Faults, LinkedTargetStaysALinkAndTheFileItNamesKeepsItsPermissions)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "symbolic links and permission bits are POSIX's";
    }
    ToolFolder folder;
    folder.write("bild.bmp", encode_bmp(display_picture()));
    fs::create_directory(folder.work() / "tabellen");
    folder.write("tabellen/start.h", kOldTable);
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(folder.work() / "tabellen/start.h", permissions);
    fs::create_symlink("tabellen/start.h", folder.work() / "S65.h");

    const ToolRun run = folder.run("bild.bmp\n");
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
    EXPECT_TRUE(fs::is_symlink(folder.work() / "S65.h"));
    EXPECT_TRUE(same_bytes(folder.read("tabellen/start.h"), expected_table(display_picture())));
    EXPECT_EQ(fs::status(folder.work() / "tabellen/start.h").permissions(), permissions);
    EXPECT_EQ(strays(folder, {"bild.bmp", "S65.h", "tabellen"}), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.work() / "tabellen"), fs::directory_iterator()), 1);
}

// The picture as a file cut after `length` bytes holds it: every missing byte is 0.
Picture cut_after(Picture picture, std::size_t dataOffset, std::size_t rowBytes, std::size_t length)
{
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = dataOffset + rowBytes * static_cast<std::size_t>(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            Bgr& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            const std::size_t at = row + 3 * static_cast<std::size_t>(x);
            for (auto [channel, k] : {std::pair{&pixel.blue, 0U}, {&pixel.green, 1U}, {&pixel.red, 2U}}) {
                *channel = at + k < length ? *channel : 0;
            }
        }
    }
    return picture;
}

TEST(Faults, SourceCutShortGivesItsTableAndTheMessage)
{
    const Picture picture = test_pattern(5, 3);  // rows of 15 pixel bytes and 1 pad byte
    const std::string file = encode_bmp(picture, {.dataOffset = 60});
    // The rows stand at 60, 76 and 92, the top row last.
    struct Case {
        const char* what;
        std::size_t length;
        bool complete;
    };
    const Case cases[] = {
        {"whole", file.size(), true},
        {"only the last pad byte missing", file.size() - 1, true},
        {"the last pixel byte missing", file.size() - 2, false},
        {"cut inside the top row", 92 + 7, false},
        {"cut on a row boundary", 92, false},
        {"cut inside the gap before the data offset", 57, false},
        {"the header alone", 54, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("bild.bmp", file.substr(0, c.length));
        folder.write("S65.h", kOldTable);
        const ToolRun run = folder.run("bild.bmp\n");
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(5, 3, 1) +
                                   (c.complete ? kDone : kPixelsMissing));
        EXPECT_EQ(run.status, c.complete ? 0 : 1);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(cut_after(picture, 60, 16, c.length))));
    }
}

// How long a whole run takes here, so that stops fall before, in and after its writing.
std::chrono::microseconds run_time(const std::string& picture)
{
    ToolFolder folder;
    folder.write("bild.bmp", picture);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(folder.run("bild.bmp\n").status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
}

TEST(Faults, RunsStoppedAtRandomMomentsLeaveOneWholeTable)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "signals to wine stop wine, not the program";
    }
    const std::string picture = encode_bmp(display_picture());
    const std::string newTable = expected_table(display_picture());
    const auto whole = run_time(picture);
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int64_t> moment(0, whole.count() * 5 / 4);
    int stoppedBeforeTheEnd = 0;
    for (int k = 0; k < 100; ++k) {
        const int signal = k % 2 == 0 ? SIGKILL : SIGTERM;
        const auto after = std::chrono::microseconds(moment(random));
        SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << after.count() << " us");
        ToolFolder folder;
        folder.write("bild.bmp", picture);
        folder.write("S65.h", kOldTable);
        const ToolRun run = folder.run("bild.bmp\n", {.stopAfter = after, .stopSignal = signal});
        ASSERT_TRUE(run.finished);
        stoppedBeforeTheEnd += run.status == 128 + signal;
        const std::string table = folder.read("S65.h");
        EXPECT_TRUE(table == kOldTable || table == newTable) << table.size() << " bytes";
        expect_only_temporary_files(strays(folder, {"bild.bmp", "S65.h"}));
    }
    EXPECT_GT(stoppedBeforeTheEnd, 0) << "no run was stopped before its end";
}

TEST(Faults, TwoRunsAtOnceLeaveOneWholeTable)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "a hundred pairs of wine processes take too long";
    }
    const Picture large = display_picture();
    const Picture small = test_pattern(100, 60);
    const std::string tables[] = {expected_table(large), expected_table(small)};
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        ToolFolder folder;
        folder.write("gross.bmp", encode_bmp(large));
        folder.write("klein.bmp", encode_bmp(small));
        folder.write("S65.h", kOldTable);
        ToolRun runs[2];
        std::thread other([&] { runs[1] = folder.run("klein.bmp\n"); });
        runs[0] = folder.run("gross.bmp\n");
        other.join();
        EXPECT_EQ(runs[0].status, 0);
        EXPECT_EQ(runs[1].status, 0);
        const std::string table = folder.read("S65.h");
        EXPECT_TRUE(table == tables[0] || table == tables[1]) << table.size() << " bytes";
        EXPECT_EQ(strays(folder, {"gross.bmp", "klein.bmp", "S65.h"}), std::vector<std::string>{});
    }
}

}  // namespace
