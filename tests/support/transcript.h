// The console texts of a run, pieced together the way the tests expect them.
#pragma once

#include "same_bytes.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

inline const std::string kBanner =
    "    ****************************************************************\n"
    "    *       Bitmapkonvertierung 24bit BGR zu 16bit RGB (5-6-5)     *\n"
    "    *       passend fuer Siemens X65 Display 176*132px             *\n"
    "    *                                                              *\n"
    "    *       Projektteam bmp2s65, Mikrocontrollertechnik, WS 2026   *\n"
    "    *                                                        v1.0  *\n"
    "    ****************************************************************\n";
inline const std::string kPrompt = "\n\nQuelldatei: ";
inline const std::string kIndent(24, ' ');
inline const std::string kMissing = kIndent + "!! Datei nicht vorhanden !!";
inline const std::string kTarget = "\nZieldatei: S65.h\n\n";
inline const std::string kDone = "\nfertig \n\n";

// The line that takes the place of "fertig" when the run fails.
inline std::string failure(const std::string& message)
{
    return "\n" + message + "\n\n";
}

inline const std::string kCannotWrite = failure("!! Zieldatei S65.h kann nicht geschrieben werden !!");
inline const std::string kPixelsMissing = failure("!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!");

// The size and layout reports of the reader.
inline std::string reports(int width, int height, int modus)
{
    return "X-Pixel: " + std::to_string(width) + " Y-Pixel: " + std::to_string(height) +
           "\nModi: " + std::to_string(modus) + "\n";
}

// The console up to the key wait, whose prompt belongs to the platform (cmd's on Windows).
inline void expect_transcript(const ToolRun& run, const std::string& beforeKeyWait)
{
    ASSERT_TRUE(run.finished) << "the run did not end";
    ASSERT_TRUE(same_bytes(run.console.substr(0, beforeKeyWait.size()), beforeKeyWait))
        << "status " << run.status << ", standard error: " << run.errors;
    if (!tool_is_windows()) {
        EXPECT_EQ(run.console.substr(beforeKeyWait.size()), "Weiter mit einer beliebigen Taste . . . \n");
        EXPECT_EQ(run.errors, "");
    }
}

}  // namespace testing_support
