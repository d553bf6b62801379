// What a user downloads or installs: the Windows ZIP with its checksum, the programs' version
// resources, hardening and the test card, the ZIP's bytes from two build folders, and the
// installed trees, from the package's build and from the release as the README builds it, with
// manual pages that name the paths of their prefix. BMP2S65_PACKAGES names the folder of the ZIP
// and BMP2S65_INSTALLED the prefix of an install; without them these tests skip.
#include "packages.h"
#include "same_bytes.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string kVersion = BMP2S65_VERSION;
const std::string kZip = "bmp2s65-" + kVersion + "-win64";

std::string utf16(std::string_view text)
{
    std::string units;
    for (const char c : text) {
        units += {c, '\0'};
    }
    return units;
}

// The value of a string in the program's version resource: the key in UTF-16 and its NUL, the
// padding to the next four bytes, then the value up to its NUL.
std::string version_string(const std::string& program, std::string_view key)
{
    const std::string named = utf16(key) + std::string(2, '\0');
    std::size_t at = program.find(named);
    if (at == std::string::npos) {
        return "(no " + std::string(key) + ")";
    }
    at += named.size();
    at += (4 - at % 4) % 4;
    std::string value;
    for (; at + 1 < program.size() && (program[at] != '\0' || program[at + 1] != '\0'); at += 2) {
        value.push_back(program[at]);
    }
    return value;
}

// The file version of VS_FIXEDFILEINFO: the two words after its signature and struct version.
std::uint32_t fixed_file_version(const std::string& program)
{
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    const std::size_t at = program.find(signature);
    if (at == std::string::npos || at + 12 > program.size()) {
        return 0;
    }
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) {
        value = value << 8 | static_cast<unsigned char>(program[at + 8 + static_cast<std::size_t>(k)]);
    }
    return value;
}

// The time every entry of the ZIP must carry, as zipinfo -T shows it: the package's time rounded
// up to the two seconds of a ZIP's DOS time.
std::string zip_time(const ToolFolder& folder)
{
    return utc((package_time(folder) + 1) / 2 * 2, "%Y%m%d.%H%M%S");
}

TEST(Package, WindowsZipHoldsTheProgramsTheirDocumentsAndTheTestCardAtItsTop)
{
    const auto packages = folder_from("BMP2S65_PACKAGES");
    if (!packages) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: build the ZIP with the windows-zip workflow";
    }
    ToolFolder folder;
    for (const std::string& name : {kZip + ".zip", kZip + ".zip.sha256"}) {
        fs::copy_file(*packages / name, folder.work() / name);
    }
    EXPECT_EQ(folder.run("", {.command = {"sha256sum"}, .arguments = {"--check", kZip + ".zip.sha256"}}).status, 0);

    // zipinfo -T: permissions, version, system, size, type, method, time, name.
    std::vector<std::string> entries;
    const std::string time = zip_time(folder);
    for (const std::string& line :
         lines_of(folder.run("", {.command = {"zipinfo"}, .arguments = {"-T", kZip + ".zip"}}).console)) {
        std::istringstream fields(line);
        std::string permissions, version, system, size, type, method, stamp, name;
        if (fields >> permissions >> version >> system >> size >> type >> method >> stamp >> name &&
            permissions.starts_with("-")) {
            EXPECT_EQ(stamp, time) << name;
            EXPECT_EQ(permissions, name.ends_with(".exe") ? "-rwxr-xr-x" : "-rw-r--r--") << name;
            entries.push_back(name);
        }
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"LICENSE.txt", "README.txt", "bmp2s65.exe", "bmp2s65.html",
                                                 "s65vorschau.exe", "testbild.bmp", "testbild.h"}));

    ASSERT_EQ(folder.run("", {.command = {"unzip"}, .arguments = {"-q", kZip + ".zip", "-d", "entpackt"}}).status, 0);
    const fs::path unpacked = folder.work() / "entpackt";
    for (const char* document : {"README.txt", "LICENSE.txt"}) {
        SCOPED_TRACE(document);
        const std::string text = file_bytes(unpacked / document);
        EXPECT_GT(text.size(), 1000U);
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at " << at;
        }
    }
    const std::string license = file_bytes(unpacked / "LICENSE.txt");
    EXPECT_TRUE(std::all_of(license.begin(), license.end(), [](char c) { return c > 0 && c < 0x7F; }))
        << "not ASCII";
    const std::string readme = file_bytes(unpacked / "README.txt");
    EXPECT_EQ(readme.rfind("\xEF\xBB\xBF", 0), 0U) << "no byte-order mark for Notepad";
    for (const char* word : {"Größe", "Drücken", "Bäume.bmp", "certutil -hashfile", "testbild.bmp", "bmp2s65.html",
                             "!! Keine unkomprimierte 24-Bit-Bitmap !!", "!! Tabelle nicht vorhanden: "}) {
        EXPECT_NE(readme.find(word), std::string::npos) << "README.txt does not say " << word;
    }
    for (const char* card : {"testbild.bmp", "testbild.h"}) {
        EXPECT_EQ(file_bytes(unpacked / card), file_bytes(fs::path(BMP2S65_SOURCE_DIR) / "packaging" / card))
            << card;
    }

    for (const std::string& program : {std::string("bmp2s65"), std::string("s65vorschau")}) {
        SCOPED_TRACE(program);
        const std::string exe = file_bytes(unpacked / (program + ".exe"));
        EXPECT_EQ(version_string(exe, "CompanyName"), "Projektteam bmp2s65");
        EXPECT_EQ(version_string(exe, "ProductName"), "bmp2s65");
        EXPECT_EQ(version_string(exe, "FileVersion"), kVersion);
        EXPECT_EQ(version_string(exe, "ProductVersion"), kVersion);
        EXPECT_EQ(version_string(exe, "OriginalFilename"), program + ".exe");
        EXPECT_NE(version_string(exe, "FileDescription"), "");
        EXPECT_EQ(fixed_file_version(exe) >> 16, static_cast<std::uint32_t>(std::stoi(kVersion)));
        EXPECT_EQ(exe.find(BMP2S65_SOURCE_DIR), std::string::npos) << "the source folder is named in the program";
    }
    const ToolRun version = folder.run("", {.command = {"wine", (unpacked / "s65vorschau.exe").string()},
                                            .arguments = {"--version"}});
    EXPECT_EQ(version.console, "s65vorschau " + kVersion + "\n") << "the unpacked program under wine";
    const ToolRun card =
        folder.run("entpackt/testbild.bmp\n", {.command = {"wine", (unpacked / "bmp2s65.exe").string()}});
    EXPECT_EQ(card.status, 0) << "the unpacked bmp2s65.exe on the unpacked test card";
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), file_bytes(unpacked / "testbild.h")));
}

// The Windows programs: a random base (also above 4 GB) and data that does not execute from
// binutils, the stack protector and fortify from the compile commands, and libssp, which both
// call, linked in: no DLL but Windows' own.
TEST(Package, WindowsProgramsTakeARandomBaseAndTheStackProtectorWithoutADllOfTheirOwn)
{
    const auto packages = folder_from("BMP2S65_PACKAGES");
    if (!packages) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: build the ZIP with the windows-zip workflow";
    }
    ToolFolder folder;
    fs::copy_file(*packages / (kZip + ".zip"), folder.work() / (kZip + ".zip"));
    ASSERT_EQ(folder.run("", {.command = {"unzip"}, .arguments = {"-q", kZip + ".zip", "-d", "entpackt"}}).status, 0);
    for (const char* program : {"bmp2s65.exe", "s65vorschau.exe"}) {
        SCOPED_TRACE(program);
        const ToolRun headers = folder.run("", {.command = {"x86_64-w64-mingw32-objdump"},
                                                .arguments = {"-p", "entpackt/" + std::string(program)}});
        ASSERT_EQ(headers.status, 0) << headers.errors;
        for (const char* characteristic : {"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"}) {
            EXPECT_NE(headers.console.find(characteristic), std::string::npos) << "not " << characteristic;
        }
        int dlls = 0;
        for (const std::string& line : lines_of(headers.console)) {
            if (const std::size_t at = line.find("DLL Name: "); at != std::string::npos) {
                ++dlls;
                std::string dll = line.substr(at + 10);
                std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return std::tolower(c); });
                EXPECT_FALSE(dll.starts_with("lib")) << "needs MinGW's " << dll;
            }
        }
        EXPECT_GT(dlls, 0) << "no imports found";
    }
    expect_compiled_with(*packages / "windows",
                         {"-O3", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wformat",
                          "-Werror=format-security"},
                         {"src/app/main.cpp", "src/vorschau/main.cpp", "src/platform/platform_windows.cpp"});
}

// Two builds of the ZIP from this source in two build folders of different paths, the second with
// another umask and time zone: the same bytes.
TEST(Package, WindowsZipIsTheSameBytesFromEveryBuildFolder)
{
    if (!folder_from("BMP2S65_PACKAGES")) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: the ZIP tests run after the windows-zip workflow";
    }
    ToolFolder folder;
    const auto first = packed(folder, "windows", "erster", kZip + ".zip", Surroundings::Usual);
    const auto second =
        packed(folder, "windows", "ein/zweiter/Ordner-mit-laengerem-Namen", kZip + ".zip", Surroundings::Changed);
    ASSERT_TRUE(first && second);
    EXPECT_GT(first->size(), 100000U);
    EXPECT_TRUE(same_bytes(*second, *first));
}

// The blocks of a rendered manual page's examples: the lines of its EXAMPLES section indented
// deeper than its text, each block without its indentation.
std::vector<std::string> example_blocks(const std::string& page)
{
    std::vector<std::string> blocks;
    std::string block;
    const auto close = [&blocks, &block] {
        if (!block.empty()) {
            blocks.push_back(block);
            block.clear();
        }
    };
    bool examples = false;
    std::size_t text = std::string::npos, indent = std::string::npos;
    for (const std::string& line : lines_of(page)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == 0) {
            close();
            examples = line == "EXAMPLES";
        } else if (!examples || start == std::string::npos) {
            close();
        } else if (text == std::string::npos || start <= text) {
            text = start;  // the section's own text
            close();
        } else {
            indent = block.empty() ? start : indent;
            block += line.substr(std::min(start, indent)) + "\n";
        }
    }
    close();
    return blocks;
}

// Both manual pages of an install under prefix render without a warning in 80 columns, and
// every path they name under the prefix is there: the test card and its table, the README of the doc folder,
// the web page where withPage says it is installed; none names /usr/share. Each example that
// names the prefix runs with the installed programs in a folder of its own.
void expect_pages_of_the_prefix(const fs::path& prefix, bool withPage)
{
    const std::string data = (prefix / "share/bmp2s65").string();
    std::string named;
    int examples = 0;
    for (const char* program : {"bmp2s65", "s65vorschau"}) {
        SCOPED_TRACE(program);
        ToolFolder folder;
        const fs::path source = prefix / "share/man/man1" / (std::string(program) + ".1.gz");
        const ToolRun shown = manual(folder, source);
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.errors, "") << "man --warnings";
        EXPECT_NE(shown.console.find(std::string(program) + " - "), std::string::npos) << "no NAME line";
        // So wide that no path breaks at a slash.
        const ToolRun page = manual(folder, source, 1000);
        EXPECT_EQ(page.console.find("/usr/share"), std::string::npos) << page.console;
        for (std::size_t at = 0; (at = page.console.find(prefix.string(), at)) != std::string::npos;) {
            const std::size_t end = page.console.find_first_of(" \n,;)'\"", at);
            const std::string path = page.console.substr(at, end - at);
            EXPECT_TRUE(fs::exists(path)) << "the page names " << path << ", which the install does not hold";
            named += path + "\n";
            at = end;
        }
        for (const std::string& example : example_blocks(page.console)) {
            if (example.find(data) == std::string::npos) {
                continue;
            }
            ++examples;
            ToolFolder work;
            const std::string path = "PATH=" + (prefix / "bin").string() + ":/usr/bin:/bin";
            const ToolRun run = work.run("", {.command = {"env", path, "sh", "-c", "set -e\n" + example}});
            EXPECT_EQ(run.status, 0) << example << run.console << run.errors;
        }
    }
    EXPECT_EQ(examples, 2) << "the examples with the test card, one on each page";
    for (const std::string& file : {data + "/testbild.bmp", data + "/testbild.h",
                                    (prefix / "share/doc/bmp2s65/README.md").string()}) {
        EXPECT_NE(named.find(file + "\n"), std::string::npos) << "the pages do not name " << file;
    }
    EXPECT_EQ(named.find(data + "/bmp2s65.html\n") != std::string::npos, withPage) << named;
}

TEST(Package, InstallPutsTheProgramsInBinTheDocumentsInShareDocTheManualsInShareManAndTheTestCardInShare)
{
    const auto prefix = folder_from("BMP2S65_INSTALLED");
    if (!prefix) {
        GTEST_SKIP() << "BMP2S65_INSTALLED is not set: install with cmake --install";
    }
    for (const char* program : {"bin/bmp2s65", "bin/s65vorschau"}) {
        EXPECT_NE(fs::status(*prefix / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    const fs::path source = BMP2S65_SOURCE_DIR;
    EXPECT_EQ(names_in(*prefix / "share/doc/bmp2s65"), (std::vector<std::string>{"LICENSE", "README.md"}))
        << "the Debian package's own documents in a plain install";
    for (const char* document : {"README.md", "LICENSE"}) {
        EXPECT_EQ(file_bytes(*prefix / "share/doc/bmp2s65" / document), file_bytes(source / document)) << document;
    }
    EXPECT_EQ(names_in(*prefix / "share/man/man1"), (std::vector<std::string>{"bmp2s65.1.gz", "s65vorschau.1.gz"}));
    expect_pages_of_the_prefix(*prefix, true);
    for (const char* card : {"testbild.bmp", "testbild.h"}) {
        EXPECT_EQ(file_bytes(*prefix / "share/bmp2s65" / card), file_bytes(source / "packaging" / card)) << card;
    }
    EXPECT_EQ(file_bytes(*prefix / "share/bmp2s65/bmp2s65.html").rfind("<!doctype html>", 0), 0U) << "the web page";
    ToolFolder folder;
    EXPECT_EQ(folder.run("", {.command = {(*prefix / "bin/s65vorschau").string()}, .arguments = {"--version"}}).console,
              "s65vorschau " + kVersion + "\n");
}

// The README's road: the release preset built, and installed with cmake --install to a prefix
// such as ~/.local, longer than the 39 characters of a typed name, with a hyphen and an umlaut.
TEST(Package, ReleaseInstalledToAPrefixHasManualPagesThatNameItsPathsAndWhoseExamplesRun)
{
    if (!folder_from("BMP2S65_PACKAGES")) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: the install tests run with the package tests";
    }
    ToolFolder folder;
    const std::string build = (folder.work() / "release").string();
    const fs::path prefix = folder.work() / "zu-hause" / "jörg" / ".local";
    // The pages are made in a temporary folder at install time: TMPDIR keeps it in the test's own.
    const std::string temporary = "TMPDIR=" + folder.work().string();
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"cmake", "-S", BMP2S65_SOURCE_DIR, "--preset", "release", "-B", build},
             {"cmake", "--build", build},
             {"env", temporary, "cmake", "--install", build, "--prefix", prefix.string()}}) {
        const ToolRun run = folder.run("", {.limit = std::chrono::minutes(4), .command = step});
        ASSERT_EQ(run.status, 0) << step[1] << ":\n" << run.console << run.errors;
    }
    EXPECT_EQ(names_in(prefix / "share/bmp2s65"), (std::vector<std::string>{"testbild.bmp", "testbild.h"}));
    expect_pages_of_the_prefix(prefix, false);
    EXPECT_EQ(names_in(folder.work()), (std::vector<std::string>{"release", "zu-hause"})) << "left behind";
}

}  // namespace
