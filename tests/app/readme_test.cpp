// The README's road from a photo to the display, run as the README writes it: its ImageMagick
// line on a JPEG of ImageMagick's own logo, then bmp2s65 on the bitmap it makes.
#include "bmp_builder.h"
#include "tool_runner.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace testing_support;

// The command line that the README's section on photos gives for ImageMagick.
std::string readme_imagemagick_line()
{
    std::ifstream readme(std::string(BMP2S65_SOURCE_DIR) + "/README.md");
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inSection = line == "## From a photo to the display";
        }
        const auto start = line.find_first_not_of(' ');
        if (inSection && start != std::string::npos && line.compare(start, 8, "convert ") == 0) {
            return line.substr(start);
        }
    }
    return {};
}

bool imagemagick_installed(const ToolFolder& folder)
{
    const ToolRun version = folder.run("", {.command = {"convert"}, .arguments = {"-version"}});
    return version.status == 0 && version.console.starts_with("Version: ImageMagick");
}

TEST(Readme, ImageMagickLineMakesABitmapThatConvertsToA176x132Table)
{
    const std::string line = readme_imagemagick_line();
    ASSERT_NE(line, "") << "no ImageMagick line in the README's section on photos";
    ToolFolder folder;
    if (!imagemagick_installed(folder)) {
        GTEST_SKIP() << "ImageMagick is not installed: scripts/check installs it";
    }
    ASSERT_EQ(folder.run("", {.command = {"convert"}, .arguments = {"logo:", "foto.jpg"}}).status, 0);
    const ToolRun made = folder.run("", {.command = {"sh"}, .arguments = {"-c", line}});
    ASSERT_EQ(made.status, 0) << line << "\n" << made.errors;

    const ToolRun run = folder.run("bild.bmp\n");
    expect_transcript(run, kBanner + kPrompt + kTarget + reports(176, 132, 0) + kDone);
    EXPECT_EQ(run.status, 0);
    const auto picture = decode_bmp(folder.read("bild.bmp"));
    ASSERT_TRUE(picture) << "not a plain 24-bit bitmap";
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), expected_table(*picture)));
}

}  // namespace
