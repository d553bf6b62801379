// End to end under faults a real machine has: a full disk or a file-size limit, a killed or
// interrupted run, two runs at once, a closed console, a source cut short or held open, a
// temporary name swapped during the run. S65.h (and the picture of s65vorschau) is always the
// old file or the whole new one, and an interrupted run leaves no temporary file.
#include "bmp_builder.h"
#include "link_chains.h"
#include "other_user.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A killed run may leave its temporary file, but only beside its target and named as one.
void expect_only_temporary_files(const std::vector<std::string>& names, const std::string& target)
{
    for (const std::string& name : names) {
        EXPECT_TRUE(name.starts_with(target + ".") && name.ends_with(".tmp")) << name;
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
        EXPECT_EQ(strays(folder, {"bild.bmp", "S65.h"}), std::vector<std::string>{});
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

// The signals that end a run by default and that the run takes care of.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP,    SIGINT,  SIGIO,   SIGPROF, SIGQUIT,
                                  SIGTERM, SIGVTALRM, SIGXCPU, SIGUSR1, SIGUSR2};

// The signals that end a run, each then SIGKILL, in turn.
constexpr int kStops[] = {SIGINT,  SIGKILL, SIGTERM, SIGKILL, SIGHUP,  SIGKILL, SIGQUIT,   SIGKILL,
                          SIGALRM, SIGKILL, SIGUSR1, SIGKILL, SIGUSR2, SIGKILL, SIGXCPU,   SIGKILL,
                          SIGPROF, SIGKILL, SIGIO,   SIGKILL, SIGVTALRM, SIGKILL};

TEST(Faults, RunsStoppedAtRandomMomentsLeaveOneWholeFileAndOnlyAKillLeavesATemporaryOne)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "signals to wine stop wine, not the program";
    }
    const std::string picture = encode_bmp(display_picture());
    const std::string newTable = expected_table(display_picture());
    const std::string oldPicture = encode_bmp(test_pattern(5, 4), {.padByte = 0});
    const std::string newPicture = encode_bmp(as_displayed(display_picture()), {.padByte = 0});
    struct Tool {
        const char* what;
        std::function<ToolRun(const ToolFolder&, RunOptions)> run;
        std::string target;
        std::string old;
        std::string whole;
    };
    const Tool tools[] = {
        {"bmp2s65", [](const ToolFolder& folder, RunOptions options) { return folder.run("bild.bmp\n", options); },
         "S65.h", kOldTable, newTable},
        {"s65vorschau",
         [](const ToolFolder& folder, RunOptions options) {
             options.command = preview_command();
             options.arguments = {"neu.h", "S65.vorschau.bmp"};
             return folder.run("", options);
         },
         "S65.vorschau.bmp", oldPicture, newPicture},
    };
    std::mt19937 random(20261222);
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.what);
        const auto arrange = [&](const ToolFolder& folder) {
            folder.write("bild.bmp", picture);
            folder.write("neu.h", newTable);
            folder.write("S65.h", kOldTable);
            folder.write("S65.vorschau.bmp", oldPicture);
        };
        // How long a whole run takes here, so that stops fall before, in and after its writing.
        const auto whole = [&] {
            const ToolFolder folder;
            arrange(folder);
            const auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(tool.run(folder, {}).status, 0);
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        }();
        std::uniform_int_distribution<std::int64_t> moment(0, whole.count() * 5 / 4);
        int stoppedBeforeTheEnd = 0;
        for (std::size_t k = 0; k < 240; ++k) {
            const int signal = kStops[k % std::size(kStops)];
            const auto after = std::chrono::microseconds(moment(random));
            SCOPED_TRACE(testing::Message() << strsignal(signal) << " after " << after.count() << " us");
            ToolFolder folder;
            arrange(folder);
            const ToolRun run = tool.run(folder, {.stopAfter = after, .stopSignal = signal});
            ASSERT_TRUE(run.finished);
            stoppedBeforeTheEnd += run.status == 128 + signal;
            const std::string file = folder.read(tool.target);
            EXPECT_TRUE(file == tool.old || file == tool.whole) << file.size() << " bytes";
            const auto left = strays(folder, {"bild.bmp", "neu.h", "S65.h", "S65.vorschau.bmp"});
            if (signal == SIGKILL) {
                expect_only_temporary_files(left, tool.target);
            } else {
                EXPECT_EQ(left, std::vector<std::string>{});
            }
        }
        EXPECT_GT(stoppedBeforeTheEnd, 0) << "no run was stopped before its end";
    }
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
        SCOPED_TRACE(testing::Message() << k << (k % 2 == 0 ? ", over an old table" : ", where there was none"));
        ToolFolder folder;
        folder.write("gross.bmp", encode_bmp(large));
        folder.write("klein.bmp", encode_bmp(small));
        if (k % 2 == 0) {
            folder.write("S65.h", kOldTable);
        }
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

// Whether the process has ended, without reaping it: its runner does that.
bool has_ended(pid_t process)
{
    siginfo_t ended{};
    return waitid(P_PID, static_cast<id_t>(process), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0;
}

// The name of the first temporary file created in the folder from the moment it lives on,
// told by inotify as soon as the create is done.
class TemporaryFileWatch {
public:
    explicit TemporaryFileWatch(const ToolFolder& folder) : watch_(inotify_init1(IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(watch_, folder.work().c_str(), IN_CREATE), 0);
    }
    ~TemporaryFileWatch() { close(watch_); }
    TemporaryFileWatch(const TemporaryFileWatch&) = delete;
    TemporaryFileWatch& operator=(const TemporaryFileWatch&) = delete;

    // Empty when none came before `run` ended (where it is given), or within the time a run is
    // given at most: a hung run, never a slow one.
    std::string next(std::optional<pid_t> run = std::nullopt)
    {
        const auto deadline = std::chrono::steady_clock::now() + RunOptions{}.limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::string name = next_within(100); !name.empty()) {
                return name;
            }
            if (run && has_ended(*run)) {
                break;
            }
        }
        return {};
    }

private:
    // The next temporary file's name among the events that come within `milliseconds`, else
    // empty. A read takes every event that has come, however many: the names wait in `pending_`
    // until they are asked for, so that none is lost.
    std::string next_within(int milliseconds)
    {
        pollfd ready{watch_, POLLIN, 0};
        while (pending_.empty() && poll(&ready, 1, milliseconds) > 0) {
            alignas(inotify_event) std::array<char, 64 * (sizeof(inotify_event) + NAME_MAX + 1)> events{};
            const ssize_t got = read(watch_, events.data(), events.size());
            if (got <= 0) {
                break;
            }
            for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
                const auto* header = reinterpret_cast<const inotify_event*>(events.data() + at);
                if (const std::string name = header->len > 0 ? header->name : ""; name.ends_with(".tmp")) {
                    pending_.push_back(name);
                }
                at += sizeof(inotify_event) + header->len;
            }
        }
        if (pending_.empty()) {
            return {};
        }
        std::string name = std::move(pending_.front());
        pending_.pop_front();
        return name;
    }

    int watch_;
    std::deque<std::string> pending_;
};

// A source that holds the run at its first read: a FIFO in the folder, its writing end open
// before the run starts. The run opens it at the prompt, creates its temporary file and then waits
// for the picture the test sends. Wine opens a FIFO without waiting for a writer, and a read
// where no writer is yet gives the end of the file: the writer that is there from the start keeps
// that read waiting for the picture, as a native run's blocking open would.
class SourceFifo {
public:
    SourceFifo(const ToolFolder& folder, const std::string& name) : path_(folder.work() / name), created_(folder)
    {
        EXPECT_EQ(mkfifo(path_.c_str(), 0644), 0);
        // A writer's open waits for a reader: this one's own, for the moment of the open.
        const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(writer_, 0);
        ::close(reader);
    }
    ~SourceFifo() { close(); }
    SourceFifo(const SourceFifo&) = delete;
    SourceFifo& operator=(const SourceFifo&) = delete;

    // The name of the run's temporary file the moment it is created, or empty when the run ended
    // without one.
    std::string connect(pid_t run) { return created_.next(run); }

    // The whole picture, then the end of the file. A run that has gone takes nothing.
    void send(std::string_view bytes)
    {
        write_all(bytes);
        close();
    }

    // The bytes, and the FIFO held open after them. False when the run took not all of them.
    bool write_all(std::string_view bytes)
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
        return bytes.empty();
    }

    void close()
    {
        if (writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }

    [[nodiscard]] bool is_open() const { return writer_ >= 0; }

private:
    fs::path path_;
    TemporaryFileWatch created_;
    int writer_ = -1;
};

const auto kTableMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

TEST(Faults, TemporaryNameSwappedDuringTheRunIsNotRenamed)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> swap;  // given the temporary name
        std::vector<std::string> after;             // the names in the folder after the run
    };
    const Case cases[] = {
        {"for a link to another file",
         [](const fs::path& temporary) {
             fs::remove(temporary);
             fs::create_symlink("opfer.h", temporary);
         },
         {"S65.h", "bild.bmp", "opfer.h"}},
        {"for a copy of another file",
         [](const fs::path& temporary) {
             fs::rename(temporary, temporary.parent_path() / "weg.tmp");
             fs::copy_file(temporary.parent_path() / "opfer.h", temporary);
         },
         {"S65.h", "bild.bmp", "opfer.h", "weg.tmp"}},
    };
    const auto victimMode = fs::perms::owner_read | fs::perms::owner_write;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        fs::permissions(folder.work() / "S65.h", kTableMode);
        folder.write("opfer.h", "Opfer\n");
        fs::permissions(folder.work() / "opfer.h", victimMode);
        SourceFifo source(folder, "bild.bmp");

        std::string temporary;
        const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
            temporary = source.connect(child);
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
        // What took the temporary name is left alone.
        EXPECT_TRUE(fs::is_symlink(folder.work() / temporary) || folder.read(temporary) == "Opfer\n");
        std::vector<std::string> names = folder.names();
        std::vector<std::string> after = c.after;
        after.push_back(temporary);
        if (tool_is_windows()) {
            // Windows deletes the file it wrote through its handle, wherever it went (wine keeps
            // one that was renamed).
            std::erase(names, "weg.tmp");
            std::erase(after, "weg.tmp");
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(names, after);
    }
}

// The name the run draws, taken before the run by another's file or by a link: nothing that took
// it is truncated or written through, and since every draw gives that name, the run ends with the
// message and the old table.
TEST(Faults, TemporaryNameTakenBeforeTheRunIsNeverTruncatedOrWrittenThrough)
{
    if (!tool_is_windows()) {
        GTEST_SKIP() << "the static native build takes no preload; the unit tests take its names at the create";
    }
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> take;  // given the name the run draws
    };
    const Case cases[] = {
        {"by another's file", [](const fs::path& name) { std::ofstream(name, std::ios::binary) << "fremd\n"; }},
        {"by a link to a victim", [](const fs::path& name) { fs::create_symlink("opfer.h", name); }},
        {"by a link to a name that is free", [](const fs::path& name) { fs::create_symlink("neu.h", name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        folder.write("opfer.h", "Opfer\n");
        folder.write("bild.bmp", encode_bmp(display_picture()));
        const fs::path taken = folder.work() / kFixedTemporaryName;
        c.take(taken);
        const auto before = fs::symlink_status(taken).type();
        const ToolRun run = folder.run("bild.bmp\n", {.randomFixed = true});
        expect_transcript(run, kBanner + kPrompt + kTarget + kCannotWrite);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
        EXPECT_EQ(folder.read("opfer.h"), "Opfer\n");
        EXPECT_EQ(fs::symlink_status(taken).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(file_bytes(taken), "fremd\n");
        }
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", kFixedTemporaryName, "bild.bmp", "opfer.h"}));
    }
}

// While the run writes its temporary file, no other Windows program under the same wine opens it:
// cmd's copy cannot read it.
TEST(Faults, TemporaryFileOpensForNoOtherProgramWhileWritten)
{
    if (!tool_is_windows()) {
        GTEST_SKIP() << "POSIX has no sharing modes: the file is its owner's alone (0600), tested apart";
    }
    ToolFolder folder;
    folder.write("S65.h", kOldTable);
    SourceFifo source(folder, "bild.bmp");
    ToolRun reader;
    const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
        const std::string temporary = source.connect(child);
        ASSERT_NE(temporary, "") << "no temporary file while the run reads";
        reader = folder.run("", {.command = {"wine", "cmd", "/c", "copy", temporary, "kopie.h"}});
        source.send(encode_bmp(display_picture()));
    }});
    EXPECT_NE(reader.status, 0);
    EXPECT_FALSE(fs::exists(folder.work() / "kopie.h")) << "another program read the temporary file";
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(display_picture())));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "bild.bmp"}));
}

TEST(Faults, SourceHeldOpenAfterItsLastByteEndsTheRunAtThatByte)
{
    const Picture picture = test_pattern(37, 11);  // rows of 111 pixel bytes and 1 pad byte
    ToolFolder folder;
    folder.write("S65.h", kOldTable);
    SourceFifo source(folder, "bild.bmp");
    const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
        ASSERT_NE(source.connect(child), "") << "no temporary file while the run reads";
        ASSERT_TRUE(source.write_all(encode_bmp(picture)));
    }});
    // Only now, with the run ended, does the writer let go of the FIFO.
    ASSERT_TRUE(source.is_open());
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(37, 11, 1) + kDone);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(picture)));
    EXPECT_FALSE(source.write_all("x")) << "the run still holds the FIFO open for reading";
}

TEST(Faults, NewTableIsTheOwnersAloneWhileWrittenAndThenTakesTheOldOnesOwnerAndBits)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "owners and permission bits are POSIX's";
    }
    using enum fs::perms;
    const bool root = geteuid() == 0;
    for (const fs::perms old : {owner_read | owner_write | group_read | others_read, all}) {
        SCOPED_TRACE(testing::Message() << std::oct << static_cast<unsigned>(old));
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        fs::permissions(folder.work() / "S65.h", old);
        // Root converting into a user's table: the table stays the user's.
        constexpr uid_t kUser = 4321;
        constexpr gid_t kGroup = 4322;
        if (root) {
            ASSERT_EQ(chown((folder.work() / "S65.h").c_str(), kUser, kGroup), 0);
        }
        SourceFifo source(folder, "bild.bmp");
        fs::perms whileWritten = none;
        const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
            const std::string temporary = source.connect(child);
            ASSERT_NE(temporary, "") << "no temporary file while the run reads";
            whileWritten = fs::symlink_status(folder.work() / temporary).permissions();
            source.send(encode_bmp(display_picture()));
        }});
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
        EXPECT_EQ(whileWritten, owner_read | owner_write);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(display_picture())));
        struct stat status {};
        ASSERT_EQ(stat((folder.work() / "S65.h").c_str(), &status), 0);
        EXPECT_EQ(fs::perms(status.st_mode & 0777), old);
        EXPECT_EQ(status.st_uid, root ? kUser : geteuid());
        EXPECT_EQ(status.st_gid, root ? kGroup : getegid());
    }
}

TEST(Faults, PreviewUnderAFileSizeLimitKeepsItsOldPicture)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "a file-size limit is POSIX's";
    }
    const std::string oldPicture = encode_bmp(test_pattern(5, 4), {.padByte = 0});
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default, which the write ignores");
        ToolFolder folder;
        folder.write("S65.h", expected_table(display_picture()));
        folder.write("S65.vorschau.bmp", oldPicture);
        const ToolRun run = folder.run("", {.command = preview_command(),
                                            .fileSizeLimit = 50000,
                                            .fileSizeSignalIgnored = ignored});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.console, "!! Bild S65.vorschau.bmp kann nicht geschrieben werden !!\n");
        EXPECT_EQ(folder.read("S65.vorschau.bmp"), oldPicture);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "S65.vorschau.bmp"}));
    }
}

// Whether the file system of the test folders swaps two names in one step (renameat2 with
// RENAME_EXCHANGE); where it does not, a stranger's file swapped in just before the rename may
// take S65.h's place, though never for a run that says it is done.
bool swaps_names()
{
    const ToolFolder folder;
    folder.write("a", "a");
    folder.write("b", "b");
    return renameat2(AT_FDCWD, (folder.work() / "a").c_str(), AT_FDCWD, (folder.work() / "b").c_str(),
                     RENAME_EXCHANGE) == 0;
}

// A stranger swaps the temporary name for a link to another file at a random moment once the
// table is written whole: just before, during or after the rename and its check. Whether a swap
// falls before the rename is chance; the test holds the run to what must be true either way.
TEST(Faults, TemporaryNameSwappedAroundTheRenameNeverLeavesALinkOrChangesItsFile)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "wine shows the .exe no links and renames by name";
    }
    const std::string picture = encode_bmp(display_picture());
    const std::string newTable = expected_table(display_picture());
    const bool swaps = swaps_names();
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> pause(0, 1500);
    int swapped = 0;
    for (int k = 0; k < 150; ++k) {
        const auto delay = std::chrono::microseconds(pause(random));
        SCOPED_TRACE(testing::Message() << "run " << k << ", " << delay.count() << " us after the last byte");
        ToolFolder folder;
        folder.write("bild.bmp", picture);
        folder.write("S65.h", kOldTable);
        folder.write("opfer.h", "Opfer\n");
        TemporaryFileWatch created(folder);
        std::string name;
        bool took = false;
        std::thread stranger([&] {
            name = created.next();
            if (name.empty()) {
                return;
            }
            // Watched without a pause, so that the moment is the delay's.
            const fs::path temporary = folder.work() / name;
            std::error_code gone;
            while (fs::file_size(temporary, gone) < newTable.size() && !gone) {
            }
            const auto until = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < until) {
            }
            took = !gone && rename(temporary.c_str(), (folder.work() / "weg").c_str()) == 0 &&
                   symlink("opfer.h", temporary.c_str()) == 0;
        });
        const ToolRun run = folder.run("bild.bmp\n");
        stranger.join();
        swapped += took;
        ASSERT_TRUE(run.finished);
        EXPECT_NE(name, "") << "the run created no temporary file";
        EXPECT_EQ(folder.read("opfer.h"), "Opfer\n");
        const auto type = fs::symlink_status(folder.work() / "S65.h").type();
        if (run.status == 0) {
            EXPECT_EQ(type, fs::file_type::regular);
            EXPECT_TRUE(same_bytes(folder.read("S65.h"), newTable));
        } else if (swaps) {
            EXPECT_EQ(type, fs::file_type::regular);
            EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
        }
    }
    RecordProperty("swapped", swapped);
}

// The signal comes the moment the temporary name is seen, right after its create: many times
// over, so that it also falls between the create and the handler's knowing of the name.
TEST(Faults, InterruptDuringTheRunRemovesTheTemporaryFileAndEndsByTheSignal)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "signals to wine stop wine, not the program";
    }
    for (int k = 0; k < 10; ++k) {
        for (const int signal : kEndingSignals) {
            SCOPED_TRACE(testing::Message() << strsignal(signal) << ", run " << k);
            ToolFolder folder;
            folder.write("S65.h", kOldTable);
            SourceFifo source(folder, "bild.bmp");
            const ToolRun run = folder.run("bild.bmp\n", {.whileRunning = [&](pid_t child) {
                ASSERT_NE(source.connect(child), "") << "no temporary file while the run reads";
                kill(child, signal);
                source.close();
            }});
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.status, 128 + signal);
            EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
            EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "bild.bmp"}));
        }
    }
}

// The two programs as they write into a folder: bmp2s65 its S65.h, s65vorschau its picture, with
// what each says when it cannot.
struct Writer {
    const char* what;
    std::string target;
    std::vector<std::string> command;
    std::vector<std::string> arguments;
    std::string input;
    std::string refusal;  // the whole console of a run that cannot write its file

    // A run of the program, after `before` (such as a tracer) where it is given.
    [[nodiscard]] ToolRun run(const ToolFolder& folder, std::vector<std::string> before = {}) const
    {
        before.insert(before.end(), command.begin(), command.end());
        return folder.run(input, {.command = before, .arguments = arguments});
    }
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> tools = {
        {"bmp2s65", "S65.h", tool_command(), {}, "bild.bmp\n",
         kBanner + kPrompt + kTarget + reports(176, 132, 0) + kCannotWrite},
        {"s65vorschau", "S65.vorschau.bmp", preview_command(), {"neu.h", "S65.vorschau.bmp"}, "",
         "!! Bild S65.vorschau.bmp kann nicht geschrieben werden !!\n"},
    };
    return tools;
}

void lay_sources(const ToolFolder& folder)
{
    folder.write("bild.bmp", encode_bmp(display_picture()));
    folder.write("neu.h", expected_table(display_picture()));
}

// Another user plants the file's name as a link in a folder like /tmp: to a file of the user who
// runs the program, or to a name outside the folder. Neither is followed.
TEST(Faults, LinkPlantedByAnotherUserInASharedFolderIsNotFollowed)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "wine shows the .exe no links";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root lays a link that belongs to another user";
    }
    for (const Writer& tool : writers()) {
        for (const char* to : {"opfer.h", "../aussen.h"}) {
            SCOPED_TRACE(testing::Message() << tool.what << ", a link to " << to);
            ToolFolder folder;
            lay_sources(folder);
            folder.write("opfer.h", "Opfer\n");
            fs::permissions(folder.work(), fs::perms::all | fs::perms::sticky_bit);
            const fs::path link = folder.work() / tool.target;
            fs::create_symlink(to, link);
            ASSERT_EQ(lchown(link.c_str(), kStranger, kStrangersGroup), 0);
            const ToolRun run = tool.run(folder);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.status, 1);
            if (tool.target == "S65.h") {
                expect_transcript(run, kBanner + kPrompt + kTarget + kCannotWrite);
            } else {
                EXPECT_EQ(run.console, tool.refusal);
            }
            EXPECT_EQ(fs::read_symlink(link), to);
            EXPECT_EQ(folder.read("opfer.h"), "Opfer\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder.work() / "../aussen.h")));
            EXPECT_EQ(strays(folder, {"bild.bmp", "neu.h", "opfer.h", tool.target}), std::vector<std::string>{});
        }
    }
}

// A process of another user holds the folder's lock, shared or exclusive, as anyone who may read
// the folder can: the run waits a few seconds for its turn, then ends with its message and the
// old file kept, rather than wait for ever or go on without its turn.
TEST(Faults, FolderLockHeldByAnotherUserEndsTheRunWithTheOldFile)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "the Windows build takes no turn: it renames its file through its handle";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root starts a process as another user";
    }
    const std::string oldPicture = encode_bmp(test_pattern(5, 4), {.padByte = 0});
    for (const Writer& tool : writers()) {
        for (const int how : {LOCK_EX, LOCK_SH}) {
            SCOPED_TRACE(testing::Message() << tool.what << (how == LOCK_EX ? ", held exclusively" : ", held shared"));
            ToolFolder folder;
            lay_sources(folder);
            folder.write("S65.h", kOldTable);
            folder.write("S65.vorschau.bmp", oldPicture);
            const FolderLockHolder holder(folder.work().c_str(), how);
            ASSERT_TRUE(holder.holding());
            const ToolRun run = tool.run(folder);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.status, 1);
            if (tool.target == "S65.h") {
                expect_transcript(run, tool.refusal);
            } else {
                EXPECT_EQ(run.console, tool.refusal);
            }
            EXPECT_TRUE(same_bytes(folder.read("S65.h"), kOldTable));
            EXPECT_EQ(folder.read("S65.vorschau.bmp"), oldPicture);
            EXPECT_EQ(strays(folder, {"bild.bmp", "neu.h", "S65.h", "S65.vorschau.bmp"}), std::vector<std::string>{});
        }
    }
}

// A caller that ignores a signal (nohup, a shell's background job) keeps it ignored: sent while
// the table is written, it ends nothing.
TEST(Faults, SignalTheCallerIgnoresStaysIgnoredWhileTheTableIsWritten)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "signals to wine stop wine, not the program";
    }
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        ToolFolder folder;
        folder.write("S65.h", kOldTable);
        SourceFifo source(folder, "bild.bmp");
        const ToolRun run = folder.run("bild.bmp\n", {.ignoredSignals = {signal}, .whileRunning = [&](pid_t child) {
            ASSERT_NE(source.connect(child), "") << "no temporary file while the run reads";
            kill(child, signal);
            source.send(encode_bmp(display_picture()));
        }});
        expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(display_picture())));
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "bild.bmp"}));
    }
}

// The system calls themselves, as strace sees them, not the steps the code announces: the
// exclusive create for the owner alone in the folder opened at the start, the file's data synced
// before the rename, the folder's turn taken before it and held until the folder is synced after it.
TEST(Faults, RealSystemCallsMakeTheReplacementDurable)
{
    if (tool_is_windows()) {
        GTEST_SKIP() << "strace sees wine's calls, not the program's";
    }
    const fs::path strace = "/usr/bin/strace";
    if (!fs::exists(strace)) {
        GTEST_SKIP() << "needs strace (Debian package strace)";
    }
    for (const Writer& tool : writers()) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << tool.what << (existed ? ", over an old file" : ", where there was none"));
            ToolFolder folder;
            lay_sources(folder);
            if (existed) {
                folder.write(tool.target, "alt");
            }
            const fs::path log = folder.work().parent_path() / "strace.log";
            // The leak check of a sanitized build does not work under ptrace.
            const char* sanitizer = std::getenv("ASAN_OPTIONS");
            const std::string noLeakCheck =
                "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
            const ToolRun run = tool.run(folder, {strace.string(), "-f", "-qq", "-o", log.string(), "-E", noLeakCheck,
                                                  "-e", "trace=openat,fsync,flock,renameat2,renameat,rename,unlinkat"});
            ASSERT_EQ(run.status, 0) << run.errors;
            std::vector<std::string> calls;
            std::istringstream lines(file_bytes(log));
            for (std::string line; std::getline(lines, line);) {
                // Without the process ID, and without the spaces that line up the results.
                const std::string call = std::regex_replace(line, std::regex(" +"), " ");
                calls.push_back(call.substr(call.find(' ') + 1));
            }
            const auto find = [&](const std::string& pattern, std::size_t from) {
                const std::regex wanted(pattern);
                for (std::size_t k = from; k < calls.size(); ++k) {
                    if (std::regex_search(calls[k], wanted)) {
                        return k;
                    }
                }
                ADD_FAILURE() << "no " << pattern << " after call " << from;
                return calls.size();
            };
            const std::string name = std::regex_replace(tool.target, std::regex("\\."), "\\.");
            std::smatch created;
            const std::size_t create =
                find("^openat\\([0-9]+, \"" + name + "\\.[0-9a-f]{8}\\.tmp\", O_WRONLY\\|O_CREAT\\|O_EXCL[A-Z_|]*, 0600\\) = [0-9]+$", 0);
            ASSERT_LT(create, calls.size());
            ASSERT_TRUE(std::regex_search(calls[create], created, std::regex("^openat\\(([0-9]+), \"([^\"]+)\".* = ([0-9]+)$")));
            const std::string dir = created[1];
            const std::string temporary = created[2];
            const std::string file = created[3];
            const std::size_t synced = find("^fsync\\(" + file + "\\) = 0$", create);
            const std::size_t turn = find("^flock\\(" + dir + ", LOCK_EX\\|LOCK_NB\\) = 0$", synced);
            const std::size_t renamed = find("^renameat2\\(" + dir + ", \"" + temporary + "\", " + dir + ", \"" + name +
                                                 "\", RENAME_(EXCHANGE|NOREPLACE)\\) = 0$",
                                             turn);
            const std::size_t folderSynced = find("^fsync\\(" + dir + "\\) = 0$", renamed);
            const std::size_t turnEnds = find("^flock\\(" + dir + ", LOCK_UN\\) = 0$", folderSynced);
            EXPECT_LT(turnEnds, calls.size());
            EXPECT_EQ(strays(folder, {"bild.bmp", "neu.h", tool.target}), std::vector<std::string>{});
        }
    }
}

}  // namespace
