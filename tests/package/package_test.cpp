// What a user downloads or installs: the Windows ZIP with its checksum, the programs' version
// resources and the test card, the ZIP's bytes from two build folders, and the installed tree.
// BMP2S65_PACKAGES names the folder of the ZIP and BMP2S65_INSTALLED the prefix of an install;
// without them these tests skip.
#include "packages.h"
#include "same_bytes.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    ToolFolder pages;
    for (const char* program : {"bmp2s65", "s65vorschau"}) {
        const ToolRun page = manual(pages, *prefix / "share/man/man1" / (std::string(program) + ".1.gz"));
        EXPECT_EQ(page.status, 0) << program;
        EXPECT_EQ(page.errors, "") << program;
        EXPECT_NE(page.console.find(std::string(program) + " - "), std::string::npos) << "no NAME line for " << program;
    }
    for (const char* card : {"testbild.bmp", "testbild.h"}) {
        EXPECT_EQ(file_bytes(*prefix / "share/bmp2s65" / card), file_bytes(source / "packaging" / card)) << card;
    }
    EXPECT_EQ(file_bytes(*prefix / "share/bmp2s65/bmp2s65.html").rfind("<!doctype html>", 0), 0U) << "the web page";
    ToolFolder folder;
    EXPECT_EQ(folder.run("", {.command = {(*prefix / "bin/s65vorschau").string()}, .arguments = {"--version"}}).console,
              "s65vorschau " + kVersion + "\n");
}

}  // namespace
