// ReplacedFile on files in a temporary folder: where the new contents land, with which permission
// bits, what is refused, and that nothing but the target is left behind.
#include "platform/replaced_file.h"

#include "link_chains.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::expect_link_chain_kept;
using testing_support::file_bytes;
using testing_support::lay_link_chain;
using testing_support::link_chains;
using testing_support::LinkChain;
using testing_support::ToolFolder;

const std::string kOld = "; alte Tabelle\r\n";

// More than three buffers' worth, no byte like its neighbour.
const std::string kNew = [] {
    std::string bytes(3 * FileBuffer::kSize + 1000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>(k % 251);
    }
    return bytes;
}();

// Writes kNew one byte, then pieces smaller than the buffer, then one larger than it.
void write_new(std::ostream& out)
{
    const std::string_view bytes = kNew;
    out.put(bytes[0]);
    out.write(bytes.data() + 1, 999);
    out.write(bytes.data() + 1000, FileBuffer::kSize - 10);
    out.write(bytes.data() + 1000 + FileBuffer::kSize - 10, static_cast<std::streamsize>(bytes.size()) - 1000 -
                                                                 static_cast<std::streamsize>(FileBuffer::kSize) + 10);
}

// The names in `folder` that are temporary files of `target`: "<target>.<8 hex digits>.tmp".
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
        if (existed) {
            folder.write("S65.h", kOld);
        }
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
        if (existed) {
            folder.write("S65.h", kOld);
        }
        {
            ReplacedFile file(folder.work() / "S65.h");
            ASSERT_TRUE(file.is_open());
            write_new(file.stream());
        }
        EXPECT_EQ(folder.names(), existed ? std::vector<std::string>{"S65.h"} : std::vector<std::string>{});
        EXPECT_EQ(folder.read("S65.h"), existed ? kOld : "");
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
    };
    const Case cases[] = {
        {"a link to another file",
         [](const fs::path& name) {
             fs::remove(name);
             fs::create_symlink("opfer.h", name);
         }},
        {"another file of that name",
         [](const fs::path& name) {
             fs::rename(name, name.parent_path() / "weg.tmp");
             std::ofstream(name) << "fremd";
         }},
        {"removed", [](const fs::path& name) { fs::remove(name); }},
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
        std::vector<std::string> after = folder.names();
        std::erase(after, "weg.tmp");
        EXPECT_EQ(after, before);
    }
}

// The process's file-size limit, lowered for as long as it lives, with SIGXFSZ ignored: writes
// past the limit fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : ignored_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit lowered{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, ignored_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*ignored_)(int);
    rlimit saved_{};
};

TEST(ReplacedFile, FailedWriteKeepsTheOldFile)
{
    // Cut inside the buffer's first hand-over, and inside the write that bypasses the buffer.
    for (const rlim_t limit : {rlim_t{500}, rlim_t{FileBuffer::kSize + 5000}}) {
        SCOPED_TRACE(limit);
        ToolFolder folder;
        folder.write("S65.h", kOld);
        {
            ReplacedFile file(folder.work() / "S65.h");
            const FileSizeLimit full(limit);
            write_new(file.stream());
            EXPECT_FALSE(file.commit());
        }
        EXPECT_EQ(folder.read("S65.h"), kOld);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"S65.h"});
    }
}

}  // namespace
}  // namespace platform
