// ReplacedFile on files in a temporary folder: where the new contents land, with which owner and
// permission bits, what is refused, that nothing but the target is left behind, and what each
// system call, a fault of it, a swap or an interrupt at it does, made certain through the watcher
// of file_steps.h.
#include "platform/replaced_file.h"

#include "platform/file_steps.h"

#include "link_chains.h"
#include "other_user.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::expect_link_chain_kept;
using testing_support::file_bytes;
using testing_support::lay_link_chain;
using testing_support::link_chains;
using testing_support::as_user;
using testing_support::kStranger;
using testing_support::kStrangersGroup;
using testing_support::LinkChain;
using testing_support::ToolFolder;

const std::string kOld = "; alte Tabelle\r\n";
// The signals that end a run by default, which remove the temporary file first.
constexpr int kEndingSignals[] = {SIGALRM, SIGHUP,    SIGINT,  SIGIO,   SIGPROF, SIGQUIT,
                                  SIGTERM, SIGVTALRM, SIGXCPU, SIGUSR1, SIGUSR2};

// The blocks the codecs hand over.
constexpr std::size_t kBlock = 64 * 1024;

// More than three blocks' worth, no byte like its neighbour.
const std::string kNew = [] {
    std::string bytes(3 * kBlock + 1000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>(k % 251);
    }
    return bytes;
}();

// An old table in the folder, or none.
void lay_old_table(const ToolFolder& folder, bool existed)
{
    if (existed) {
        folder.write("S65.h", kOld);
    }
}

// Writes kNew one byte, then a piece smaller than a block, then one a little shorter than a
// block, then the rest, more than two blocks.
void write_new(std::ostream& out)
{
    const std::string_view bytes = kNew;
    out.put(bytes[0]);
    out.write(bytes.data() + 1, 999);
    out.write(bytes.data() + 1000, kBlock - 10);
    out.write(bytes.data() + 1000 + kBlock - 10,
              static_cast<std::streamsize>(bytes.size()) - 1000 - static_cast<std::streamsize>(kBlock) + 10);
}

// The names in `folder` that are temporary files of `target`: "<target>.<8 hex digits>.tmp",
// where `target` is the start of the target's name that fits.
std::vector<std::string> temporary_names(const fs::path& folder, const std::string& target)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == target.size() + 13 && name.starts_with(target + ".") && name.ends_with(".tmp") &&
            name.find_first_not_of("0123456789abcdef", target.size() + 1) == target.size() + 9) {
            names.push_back(name);
        }
    }
    return names;
}

// What a stranger put at the temporary name stays as it was left, in place of the names the run
// leaves: a link, a folder, a file of the stranger's own ("fremd"); nothing where the stranger
// only removed the name.
std::vector<std::string> names_without_the_strangers(const ToolFolder& folder, bool strangerLeftSomething)
{
    std::vector<std::string> names = folder.names();
    std::erase(names, "weg.tmp");
    const std::vector<std::string> left = temporary_names(folder.work(), "S65.h");
    EXPECT_EQ(left.size(), strangerLeftSomething ? 1U : 0U);
    for (const std::string& name : left) {
        const fs::path path = folder.work() / name;
        const auto type = fs::symlink_status(path).type();
        EXPECT_TRUE(type == fs::file_type::symlink || type == fs::file_type::directory || file_bytes(path) == "fremd")
            << name << " is no longer what the stranger put there";
        std::erase(names, name);
    }
    return names;
}

// Watches the file steps of this process for as long as it lives.
class Watching {
public:
    explicit Watching(FileStepWatcher watcher) { watch_file_steps(std::move(watcher)); }
    ~Watching() { watch_file_steps({}); }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

// The steps of a run in their order, each once where it came several times in a row.
class StepLog {
public:
    FileStepWatcher watcher()
    {
        return [this](FileStep step, const fs::path&) {
            if (steps_.empty() || steps_.back() != step) {
                steps_.push_back(step);
            }
            return 0;
        };
    }
    [[nodiscard]] const std::vector<FileStep>& steps() const { return steps_; }

private:
    std::vector<FileStep> steps_;
};

fs::perms mode_of(const fs::path& path)
{
    return fs::symlink_status(path).permissions();
}

TEST(ReplacedFile, CommitReplacesTheWholeFileInOneStep)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "where there was none");
        ToolFolder folder;
        const fs::path target = folder.work() / "S65.h";
        lay_old_table(folder, existed);
        ReplacedFile file(target);
        ASSERT_TRUE(file.is_open());
        write_new(file.stream());
        EXPECT_EQ(temporary_names(folder.work(), "S65.h").size(), 1U);
        EXPECT_EQ(fs::exists(target), existed) << "the old file is there until the rename";
        ASSERT_TRUE(file.commit());
        EXPECT_TRUE(file_bytes(target) == kNew);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

TEST(ReplacedFile, AbandonedWriteLeavesTheOldFileOrNone)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "where there was none");
        ToolFolder folder;
        lay_old_table(folder, existed);
        {
            ReplacedFile file(folder.work() / "S65.h");
            ASSERT_TRUE(file.is_open());
            write_new(file.stream());
        }
        EXPECT_EQ(folder.names(), existed ? std::vector<std::string>{"S65.h"} : std::vector<std::string>{});
        EXPECT_EQ(folder.read("S65.h"), existed ? kOld : "");
    }
}

TEST(ReplacedFile, DataIsOnTheDiskBeforeTheRenameAndTheFolderAfterIt)
{
    using enum FileStep;
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "where there was none");
        ToolFolder folder;
        lay_old_table(folder, existed);
        StepLog log;
        const Watching watching(log.watcher());
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
        const std::vector<FileStep> expected =
            existed ? std::vector{Create, Write, Permissions, Sync, Turn, Exchange, Remove, SyncFolder}
                    : std::vector{Create, Write, Permissions, Sync, Turn, Exchange, RenameNew, SyncFolder};
        EXPECT_EQ(log.steps(), expected);
    }
}

TEST(ReplacedFile, TemporaryFileIsTheOwnersAloneUntilItIsComplete)
{
    ToolFolder folder;
    folder.write("S65.h", kOld);
    fs::permissions(folder.work() / "S65.h", fs::perms::all);
    std::vector<fs::perms> seen;
    const Watching watching([&](FileStep step, const fs::path& name) {
        if (step == FileStep::Write || step == FileStep::Permissions) {
            seen.push_back(mode_of(name));
        }
        return 0;
    });
    ReplacedFile file(folder.work() / "S65.h");
    write_new(file.stream());
    ASSERT_TRUE(file.commit());
    ASSERT_FALSE(seen.empty());
    for (const fs::perms mode : seen) {
        EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(mode_of(folder.work() / "S65.h"), fs::perms::all);
}

// The process's umask, set for as long as it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

TEST(ReplacedFile, NewFileWithoutAnOldOneHasTheBitsOfANewFile)
{
    using enum fs::perms;
    const std::pair<mode_t, fs::perms> cases[] = {
        {022, owner_read | owner_write | group_read | others_read},
        {027, owner_read | owner_write | group_read},
        {077, owner_read | owner_write},
        {0, owner_read | owner_write | group_read | group_write | others_read | others_write},
    };
    for (const auto& [mask, expected] : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        ToolFolder folder;
        const Umask umask(mask);
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(mode_of(folder.work() / "S65.h"), expected);
    }
}

TEST(ReplacedFile, NewFileKeepsTheOldOwnerAndGroupWhereTheSystemAllows)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root gives a file to another user";
    }
    constexpr uid_t kOwner = 4321;
    constexpr gid_t kGroup = 4322;
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the system refuses the owner" : "the system allows it");
        ToolFolder folder;
        folder.write("S65.h", kOld);
        ASSERT_EQ(chown((folder.work() / "S65.h").c_str(), kOwner, kGroup), 0);
        fs::permissions(folder.work() / "S65.h", fs::perms::owner_read | fs::perms::owner_write);
        std::vector<FileStep> order;
        const Watching watching([&](FileStep step, const fs::path&) {
            if (step == FileStep::Owner || step == FileStep::Permissions) {
                order.push_back(step);
            }
            return step == FileStep::Owner && refused ? EPERM : 0;
        });
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit()) << "a refused owner is no fault";
        EXPECT_TRUE(file_bytes(folder.work() / "S65.h") == kNew);
        struct stat status {};
        ASSERT_EQ(stat((folder.work() / "S65.h").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, refused ? geteuid() : kOwner);
        EXPECT_EQ(status.st_gid, refused ? getegid() : kGroup);
        EXPECT_EQ(status.st_mode & 07777, S_IRUSR | S_IWUSR);
        // The owner first, the group alone after a refusal, the bits last.
        EXPECT_EQ(order, (refused ? std::vector{FileStep::Owner, FileStep::Owner, FileStep::Permissions}
                                  : std::vector{FileStep::Owner, FileStep::Permissions}));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

TEST(ReplacedFile, NewFileTakesTheOldPermissionBitsWithoutTheSpecialOnes)
{
    using enum fs::perms;
    const std::pair<fs::perms, fs::perms> cases[] = {
        {owner_read | owner_write, owner_read | owner_write},
        {owner_write | group_all | others_exec, owner_write | group_all | others_exec},
        {all, all},
        {set_uid | owner_all | group_read | group_exec, owner_all | group_read | group_exec},
        {set_gid | owner_all | group_all, owner_all | group_all},
        {sticky_bit | owner_read | owner_write | others_write, owner_read | owner_write | others_write},
        {mask, all},
    };
    for (const auto& [old, expected] : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << static_cast<unsigned>(old));
        ToolFolder folder;
        folder.write("S65.h", kOld);
        fs::permissions(folder.work() / "S65.h", old);
        ASSERT_EQ(mode_of(folder.work() / "S65.h"), old);
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(mode_of(folder.work() / "S65.h"), expected);
    }
}

TEST(ReplacedFile, RefusesWhatIsNoWritableRegularFile)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> arrange;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& target) { fs::create_directory(target); }},
        {"a FIFO", [](const fs::path& target) { ASSERT_EQ(mkfifo(target.c_str(), 0644), 0); }},
        {"a link to a FIFO",
         [](const fs::path& target) {
             ASSERT_EQ(mkfifo((target.parent_path() / "fifo").c_str(), 0644), 0);
             fs::create_symlink("fifo", target);
         }},
        {"a read-only file, also for root",
         [](const fs::path& target) {
             std::ofstream(target) << kOld;
             fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
         }},
        {"a link to itself", [](const fs::path& target) { fs::create_symlink(target.filename(), target); }},
        {"a loop of two links",
         [](const fs::path& target) {
             fs::create_symlink("S65.h", target.parent_path() / "andere.h");
             fs::create_symlink("andere.h", target);
         }},
        {"41 links before a file, more than the system follows",
         [](const fs::path& target) {
             std::ofstream(target.parent_path() / "0") << kOld;
             for (int k = 1; k <= 40; ++k) {
                 fs::create_symlink(std::to_string(k - 1), target.parent_path() / std::to_string(k));
             }
             fs::create_symlink("40", target);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        const fs::path target = folder.work() / "S65.h";
        c.arrange(target);
        const std::vector<std::string> before = folder.names();
        const auto type = fs::symlink_status(target).type();
        ReplacedFile file(target);
        EXPECT_FALSE(file.is_open());
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(fs::symlink_status(target).type(), type);
    }
}

TEST(ReplacedFile, FollowsLinksToTheFileAtTheEndOfTheChain)
{
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const LinkChain& chain : link_chains()) {
        SCOPED_TRACE(chain.what);
        ToolFolder folder;
        lay_link_chain(folder, chain, kOld, permissions);
        ReplacedFile file(folder.work() / "S65.h");
        ASSERT_TRUE(file.is_open());
        write_new(file.stream());
        EXPECT_EQ(temporary_names(folder.work() / "tabellen", "start.h").size(), 1U) << "beside the file";
        ASSERT_TRUE(file.commit());
        expect_link_chain_kept(folder, chain, kNew, permissions);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"S65.h", "tabellen", "zwischen"}));
    }
}

TEST(ReplacedFile, TemporaryNameThatNamesAnotherFileIsNotRenamed)
{
    const auto victimMode = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> swap;  // given the temporary name
        bool leavesSomething;
    };
    const Case cases[] = {
        {"a link to another file",
         [](const fs::path& name) {
             fs::remove(name);
             fs::create_symlink("opfer.h", name);
         },
         true},
        {"another file of that name",
         [](const fs::path& name) {
             fs::rename(name, name.parent_path() / "weg.tmp");
             std::ofstream(name) << "fremd";
         },
         true},
        {"removed", [](const fs::path& name) { fs::remove(name); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", kOld);
        fs::permissions(folder.work() / "S65.h", fs::perms::owner_all);
        folder.write("opfer.h", "Opfer");
        fs::permissions(folder.work() / "opfer.h", victimMode);
        const std::vector<std::string> before = folder.names();
        {
            ReplacedFile file(folder.work() / "S65.h");
            const std::vector<std::string> temporary = temporary_names(folder.work(), "S65.h");
            ASSERT_EQ(temporary.size(), 1U);
            c.swap(folder.work() / temporary[0]);
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        EXPECT_EQ(folder.read("S65.h"), kOld);
        EXPECT_EQ(mode_of(folder.work() / "S65.h"), fs::perms::owner_all);
        EXPECT_EQ(folder.read("opfer.h"), "Opfer");
        EXPECT_EQ(mode_of(folder.work() / "opfer.h"), victimMode);
        EXPECT_EQ(names_without_the_strangers(folder, c.leavesSomething), before);
    }
}

TEST(ReplacedFile, NameTakenAtTheCreateIsLeftAloneAndAnotherIsTaken)
{
    const auto victimMode = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> take;  // given the name about to be created
    };
    const Case cases[] = {
        {"by a file", [](const fs::path& name) { std::ofstream(name) << "fremd"; }},
        {"by a link to a file", [](const fs::path& name) { fs::create_symlink("opfer.h", name); }},
        {"by a link to a missing file", [](const fs::path& name) { fs::create_symlink("fehlt.h", name); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("S65.h", kOld);
        folder.write("opfer.h", "Opfer");
        fs::permissions(folder.work() / "opfer.h", victimMode);
        std::optional<fs::path> taken;
        const Watching watching([&](FileStep step, const fs::path& name) {
            if (step == FileStep::Create && !taken) {
                taken = name;
                c.take(name);
            }
            return 0;
        });
        ReplacedFile file(folder.work() / "S65.h");
        ASSERT_TRUE(file.is_open());
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
        EXPECT_TRUE(file_bytes(folder.work() / "S65.h") == kNew);
        EXPECT_EQ(folder.read("opfer.h"), "Opfer");
        EXPECT_EQ(mode_of(folder.work() / "opfer.h"), victimMode);
        EXPECT_FALSE(fs::exists(folder.work() / "fehlt.h"));
        ASSERT_TRUE(taken);
        const auto type = fs::symlink_status(*taken).type();
        EXPECT_TRUE(type == fs::file_type::symlink || file_bytes(*taken) == "fremd") << "what took the name stays";
    }
}

// A stranger takes the temporary name at the moment of the rename: the system call that would
// put the file in the target's place. What the stranger put there stays.
TEST(ReplacedFile, TemporaryNameTakenAtTheMomentOfTheRenameNeverReplacesTheTarget)
{
    const auto victimMode = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* what;
        bool existed;
        FileStep at;
        bool swapsNothing;  // the file system refuses to swap names
        std::function<void(const fs::path&)> take;  // given the temporary name
    };
    const auto link = [](const fs::path& name) {
        fs::rename(name, name.parent_path() / "weg.tmp");
        fs::create_symlink("opfer.h", name);
    };
    const auto other = [](const fs::path& name) {
        fs::rename(name, name.parent_path() / "weg.tmp");
        std::ofstream(name) << "fremd";
    };
    // A folder of a stranger's, which the swap makes the target: only a swap back puts the old
    // file in its place again, since a rename never puts a file over a folder.
    const auto folderOf = [](const fs::path& name) {
        fs::rename(name, name.parent_path() / "weg.tmp");
        fs::create_directory(name);
    };
    const Case cases[] = {
        {"a folder, swapped with the old file", true, FileStep::Exchange, false, folderOf},
        // Where nothing swaps, taken before the check that comes before the rename.
        {"a link, before the rename over the old file", true, FileStep::Exchange, true, link},
        {"a link, before the rename where there was none", false, FileStep::Exchange, true, link},
        {"a link, swapped with the old file", true, FileStep::Exchange, false, link},
        {"another file, swapped with the old file", true, FileStep::Exchange, false, other},
        {"a link, renamed where there was none", false, FileStep::RenameNew, false, link},
        {"another file, renamed where there was none", false, FileStep::RenameNew, false, other},
        {"a link, renamed over the old file", true, FileStep::Rename, true, link},
        {"a link, renamed where there was none", false, FileStep::Rename, true, link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        if (c.existed) {
            folder.write("S65.h", kOld);
            fs::permissions(folder.work() / "S65.h", fs::perms::owner_all);
        }
        folder.write("opfer.h", "Opfer");
        fs::permissions(folder.work() / "opfer.h", victimMode);
        bool taken = false;
        const Watching watching([&](FileStep step, const fs::path& name) {
            if (step == c.at && !taken) {
                taken = true;
                c.take(name);
            }
            return c.swapsNothing && (step == FileStep::Exchange || step == FileStep::RenameNew) ? EINVAL : 0;
        });
        {
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        ASSERT_TRUE(taken);
        EXPECT_EQ(folder.read("opfer.h"), "Opfer");
        EXPECT_EQ(mode_of(folder.work() / "opfer.h"), victimMode);
        if (!c.swapsNothing || c.at != FileStep::Rename) {
            // Swapped back: the target as it was.
            EXPECT_EQ(fs::exists(fs::symlink_status(folder.work() / "S65.h")), c.existed);
            if (c.existed) {
                EXPECT_EQ(fs::symlink_status(folder.work() / "S65.h").type(), fs::file_type::regular);
                EXPECT_TRUE(folder.read("S65.h") == kOld);
                EXPECT_EQ(mode_of(folder.work() / "S65.h"), fs::perms::owner_all);
            }
            EXPECT_EQ(names_without_the_strangers(folder, true),
                      (c.existed ? std::vector<std::string>{"S65.h", "opfer.h"} : std::vector<std::string>{"opfer.h"}));
        }
    }
}

// EINVAL from a file system that swaps nothing, ENOSYS from a kernel without renameat2.
TEST(ReplacedFile, FileSystemThatSwapsNoNamesGetsTheFileRenamedOverTheTarget)
{
    for (const int refusal : {EINVAL, ENOSYS}) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << strerror(refusal) << (existed ? ", over an old file" : ", where there was none"));
            ToolFolder folder;
            lay_old_table(folder, existed);
            StepLog log;
            auto record = log.watcher();
            const Watching watching([&](FileStep step, const fs::path& name) {
                record(step, name);
                return step == FileStep::Exchange || step == FileStep::RenameNew ? refusal : 0;
            });
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            ASSERT_TRUE(file.commit());
            EXPECT_TRUE(file_bytes(folder.work() / "S65.h") == kNew);
            EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
            using enum FileStep;
            EXPECT_EQ(log.steps(), (std::vector{Create, Write, Permissions, Sync, Turn, Exchange, Rename, SyncFolder}));
        }
    }
}

TEST(ReplacedFile, RefusedStepKeepsTheOldFile)
{
    const std::pair<FileStep, int> cases[] = {
        {FileStep::Create, EACCES},   {FileStep::Write, ENOSPC},     {FileStep::Sync, EIO},
        {FileStep::Exchange, EACCES}, {FileStep::RenameNew, EACCES}, {FileStep::Rename, EACCES},
    };
    for (const auto& [refusedStep, refusedError] : cases) {
        // Named again for the lambda below, which cannot capture a structured binding in clang 14.
        const FileStep refused = refusedStep;
        const int error = refusedError;
        for (const bool existed : {true, false}) {
            if (refused == FileStep::RenameNew && existed) {
                continue;  // only where there is no target
            }
            SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(refused) << (existed ? ", old file" : ""));
            ToolFolder folder;
            lay_old_table(folder, existed);
            const Watching watching([&](FileStep step, const fs::path&) {
                // The rename only where the file system swaps nothing.
                const bool swapsNothing = refused == FileStep::Rename &&
                                          (step == FileStep::Exchange || step == FileStep::RenameNew);
                return step == refused ? error : swapsNothing ? EINVAL : 0;
            });
            {
                ReplacedFile file(folder.work() / "S65.h");
                write_new(file.stream());
                EXPECT_FALSE(file.commit());
            }
            EXPECT_EQ(folder.names(), existed ? std::vector<std::string>{"S65.h"} : std::vector<std::string>{});
            EXPECT_TRUE(folder.read("S65.h") == (existed ? kOld : ""));
        }
    }
}

// Names of 255 bytes, the most a name may have on Linux, with the start of each that the
// temporary name keeps: cut before a whole UTF-8 character.
TEST(ReplacedFile, TargetNameOfTheLongestLengthGetsATemporaryNameCutBeforeAWholeCharacter)
{
    const std::string umlauts = [] {
        std::string name;
        while (name.size() < 254) {
            name += "\xC3\xA4";  // ä
        }
        return name + "x";
    }();
    const std::string signs = [] {
        std::string name = "xxx";
        while (name.size() < 255) {
            name += "\xF0\x9F\x98\x80";  // 😀, four bytes
        }
        return name;
    }();
    struct Case {
        const char* what;
        std::string name;
        std::string kept;
    };
    const Case cases[] = {
        {"S65.h", "S65.h", "S65.h"},
        {"242 bytes: the whole name", std::string(242, 'a'), std::string(242, 'a')},
        {"243 bytes", std::string(243, 'a'), std::string(242, 'a')},
        {"255 ASCII bytes", std::string(255, 'a'), std::string(242, 'a')},
        {"255 bytes of two-byte characters, byte 243 a second half", umlauts, umlauts.substr(0, 242)},
        {"255 bytes of four-byte characters", signs, signs.substr(0, 239)},
    };
    ASSERT_EQ(umlauts.size(), 255U);
    ASSERT_EQ(signs.size(), 255U);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write(c.name, kOld);
        {
            ReplacedFile file(folder.work() / c.name);
            ASSERT_TRUE(file.is_open());
            EXPECT_EQ(temporary_names(folder.work(), c.kept).size(), 1U);
            write_new(file.stream());
            ASSERT_TRUE(file.commit());
        }
        EXPECT_TRUE(file_bytes(folder.work() / c.name) == kNew);
        EXPECT_EQ(folder.names(), std::vector<std::string>{c.name});
    }
}

// Whether every ending signal is held back from this thread just now.
bool interrupts_held()
{
    sigset_t held;
    pthread_sigmask(SIG_BLOCK, nullptr, &held);
    return std::all_of(std::begin(kEndingSignals), std::end(kEndingSignals),
                       [&](int signal) { return sigismember(&held, signal) == 1; });
}

bool file_size_signal_ignored()
{
    struct sigaction now {};
    sigaction(SIGXFSZ, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

// SIGXFSZ is ignored from before the create until the file has gone or taken the target's place.
TEST(ReplacedFile, InterruptsWaitWhileTheFileIsCreatedAndWhileItTakesTheTargetsPlace)
{
    using enum FileStep;
    struct Case {
        const char* what;
        bool existed;
        bool swapsNothing;
        bool committed;
    };
    const Case cases[] = {
        {"over an old file", true, false, true},
        {"where there was none", false, false, true},
        {"on a file system that swaps nothing", true, true, true},
        {"abandoned", true, false, false},
    };
    const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        lay_old_table(folder, c.existed);
        std::vector<std::pair<FileStep, bool>> seen;
        const Watching watching([&](FileStep step, const fs::path&) {
            seen.emplace_back(step, interrupts_held());
            // Ignored until the file has taken its place, just before the folder is synced.
            EXPECT_EQ(file_size_signal_ignored(), step != SyncFolder) << "step " << static_cast<int>(step);
            return c.swapsNothing && (step == Exchange || step == RenameNew) ? EINVAL : 0;
        });
        {
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            if (c.committed) {
                ASSERT_TRUE(file.commit());
            }
        }
        EXPECT_FALSE(interrupts_held()) << "let go after the run";
        EXPECT_FALSE(file_size_signal_ignored()) << "let go after the run";
        ASSERT_FALSE(seen.empty());
        for (const auto& [step, held] : seen) {
            const bool waits = step == Create || step == Exchange || step == RenameNew || step == Rename ||
                               step == Remove;
            EXPECT_EQ(held, waits) << "step " << static_cast<int>(step);
        }
    }
    std::signal(SIGXFSZ, previous);
}

// Replaces `target` with kNew and raises `signal` when `at` is about to be taken, which the
// system then refuses with `refusal` unless it is 0; as a file system that swaps no names does
// when `swapsNothing`. Ends the process if the signal does not.
void replace_interrupted(const fs::path& target, FileStep at, int signal, int refusal, bool swapsNothing)
{
    // As a terminal gives them, also when the tests run in the background.
    for (const int interrupt : kEndingSignals) {
        std::signal(interrupt, SIG_DFL);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    bool raised = false;
    const Watching watching([&](FileStep step, const fs::path&) {
        int answer = swapsNothing && (step == FileStep::Exchange || step == FileStep::RenameNew) ? EINVAL : 0;
        if (step == at && !raised) {
            raised = true;
            std::raise(signal);
            answer = refusal;
        }
        return answer;
    });
    ReplacedFile file(target);
    write_new(file.stream());
    static_cast<void>(file.commit());
    std::exit(0);
}

// The ending signals at each step of a run, in a child process of the test: the run ends by the
// signal, and leaves the old file or the whole new one and nothing else, also when the step that
// should have put the new file in the target's place was refused.
TEST(ReplacedFileDeathTest, InterruptAtEveryStepLeavesTheOldFileOrTheWholeNewOneAndNoTemporaryFile)
{
    using enum FileStep;
    struct Case {
        FileStep step;
        bool existed;
        bool replaced;         // the signal comes after the new file took the target's place
        int refusal = 0;       // the step then fails with this error
        bool swapsNothing = false;
    };
    const Case cases[] = {
        {Create, true, false},     {Write, true, false},  {Permissions, true, false}, {Sync, true, false},
        {Exchange, true, true},    {Remove, true, true},  {SyncFolder, true, true},   {Create, false, false},
        {Write, false, false},     {Sync, false, false},  {Exchange, false, true},    {RenameNew, false, true},
        {SyncFolder, false, true},
        {Exchange, true, false, EPERM},
        {RenameNew, false, false, EPERM},
        {Rename, true, false, EPERM, true},
        {Rename, false, false, EPERM, true},
    };
    for (const Case& c : cases) {
        for (const int signal : kEndingSignals) {
            SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << (c.existed ? ", old file, " : ", ")
                                            << (c.refusal != 0 ? "refused, " : "") << strsignal(signal));
            ToolFolder folder;
            lay_old_table(folder, c.existed);
            EXPECT_EXIT(replace_interrupted(folder.work() / "S65.h", c.step, signal, c.refusal, c.swapsNothing),
                        testing::KilledBySignal(signal), "");
            EXPECT_EQ(folder.names(), c.replaced || c.existed ? std::vector<std::string>{"S65.h"}
                                                               : std::vector<std::string>{});
            EXPECT_TRUE(folder.read("S65.h") == (c.replaced ? kNew : c.existed ? kOld : ""));
        }
    }
}

// A stranger moves the temporary file away and puts a file of his own at its name during the
// writing, when an ending signal comes: the handler removes nothing but the run's own file, so
// that the stranger's stays.
void replace_interrupted_after_a_stranger(const fs::path& target, int signal)
{
    const Watching watching([&](FileStep step, const fs::path& name) {
        if (step == FileStep::Write) {
            fs::rename(name, name.parent_path() / "weg.tmp");
            std::ofstream(name) << "fremd";
            std::raise(signal);
        }
        return 0;
    });
    ReplacedFile file(target);
    write_new(file.stream());
    std::exit(0);
}

TEST(ReplacedFileDeathTest, InterruptLeavesWhatAStrangerPutAtTheTemporaryName)
{
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        ToolFolder folder;
        folder.write("S65.h", kOld);
        EXPECT_EXIT(replace_interrupted_after_a_stranger(folder.work() / "S65.h", signal),
                    testing::KilledBySignal(signal), "");
        EXPECT_TRUE(folder.read("S65.h") == kOld);
        EXPECT_EQ(names_without_the_strangers(folder, true), std::vector<std::string>{"S65.h"});
    }
}

// The process's file-size limit, lowered for as long as it lives, with SIGXFSZ at its default,
// which would end the process: the temporary file ignores it, so that writes past the limit fail
// as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_DFL))
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit lowered{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*previous_)(int);
    rlimit saved_{};
};

TEST(ReplacedFile, FailedWriteKeepsTheOldFile)
{
    // Cut inside the first small piece, and inside the first block's worth.
    for (const rlim_t limit : {rlim_t{500}, rlim_t{kBlock + 5000}}) {
        SCOPED_TRACE(limit);
        ToolFolder folder;
        folder.write("S65.h", kOld);
        {
            const FileSizeLimit full(limit);
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        EXPECT_EQ(folder.read("S65.h"), kOld);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

// A folder as /tmp is: sticky and writable by all.
void make_shared(const fs::path& folder)
{
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
}

void give_link(const fs::path& link, uid_t owner)
{
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
}

// In a sticky folder that all may write, a link is followed only when it is the user's own or the
// folder owner's, at every link of the way, whatever the machine's fs.protected_symlinks says.
TEST(ReplacedFile, LinkOfAnotherUserInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root lays a link that belongs to another user";
    }
    struct Case {
        const char* what;
        const char* target;    // in the folder
        const char* reaches;   // the file the links end at, in the folder
        std::function<void(const fs::path&)> arrange;  // given the folder
        bool followed;
    };
    const Case cases[] = {
        {"a stranger's link to a file of this user", "S65.h", "opfer.h",
         [](const fs::path& work) {
             make_shared(work);
             fs::create_symlink("opfer.h", work / "S65.h");
             give_link(work / "S65.h", kStranger);
         },
         false},
        {"a stranger's link to a missing name outside the folder", "S65.h", "../aussen.h",
         [](const fs::path& work) {
             make_shared(work);
             fs::create_symlink("../aussen.h", work / "S65.h");
             give_link(work / "S65.h", kStranger);
         },
         false},
        {"a stranger's link later in a chain", "S65.h", "opfer.h",
         [](const fs::path& work) {
             fs::create_directory(work / "geteilt");
             make_shared(work / "geteilt");
             fs::create_symlink("geteilt/weiter.h", work / "S65.h");
             fs::create_symlink("../opfer.h", work / "geteilt/weiter.h");
             give_link(work / "geteilt/weiter.h", kStranger);
         },
         false},
        {"a stranger's link to a folder on the way", "unter/S65.h", "ziel/S65.h",
         [](const fs::path& work) {
             make_shared(work);
             fs::create_directory(work / "ziel");
             std::ofstream(work / "ziel/S65.h") << kOld;
             fs::create_symlink("ziel", work / "unter");
             give_link(work / "unter", kStranger);
         },
         false},
        {"this user's own link", "S65.h", "opfer.h",
         [](const fs::path& work) {
             make_shared(work);
             fs::create_symlink("opfer.h", work / "S65.h");
         },
         true},
        {"a link of the folder's owner", "S65.h", "opfer.h",
         [](const fs::path& work) {
             make_shared(work);
             ASSERT_EQ(chown(work.c_str(), kStranger, kStrangersGroup), 0);
             fs::create_symlink("opfer.h", work / "S65.h");
             give_link(work / "S65.h", kStranger);
         },
         true},
        {"a stranger's link in a folder that is not sticky", "S65.h", "opfer.h",
         [](const fs::path& work) {
             fs::permissions(work, fs::perms::all);
             fs::create_symlink("opfer.h", work / "S65.h");
             give_link(work / "S65.h", kStranger);
         },
         true},
        {"a stranger's link in a sticky folder only its owner writes", "S65.h", "opfer.h",
         [](const fs::path& work) {
             fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec | fs::perms::sticky_bit);
             fs::create_symlink("opfer.h", work / "S65.h");
             give_link(work / "S65.h", kStranger);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        folder.write("opfer.h", kOld);
        c.arrange(folder.work());
        const std::vector<std::string> before = folder.names();
        {
            ReplacedFile file(folder.work() / c.target);
            EXPECT_EQ(file.is_open(), c.followed);
            write_new(file.stream());
            EXPECT_EQ(file.commit(), c.followed);
        }
        EXPECT_EQ(folder.names(), before);
        if (c.followed) {
            EXPECT_TRUE(file_bytes(folder.work() / c.reaches) == kNew);
        } else if (fs::exists(folder.work() / c.reaches)) {
            EXPECT_TRUE(file_bytes(folder.work() / c.reaches) == kOld) << "the file the links end at";
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder.work() / c.reaches)));
        }
    }
}

// The folder renamed and made anew at each step: every step still acts in the folder found at the
// start, nothing lands in the new one, and the run is not done, since its file is not where it
// was asked for.
TEST(ReplacedFile, EveryStepActsInTheFolderFoundAtTheStartWhateverBecomesOfItsName)
{
    using enum FileStep;
    for (const FileStep at : {Create, Write, Permissions, Sync, Turn, Exchange, Remove, SyncFolder}) {
        SCOPED_TRACE(testing::Message() << "moved at step " << static_cast<int>(at));
        ToolFolder folder;
        fs::create_directory(folder.work() / "unter");
        folder.write("unter/S65.h", kOld);
        bool moved = false;
        const Watching watching([&](FileStep step, const fs::path&) {
            if (step == at && !moved) {
                moved = true;
                fs::rename(folder.work() / "unter", folder.work() / "alt");
                fs::create_directory(folder.work() / "unter");
            }
            return 0;
        });
        {
            ReplacedFile file(folder.work() / "unter/S65.h");
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        ASSERT_TRUE(moved);
        EXPECT_TRUE(fs::is_empty(folder.work() / "unter"));
        EXPECT_TRUE(file_bytes(folder.work() / "alt/S65.h") == kNew);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.work() / "alt"), fs::directory_iterator()), 1);
    }
}

// With no descriptor left for the folder, the run ends rather than go on by names.
TEST(ReplacedFile, FolderThatCannotBeOpenedEndsTheRun)
{
    {
        // The undefined-behaviour sanitizer needs a descriptor the first time it checks a type: a
        // file written while there are some lets its later checks pass without one.
        ToolFolder warm;
        ReplacedFile file(warm.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
    }
    for (const int spare : {0, 1}) {
        SCOPED_TRACE(testing::Message() << spare << " descriptors to spare");
        ToolFolder folder;
        folder.write("S65.h", kOld);
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        const rlimit few{64, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
        std::vector<int> taken;
        for (int fd = 0; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            taken.push_back(fd);
        }
        for (int k = 0; k < spare && !taken.empty(); ++k) {
            close(taken.back());
            taken.pop_back();
        }
        bool committed = false;
        {
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            committed = file.commit();
        }
        for (const int fd : taken) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_FALSE(committed);
        EXPECT_TRUE(folder.read("S65.h") == kOld);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

// The turn is the folder's exclusive lock, held from before the swap until the folder is synced:
// no other holder of the folder, shared or exclusive, gets it meanwhile.
TEST(ReplacedFile, TurnIsHeldAloneFromTheSwapUntilTheFolderIsSynced)
{
    using enum FileStep;
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over an old file" : "where there was none");
        ToolFolder folder;
        lay_old_table(folder, existed);
        std::vector<FileStep> checked;
        const Watching watching([&](FileStep step, const fs::path&) {
            if (step == Exchange || step == RenameNew || step == Remove || step == SyncFolder) {
                const int other = open(folder.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                for (const int how : {LOCK_SH, LOCK_EX}) {
                    EXPECT_NE(flock(other, how | LOCK_NB), 0) << "step " << static_cast<int>(step);
                    EXPECT_EQ(errno, EWOULDBLOCK);
                }
                close(other);
                checked.push_back(step);
            }
            return 0;
        });
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(checked, (existed ? std::vector{Exchange, Remove, SyncFolder} : std::vector{Exchange, RenameNew, SyncFolder}));
    }
}

// Another holder of the folder's lock, a run stopped in its turn or anyone who may read the
// folder, is waited for a few seconds, not for ever; a file system without locks gives no turn.
// Neither then renames anything.
TEST(ReplacedFile, TurnHeldByAnotherIsWaitedForAFewSecondsAtMost)
{
    struct Case {
        const char* what;
        int how;            // the other's lock, 0 for none
        int freedAfter;     // the other lets go after so many tries, 0 for never
        int refusal;        // every try fails with it, 0 for none
        bool committed;
    };
    const Case cases[] = {
        {"held exclusively throughout", LOCK_EX, 0, 0, false},
        {"held shared throughout", LOCK_SH, 0, 0, false},
        {"let go after five tries", LOCK_EX, 5, 0, true},
        {"no locks on the file system", 0, 0, ENOLCK, false},
    };
    for (const Case& c : cases) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existed ? ", over an old file" : ", where there was none"));
            ToolFolder folder;
            lay_old_table(folder, existed);
            const int other = open(folder.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_TRUE(c.how == 0 || flock(other, c.how) == 0);
            int tries = 0;
            const Watching watching([&](FileStep step, const fs::path&) {
                if (step != FileStep::Turn) {
                    return 0;
                }
                if (++tries == c.freedAfter) {
                    flock(other, LOCK_UN);
                }
                return c.refusal;
            });
            {
                ReplacedFile file(folder.work() / "S65.h");
                write_new(file.stream());
                EXPECT_EQ(file.commit(), c.committed);
            }
            close(other);
            EXPECT_GT(tries, c.refusal == 0 ? 1 : 0);
            EXPECT_TRUE(folder.read("S65.h") == (c.committed ? kNew : existed ? kOld : ""));
            EXPECT_EQ(folder.names(), c.committed || existed ? std::vector<std::string>{"S65.h"}
                                                             : std::vector<std::string>{});
        }
    }
}

// The old file under the temporary name cannot be removed at first (EIO): it is put back, and the
// run is not done, rather than done with the old table left under a temporary name. Where another
// program renamed its own table over S65.h just after the swap, nothing is put back over that
// table, which stays, and the old file goes with the run.
TEST(ReplacedFile, OldFileThatCannotBeRemovedAfterTheSwapIsPutBackUnlessAnotherTableTookItsPlace)
{
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another table renamed over S65.h" : "nobody else");
        ToolFolder folder;
        folder.write("S65.h", kOld);
        bool refused = false;
        const Watching watching([&](FileStep step, const fs::path&) {
            if (step == FileStep::Remove && !refused) {
                refused = true;
                if (another) {
                    folder.write("andere.h", "fremd");
                    fs::rename(folder.work() / "andere.h", folder.work() / "S65.h");
                }
                return EIO;
            }
            return 0;
        });
        {
            ReplacedFile file(folder.work() / "S65.h");
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        ASSERT_TRUE(refused);
        EXPECT_TRUE(folder.read("S65.h") == (another ? "fremd" : kOld));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

// S65.h made a folder by someone during the run: the swap puts it at the temporary name, the check
// sees it there and swaps it back, whole.
TEST(ReplacedFile, TargetThatBecameAFolderDuringTheRunStaysThatFolder)
{
    ToolFolder folder;
    folder.write("S65.h", kOld);
    const Watching watching([&](FileStep step, const fs::path&) {
        if (step == FileStep::Sync) {
            fs::remove(folder.work() / "S65.h");
            fs::create_directory(folder.work() / "S65.h");
            folder.write("S65.h/drin.txt", "drin");
        }
        return 0;
    });
    {
        ReplacedFile file(folder.work() / "S65.h");
        write_new(file.stream());
        EXPECT_FALSE(file.commit());
    }
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder.work() / "S65.h")));
    EXPECT_EQ(folder.read("S65.h/drin.txt"), "drin");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
}

// Replaces `target` with kNew while `signal` is ignored, as nohup or a shell's background job
// leaves it, and raises it during the writing; ends with status 0 when the run was done.
void replace_ignoring(const fs::path& target, int signal)
{
    std::signal(signal, SIG_IGN);
    const Watching watching([&](FileStep step, const fs::path&) {
        if (step == FileStep::Write || step == FileStep::Exchange) {
            std::raise(signal);
        }
        return 0;
    });
    ReplacedFile file(target);
    write_new(file.stream());
    std::exit(file.commit() ? 0 : 1);
}

TEST(ReplacedFileDeathTest, SignalThatTheCallerIgnoresStaysIgnored)
{
    for (const int signal : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        ToolFolder folder;
        folder.write("S65.h", kOld);
        EXPECT_EXIT(replace_ignoring(folder.work() / "S65.h", signal), testing::ExitedWithCode(0), "");
        EXPECT_TRUE(folder.read("S65.h") == kNew);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

// A folder on the way needs only the right to pass through it; the target's own folder must also
// be readable, since its turn and its sync take it open for reading: else the run ends with the
// old file kept and no temporary file made.
TEST(ReplacedFile, FolderOnTheWayNeedsOnlyPassingAndTheTargetsOwnAlsoReading)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root becomes another user";
    }
    using enum fs::perms;
    struct Case {
        const char* what;
        fs::perms way;  // the folder passed through
        fs::perms own;  // the target's folder
        bool replaced;
    };
    const Case cases[] = {
        {"both readable", owner_all, owner_all, true},
        {"the way only to pass", owner_exec, owner_all, true},
        {"the target's folder only to pass and write", owner_all, owner_write | owner_exec, false},
        {"both only to pass, the target's writable", owner_exec, owner_write | owner_exec, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolFolder folder;
        fs::permissions(folder.work().parent_path(), owner_all | others_exec);
        fs::create_directories(folder.work() / "weg/ziel");
        folder.write("weg/ziel/S65.h", kOld);
        for (const char* name : {"", "weg", "weg/ziel", "weg/ziel/S65.h"}) {
            ASSERT_EQ(chown((folder.work() / name).c_str(), kStranger, kStrangersGroup), 0) << name;
        }
        fs::permissions(folder.work() / "weg/ziel", c.own);
        fs::permissions(folder.work() / "weg", c.way);
        const fs::path target = folder.work() / "weg/ziel/S65.h";
        EXPECT_EQ(as_user(kStranger, kStrangersGroup, {kStrangersGroup}, [&] {
                      ReplacedFile file(target);
                      write_new(file.stream());
                      return file.commit();
                  }),
                  c.replaced);
        EXPECT_TRUE(file_bytes(target) == (c.replaced ? kNew : kOld));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.work() / "weg/ziel"), fs::directory_iterator()), 1);
    }
}

// A user who may not give the file to the old owner still gives it the old group, where it is one
// of the user's own.
TEST(ReplacedFile, UserWhoCannotGiveTheOldOwnerGivesTheOldGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root becomes another user";
    }
    constexpr uid_t kOldOwner = 4000;
    constexpr gid_t kUsersOwnGroup = 4323;
    ToolFolder folder;
    fs::permissions(folder.work().parent_path(), fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_EQ(chown(folder.work().c_str(), kStranger, kUsersOwnGroup), 0);
    folder.write("S65.h", kOld);
    const fs::path target = folder.work() / "S65.h";
    ASSERT_EQ(chown(target.c_str(), kOldOwner, kStrangersGroup), 0);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    EXPECT_TRUE(as_user(kStranger, kUsersOwnGroup, {kUsersOwnGroup, kStrangersGroup}, [&] {
        ReplacedFile file(target);
        write_new(file.stream());
        return file.commit();
    }));
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_TRUE(file_bytes(target) == kNew);
    EXPECT_EQ(status.st_uid, kStranger);
    EXPECT_EQ(status.st_gid, kStrangersGroup);
    EXPECT_EQ(status.st_mode & 07777, 0666U);
}

// POSIX ACLs in the kernel's form, as system.posix_acl_access and system.posix_acl_default hold
// them: version 2, then a tag, the permissions and an ID for each entry.
enum AclTag : std::uint16_t { kOwnerEntry = 0x01, kUserEntry = 0x02, kGroupEntry = 0x04, kMaskEntry = 0x10, kOthersEntry = 0x20 };
struct AclEntry {
    AclTag tag;
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFFU;
};

std::string acl(std::initializer_list<AclEntry> entries)
{
    std::string bytes(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(bytes.data(), &version, 4);
    for (const AclEntry& entry : entries) {
        char raw[8];
        std::memcpy(raw, &entry.tag, 2);
        std::memcpy(raw + 2, &entry.permissions, 2);
        std::memcpy(raw + 4, &entry.id, 4);
        bytes.append(raw, 8);
    }
    return bytes;
}

// The attribute's value, or nothing when the file has none.
std::optional<std::string> attribute_of(const fs::path& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

void set_attribute(const fs::path& path, const char* name, const std::string& value)
{
    ASSERT_EQ(lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name << ": " << strerror(errno);
}

// Whether the test folders' file system keeps ACLs with named users and user attributes.
bool has_acls_and_attributes()
{
    const ToolFolder folder;
    folder.write("probe", "");
    const fs::path probe = folder.work() / "probe";
    const std::string named = acl({{kOwnerEntry, 6}, {kUserEntry, 4, kStranger}, {kGroupEntry, 0}, {kMaskEntry, 4}, {kOthersEntry, 0}});
    return lsetxattr(probe.c_str(), "system.posix_acl_access", named.data(), named.size(), 0) == 0 &&
           lsetxattr(probe.c_str(), "user.probe", "x", 1, 0) == 0;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The old file's ACL, with a named user the group may not match, and its user attributes come
// over; an ACL that the folder would give a new file does not, where the old file had none.
TEST(ReplacedFile, NewFileKeepsTheOldAccessAclAndUserAttributes)
{
    if (!has_acls_and_attributes()) {
        GTEST_SKIP() << "the file system of the test folders keeps no ACLs or user attributes";
    }
    const std::string named = acl({{kOwnerEntry, 6}, {kUserEntry, 4, kStranger}, {kGroupEntry, 0}, {kMaskEntry, 4}, {kOthersEntry, 0}});
    const std::string inheritable =
        acl({{kOwnerEntry, 7}, {kUserEntry, 6, kStranger}, {kGroupEntry, 5}, {kMaskEntry, 7}, {kOthersEntry, 0}});
    for (const bool folderDefault : {false, true}) {
        for (const bool oldAcl : {true, false}) {
            SCOPED_TRACE(testing::Message() << (oldAcl ? "old file with an ACL" : "old file without one")
                                            << (folderDefault ? ", folder with a default ACL" : ""));
            ToolFolder folder;
            if (folderDefault) {
                set_attribute(folder.work(), "system.posix_acl_default", inheritable);
            }
            folder.write("S65.h", kOld);
            const fs::path target = folder.work() / "S65.h";
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            if (oldAcl) {
                set_attribute(target, kAccessAcl, named);
            } else if (folderDefault) {
                ASSERT_EQ(lremovexattr(target.c_str(), kAccessAcl), 0);
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }
            set_attribute(target, "user.herkunft", "bild.bmp");
            ReplacedFile file(target);
            write_new(file.stream());
            ASSERT_TRUE(file.commit());
            EXPECT_TRUE(file_bytes(target) == kNew);
            EXPECT_EQ(attribute_of(target, kAccessAcl), oldAcl ? std::optional(named) : std::nullopt);
            EXPECT_EQ(attribute_of(target, "user.herkunft"), std::optional<std::string>("bild.bmp"));
            EXPECT_EQ(mode_of(target), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
    }
}

// With no old file, the new one gets what a file created 0666 in that folder gets: from the
// folder's default ACL, whatever the umask, and for its owner alone while it is written.
TEST(ReplacedFile, NewFileWithoutAnOldOneTakesWhatTheFoldersDefaultAclGives)
{
    if (!has_acls_and_attributes()) {
        GTEST_SKIP() << "the file system of the test folders keeps no ACLs or user attributes";
    }
    const std::string defaults[] = {
        acl({{kOwnerEntry, 7}, {kUserEntry, 6, kStranger}, {kGroupEntry, 5}, {kMaskEntry, 7}, {kOthersEntry, 0}}),
        acl({{kOwnerEntry, 7}, {kGroupEntry, 5}, {kOthersEntry, 4}}),
        // All for all: the bits of a new file cut every entry, the others' too.
        acl({{kOwnerEntry, 7}, {kGroupEntry, 7}, {kOthersEntry, 7}}),
    };
    for (const std::string& inheritable : defaults) {
        for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
            SCOPED_TRACE(testing::Message() << inheritable.size() / 8 << " entries, umask " << std::oct << mask);
            ToolFolder folder;
            set_attribute(folder.work(), "system.posix_acl_default", inheritable);
            const Umask umask(mask);
            const int touched = open((folder.work() / "angelegt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            ASSERT_GE(touched, 0);
            close(touched);
            std::vector<fs::perms> whileWritten;
            const Watching watching([&](FileStep step, const fs::path& name) {
                if (step == FileStep::Write) {
                    whileWritten.push_back(mode_of(name));
                }
                return 0;
            });
            {
                ReplacedFile file(folder.work() / "S65.h");
                write_new(file.stream());
                ASSERT_TRUE(file.commit());
            }
            const fs::path target = folder.work() / "S65.h";
            EXPECT_EQ(attribute_of(target, kAccessAcl), attribute_of(folder.work() / "angelegt", kAccessAcl));
            EXPECT_EQ(mode_of(target), mode_of(folder.work() / "angelegt"));
            ASSERT_FALSE(whileWritten.empty());
            for (const fs::perms mode : whileWritten) {
                EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write);
            }
        }
    }
}

}  // namespace
}  // namespace platform
