// End to end under faults a real machine has: a full disk, a killed or interrupted run, two runs
// at once, a closed console, a source cut short, a temporary name swapped during the run. S65.h
// is always the old table or the whole new one.
#include "bmp_builder.h"
#include "link_chains.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        {"file-size limit with SIGXFSZ at its default, which the write ignores", false, picture, {},
         {.fileSizeLimit = 100000}, 1, reports(176, 132, 0) + kCannotWrite, After::OldTable},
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
        {"a FIFO", false, [](const fs::path& target) { ASSERT_EQ(mkfifo(target.c_str(), 0644), 0); }},
        {"a link to itself", false, [](const fs::path& target) { fs::create_symlink("S65.h", target); }},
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
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const LinkChain& chain : link_chains()) {
        SCOPED_TRACE(chain.what);
        ToolFolder folder;
        folder.write("bild.bmp", encode_bmp(display_picture()));
        lay_link_chain(folder, chain, kOldTable, permissions);

        const ToolRun run = folder.run("bild.bmp\n");
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
        expect_link_chain_kept(folder, chain, expected_table(display_picture()), permissions);
        EXPECT_EQ(strays(folder, {"bild.bmp", "S65.h", "tabellen", "zwischen"}), std::vector<std::string>{});
    }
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

// Polls `condition` until it holds; false when it did not within ten seconds.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The name of the run's temporary file, once there is one.
std::string temporary_name(const ToolFolder& folder)
{
    for (const std::string& name : folder.names()) {
        if (name.starts_with("S65.h.") && name.ends_with(".tmp")) {
            return name;
        }
    }
    return {};
}

// A source that holds the run at its first read: a FIFO in the folder. The run opens it at the
// prompt, creates its temporary file and then waits for the picture the test sends.
class SourceFifo {
public:
    SourceFifo(const ToolFolder& folder, const std::string& name) : path_(folder.work() / name)
    {
        EXPECT_EQ(mkfifo(path_.c_str(), 0644), 0);
    }
    ~SourceFifo() { close(); }
    SourceFifo(const SourceFifo&) = delete;
    SourceFifo& operator=(const SourceFifo&) = delete;

    // Opens the writing end once the run has opened the reading end, then waits for the run's
    // temporary file. Its name, or empty when the run got no further within the time.
    std::string connect(const ToolFolder& folder)
    {
        std::string temporary;
        const bool connected = eventually([&] {
            writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer_ >= 0;
        }) && fcntl(writer_, F_SETFL, 0) == 0;
        return connected && eventually([&] { return !(temporary = temporary_name(folder)).empty(); }) ? temporary
                                                                                                       : "";
    }

    // The whole picture, then the end of the file. A run that has gone takes nothing.
    void send(std::string_view bytes)
    {
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        while (!bytes.empty()) {
            const ssize_t written = write(writer_, bytes.data(), bytes.size());
            if (written <= 0) {
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        std::signal(SIGPIPE, previous);
        close();
    }

    void close()
    {
        if (writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }

private:
    fs::path path_;
    int writer_ = -1;
};

const auto kTableMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

TEST(Faults, TemporaryNameSwappedDuringTheRunIsNotRenamed)
{
    struct Case {
        const char* what;
        bool onWindows;
        std::function<void(const fs::path&)> swap;  // given the temporary name
        std::vector<std::string> after;             // the names in the folder after the run
    };
    const Case cases[] = {
        {"for a link to another file", false,
         [](const fs::path& temporary) {
             fs::remove(temporary);
             fs::create_symlink("opfer.h", temporary);
         },
         {"S65.h", "bild.bmp", "opfer.h"}},
        {"for a copy of another file", true,
         [](const fs::path& temporary) {
             fs::rename(temporary, temporary.parent_path() / "weg.tmp");
             fs::copy_file(temporary.parent_path() / "opfer.h", temporary);
         },
         {"S65.h", "bild.bmp", "opfer.h", "weg.tmp"}},
    };
    const auto victimMode = fs::perms::owner_read | fs::perms::owner_write;
    for (const Case& c : cases) {
        if (tool_is_windows() && !c.onWindows) {
            continue;
        }
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        fs::permissions(folder.work() / "S65.h", kTableMode);
        folder.write("opfer.h", "Opfer\n");
        fs::permissions(folder.work() / "opfer.h", victimMode);
        SourceFifo source(folder, "bild.bmp");

        const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t) {
            const std::string temporary = source.connect(folder);
            ASSERT_NE(temporary, "") << "no temporary file while the run reads";
            c.swap(folder.work() / temporary);
            source.send(encode_bmp(display_picture()));
        }});
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kCannotWrite);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(folder.read("opfer.h"), "Opfer\n");
        EXPECT_EQ(fs::symlink_status(folder.work() / "opfer.h").permissions(), victimMode);
        EXPECT_EQ(fs::symlink_status(folder.work() / "S65.h").type(), fs::file_type::regular);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
        EXPECT_EQ(fs::status(folder.work() / "S65.h").permissions(), kTableMode);
        EXPECT_EQ(folder.names(), c.after);
    }
}

TEST(Faults, InterruptDuringTheRunRemovesTheTemporaryFileAndEndsByTheSignal)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "signals to wine stop wine, not the program";
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        SourceFifo source(folder, "bild.bmp");
        const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
            ASSERT_NE(source.connect(folder), "") << "no temporary file while the run reads";
            kill(child, signal);
            source.close();
        }});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "bild.bmp"}));
    }
}

}  // namespace
