/*
 * Checks the archives of write_zip by having Python's zipfile and Info-ZIP read them back, by
 * working out their exact size, and by handing in lists the format cannot hold. zip_of builds an
 * archive in memory, and the tests store it in a ToolFolder where the outside program finds it.
 * Huge supplies contents of gigabytes and Counter a stream that only counts, so that the refusals
 * can be tried at the limits of the format without the memory. Tests that need an outside program
 * are skipped where it is not installed.
 */
#include "bundle/zip_writer.h"

#include "readers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

#include <sys/mman.h>

namespace bundle {
namespace {

using testing_support::ToolFolder;
using testing_support::ToolRun;

// A fault is recorded as a failed expectation, and whatever was written is still returned.
std::string zip_of(std::span<const ZipEntry> entries)
{
    std::ostringstream out;
    EXPECT_EQ(write_zip(out, entries).problem, ZipProblem::None);
    return out.str();
}

std::string every_byte()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// A table's Windows-1252 size line with CR LF, a name in UTF-8 beyond ASCII, an empty file and
// every byte value.
const std::string kTable = "; Gr\xF6\xDF" "e (X*Y): 2*1\r\n.db 0xf8, 0x00, 0x07, 0xe0  ";
const std::string kBytes = every_byte();
// Objects in one file are initialized from top to bottom, so kTable and kBytes must stay above
// this array, which takes its contents from them.
const ZipEntry kEntries[] = {
    {"S65.h", kTable}, {"K\xC3\xA4" "fer gr\xC3\xBCn.h", "\r\n"}, {"leer.h", ""}, {"bytes.bin", kBytes}};

TEST(ZipWriter, StoresEachFileWithItsNameInUtf8AndAFixedTime)
{
    if (bundle_testing::kPython.empty()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    ToolFolder folder;
    const std::string archive = zip_of(kEntries);
    folder.write("bilder.zip", archive);
    const std::vector<bundle_testing::ReadEntry> read = bundle_testing::python_entries(folder, "bilder.zip");
    // The loop below indexes both lists by k, so a differing count has to end the test.
    ASSERT_EQ(read.size(), std::size(kEntries));
    std::size_t stored = 22;  // the end record
    for (std::size_t k = 0; k < read.size(); ++k) {
        SCOPED_TRACE(kEntries[k].name);
        EXPECT_EQ(read[k].name, kEntries[k].name);
        // Bit 11 alone, which marks the name as UTF-8; it is set for plain ASCII names too. Bit 3
        // is clear, so no data descriptor follows the bytes.
        EXPECT_EQ(read[k].flags, 0x800U);
        EXPECT_EQ(read[k].time, "1980-01-01 00:00:00");
        EXPECT_EQ(read[k].method, 0);
        EXPECT_EQ(read[k].bytes, kEntries[k].bytes);
        // 30 bytes of local header and 46 of directory header, each followed by the name, hence
        // twice its size. The empty leer.h still adds 30 + 46 + 12 = 88.
        stored += 30 + 46 + 2 * kEntries[k].name.size() + kEntries[k].bytes.size();
    }
    // Headers, names and bytes alone: no compression, no extra field, no comment.
    EXPECT_EQ(archive.size(), stored);
    // A second run must give the same bytes, which the fixed time makes possible.
    EXPECT_EQ(zip_of(kEntries), archive);
}

TEST(ZipWriter, InfoZipTestsListsAndUnpacksIt)
{
    if (bundle_testing::kUnzip.empty() || bundle_testing::kZipinfo.empty()) {
        GTEST_SKIP() << "unzip is not installed: scripts/check installs it";
    }
    ToolFolder folder;
    folder.write("bilder.zip", zip_of(kEntries));
    const ToolRun test = bundle_testing::run(folder, bundle_testing::kUnzip, {"-t", "bilder.zip"});
    EXPECT_EQ(test.status, 0) << test.console << test.errors;
    EXPECT_NE(test.console.find("No errors detected in compressed data of bilder.zip."), std::string::npos)
        << test.console;

    const ToolRun info = bundle_testing::run(folder, bundle_testing::kZipinfo, {"-v", "bilder.zip"});
    EXPECT_EQ(info.status, 0) << info.errors;
    for (const ZipEntry& entry : kEntries) {
        EXPECT_NE(info.console.find(std::string(entry.name)), std::string::npos) << entry.name;
    }
    for (const char* line : {"compression method:                             none (stored)",
                             "file last modified on (DOS date/time):          1980 Jan 1 00:00:00",
                             "Unix file attributes (100644 octal):            -rw-r--r--"}) {
        // Each property has to appear once for every entry, so the hits are counted, not just
        // looked for. The blanks in the strings are part of the match.
        std::size_t seen = 0;
        for (std::size_t at = info.console.find(line); at != std::string::npos; at = info.console.find(line, at + 1)) {
            ++seen;
        }
        EXPECT_EQ(seen, std::size(kEntries)) << line << "\n" << info.console;
    }

    const ToolRun unpack = bundle_testing::run(folder, bundle_testing::kUnzip, {"-q", "bilder.zip", "-d", "aus"});
    ASSERT_EQ(unpack.status, 0) << unpack.errors;
    for (const ZipEntry& entry : kEntries) {
        EXPECT_EQ(folder.read("aus/" + std::string(entry.name)), entry.bytes) << entry.name;
    }
}

// 4 GiB that read as zeros and take no memory until touched: the writer must refuse them unread.
class Huge {
public:
    // 4294967296, one more than 32 bits can hold; the shift needs a size_t of 64 bits.
    static constexpr std::size_t kSize = std::size_t{1} << 32;

    // A failed mapping does not throw: it leaves MAP_FAILED in bytes_, so mapped() has to be asked
    // before first() is used.
    Huge() : bytes_(mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~Huge() { munmap(bytes_, kSize); }
    // A copy would unmap the same range a second time.
    Huge(const Huge&) = delete;
    Huge& operator=(const Huge&) = delete;

    [[nodiscard]] bool mapped() const { return bytes_ != MAP_FAILED; }
    // The size may be at most kSize, and the view is good only while this object lives. Making it
    // reads none of the pages.
    [[nodiscard]] std::string_view first(std::size_t size) const { return {static_cast<const char*>(bytes_), size}; }

private:
    void* bytes_;
};

// Counts what it is given and keeps nothing.
class Counter : public std::streambuf {
public:
    std::streamsize count = 0;

protected:
    // Returning the full size tells the stream that everything was taken; less would count as a
    // failed write.
    std::streamsize xsputn(const char* /*bytes*/, std::streamsize size) override
    {
        count += size;
        return size;
    }
    // The buffer has no put area, so single characters arrive here while blocks go to xsputn. Both
    // must count, or a header written byte by byte would go unnoticed.
    int_type overflow(int_type c) override
    {
        ++count;
        return c;
    }
};

TEST(ZipWriter, RefusesWhatTheFormatCannotHoldAndWritesNothing)
{
    Huge huge;
    ASSERT_TRUE(huge.mapped());
    // One byte more than the 65535 that the 16-bit length of a name can express.
    const std::string longName(kMaxZipName + 1, 'n');
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        ZipFault fault;
    };
    // The size limits are met from just beyond. FFFFFFFF is refused for one entry because that
    // value in a size field points to ZIP64. The two entries of 2 GiB are each small enough, and
    // the fault names the second, where the sum gets too large. In the last case the end record,
    // both headers and the name a.h twice take 22 + 30 + 46 + 6 bytes, so the added 1 puts the
    // archive one byte over kMaxZipBytes.
    const Case cases[] = {
        {"an empty name", {{"a.h", "x"}, {"", "x"}}, {ZipProblem::NameEmpty, 1}},
        {"a name in Windows-1252", {{"K\xE4" "fer.h", "x"}}, {ZipProblem::NameNotUtf8, 0}},
        {"a name cut in a character", {{"K\xC3", "x"}}, {ZipProblem::NameNotUtf8, 0}},
        {"a folder", {{"a/b.h", "x"}}, {ZipProblem::NameWithFolder, 0}},
        {"a Windows folder", {{"a\\b.h", "x"}}, {ZipProblem::NameWithFolder, 0}},
        {"the folder above", {{"..", "x"}}, {ZipProblem::NameWithFolder, 0}},
        {"a name of 65536 bytes", {{longName, "x"}}, {ZipProblem::NameTooLong, 0}},
        {"an entry of 4 GiB less one byte", {{"a.h", "x"}, {"b.h", huge.first(0xFFFFFFFF)}},
         {ZipProblem::EntryTooLarge, 1}},
        {"two entries of 2 GiB", {{"a.h", huge.first(0x80000000)}, {"b.h", huge.first(0x80000000)}},
         {ZipProblem::ArchiveTooLarge, 1}},
        {"an archive that reaches 4 GiB with its directory",
         {{"a.h", huge.first(kMaxZipBytes - 22 - 30 - 46 - 6 + 1)}}, {ZipProblem::ArchiveTooLarge, 0}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        // Were a case let through by mistake, a string stream would have to hold gigabytes.
        Counter written;
        std::ostream out(&written);
        const ZipFault fault = write_zip(out, each.entries);
        EXPECT_EQ(fault.problem, each.fault.problem);
        EXPECT_EQ(fault.entry, each.fault.entry);
        EXPECT_EQ(written.count, 0);
    }
}

TEST(ZipWriter, TakesTheLargestCountAndNameWithoutZip64)
{
    if (bundle_testing::kPython.empty() || bundle_testing::kUnzip.empty()) {
        GTEST_SKIP() << "python3 or unzip is not installed";
    }
    std::vector<std::string> names;
    // The limit is 65534, one below the 65535 that marks ZIP64 in the 16-bit count, so the names
    // run from 0.h to 65533.h.
    for (std::size_t k = 0; k < kMaxZipEntries; ++k) {
        names.push_back(std::to_string(k) + ".h");
    }
    std::vector<ZipEntry> entries;
    // A loop of its own, after names is complete: the entries' contents are views of these
    // strings, and a growing vector would move them away.
    for (const std::string& name : names) {
        entries.push_back({name, name});
    }
    const std::string longName(kMaxZipName, 'n');
    const ZipEntry named[] = {{longName, "lang"}};
    ToolFolder folder;
    folder.write("viele.zip", zip_of(entries));
    folder.write("lang.zip", zip_of(named));
    const std::string read = bundle_testing::python_output(folder, R"(
import sys, zipfile
for name in sys.argv[1:]:
    with zipfile.ZipFile(name) as archive:
        infos = archive.infolist()
        print(len(infos), len(infos[-1].filename), archive.read(infos[-1]).decode(), archive.testzip())
)",
                                                           {"viele.zip", "lang.zip"});
    // For each archive: the count, the length of the last name, the last contents, and None from
    // testzip when every CRC is right. 65533.h has 7 characters and holds its own name.
    EXPECT_EQ(read, "65534 7 65533.h None\n1 65535 lang None\n");
    // Info-ZIP takes file names of at most a few thousand bytes: the count alone.
    const ToolRun test = bundle_testing::run(folder, bundle_testing::kUnzip, {"-tq", "viele.zip"});
    EXPECT_EQ(test.status, 0) << test.console << test.errors;

    // The 65535th entry is the first too many, and counted from zero its index is kMaxZipEntries.
    entries.push_back({"eins.h", "1"});
    std::ostringstream refused;
    const ZipFault fault = write_zip(refused, entries);
    EXPECT_EQ(fault.problem, ZipProblem::TooManyEntries);
    EXPECT_EQ(fault.entry, kMaxZipEntries);
    EXPECT_TRUE(refused.str().empty());
}

}  // namespace
}  // namespace bundle
