// What a user downloads or installs: the Windows ZIP with its checksum, the programs' version
// resources and the installed tree. BMP2S65_PACKAGES names the folder of the ZIP and
// BMP2S65_INSTALLED the prefix of an install; without them these tests skip.
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

const std::string kVersion = BMP2S65_VERSION;
const std::string kZip = "bmp2s65-" + kVersion + "-win64";

std::optional<fs::path> folder_from(const char* variable)
{
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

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

TEST(Package, WindowsZipHoldsTheProgramsAndTheirDocuments)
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

    const ToolRun listing = folder.run("", {.command = {"unzip"}, .arguments = {"-Z1", kZip + ".zip"}});
    std::istringstream lines(listing.console);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kZip + "/LICENSE.txt", kZip + "/README.txt",
                                               kZip + "/bmp2s65.exe", kZip + "/s65vorschau.exe"}));

    ASSERT_EQ(folder.run("", {.command = {"unzip"}, .arguments = {"-q", kZip + ".zip"}}).status, 0);
    const fs::path unpacked = folder.work() / kZip;
    for (const char* document : {"README.txt", "LICENSE.txt"}) {
        SCOPED_TRACE(document);
        const std::string text = file_bytes(unpacked / document);
        EXPECT_GT(text.size(), 1000U);
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 0x7F; }))
            << "not ASCII";
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at " << at;
        }
    }
    EXPECT_EQ(file_bytes(unpacked / "README.txt").rfind("# bmp2s65\r\n", 0), 0U);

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
    }
    const ToolRun version = folder.run("", {.command = {"wine", (unpacked / "s65vorschau.exe").string()},
                                            .arguments = {"--version"}});
    EXPECT_EQ(version.console, "s65vorschau " + kVersion + "\n") << "the unpacked program under wine";
}

TEST(Package, InstallPutsTheProgramsInBinAndTheDocumentsInShareDoc)
{
    const auto prefix = folder_from("BMP2S65_INSTALLED");
    if (!prefix) {
        GTEST_SKIP() << "BMP2S65_INSTALLED is not set: install with cmake --install";
    }
    for (const char* program : {"bin/bmp2s65", "bin/s65vorschau"}) {
        EXPECT_NE(fs::status(*prefix / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    for (const char* document : {"README.md", "LICENSE"}) {
        EXPECT_EQ(file_bytes(*prefix / "share/doc/bmp2s65" / document),
                  file_bytes(fs::path(BMP2S65_SOURCE_DIR) / document))
            << document;
    }
    ToolFolder folder;
    EXPECT_EQ(folder.run("", {.command = {(*prefix / "bin/s65vorschau").string()}, .arguments = {"--version"}}).console,
              "s65vorschau " + kVersion + "\n");
}

}  // namespace
