// The Debian package as users get it: its files, modes and times, its control fields, the
// programs' hardening, lintian's verdict, its README, the unpacked programs on the unpacked test
// card, the manual pages rendered by groff and man and their examples run, its changelog and
// copyright in Debian's forms, its bytes from two build folders, and no package without the web
// page. BMP2S65_PACKAGES names the folder whose deb/ holds the package (and its build's compile
// commands); without it these tests skip.
#include "bmp_builder.h"
#include "packages.h"
#include "same_bytes.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Compiled in from the build, so the file name, the control field Version and the changelog are
// all held against this one value.
const std::string kVersion = BMP2S65_VERSION;
// Built from kVersion, which must stand above it: constants of one file are initialised in the
// order they are written. Commands use the bare name, since SetUp puts the package in the folder
// they run in.
const std::string kDeb = "bmp2s65_" + kVersion + "_amd64.deb";
// Compared as a whole with the control field and with the changelog's entry, so both must carry
// exactly this text.
const std::string kMaintainer = "bmp2s65 maintainers <maintainers@users.noreply.c-seed-e19c69ff.example>";
// The source tree that the test card, the README and the licence in the package are compared with.
const fs::path kSource = BMP2S65_SOURCE_DIR;

bool contains(const std::string& text, std::string_view part)
{
    // An empty part counts as found, so a caller that builds its text must not pass an empty one
    // for something missing.
    return text.find(part) != std::string::npos;
}

// The fields of a control file; a continued field keeps its line ends.
std::map<std::string, std::string> control_fields(const std::string& control)
{
    // "Description: a" followed by the line " b" gives the value "a\n b": the indentation stays,
    // so callers can check it.
    std::map<std::string, std::string> fields;
    std::string field;
    for (const std::string& line : lines_of(control)) {
        // Asked before the colon, because a continued line may hold ": " in its text and would
        // otherwise start a field of its own.
        if (line.starts_with(" ") && !field.empty()) {
            fields[field] += "\n" + line;
        } else if (const auto colon = line.find(": "); colon != std::string::npos) {
            field = line.substr(0, colon);
            // Skips the colon and the space. A field that occurs twice keeps its last value.
            fields[field] = line.substr(colon + 2);
        }
    }
    return fields;
}

// The package copied into a folder of the test's own and unpacked there into entpackt/.
class DebianPackage : public testing::Test {
protected:
    // A skip or a failed ASSERT in here keeps the test's body from running, so the bodies may take
    // the variable as set and the package as unpacked.
    void SetUp() override
    {
        const auto packages = folder_from("BMP2S65_PACKAGES");
        if (!packages) {
            GTEST_SKIP() << "BMP2S65_PACKAGES is not set: build the package with the deb workflow";
        }
        // The checksum file comes along because sha256sum --check looks for the package under the
        // name written in it, in the folder where it runs.
        for (const std::string& name : {kDeb, kDeb + ".sha256"}) {
            fs::copy_file(*packages / "deb" / name, folder.work() / name);
        }
        // The option -x only unpacks the files: nothing is installed and no script of the package
        // runs, so the tests need no root and leave the system's packages alone.
        const ToolRun unpacked = run({"dpkg-deb", "-x", kDeb, "entpackt"});
        ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
    }

    ToolRun run(std::vector<std::string> command, const std::string& input = "") const
    {
        // Two minutes bound every command, so that a program waiting for input fails the test
        // instead of hanging it.
        return folder.run(input, {.limit = std::chrono::minutes(2), .command = std::move(command)});
    }

    // The path must be relative. With a leading slash, operator/ would drop the folder in front of
    // it and the test would look at the machine's own /usr.
    [[nodiscard]] fs::path unpacked(const std::string& path) const { return folder.work() / "entpackt" / path; }

    // A manual page's text.
    [[nodiscard]] std::string page_source(const std::string& program) const
    {
        // With -dc the text goes to standard output and the packed page stays as it is for later
        // checks.
        return run({"gzip", "-dc", unpacked("usr/share/man/man1/" + program + ".1.gz").string()}).console;
    }

    // A manual page as plain UTF-8 text, every paragraph on one line, so that a message stands whole.
    [[nodiscard]] std::string page_text(const std::string& program) const
    {
        // LL=2000n makes the lines so long that no paragraph is wrapped. The options after -P go
        // to the terminal driver and turn off colour escapes, overstriking and underlining, which
        // would otherwise put control characters between the letters of a searched text.
        return run({"groff", "-man", "-Tutf8", "-rLL=2000n", "-P-cbou"}, page_source(program)).console;
    }

    // GoogleTest builds a new fixture object for each test, so every test has its own folder and
    // sees no files of another.
    ToolFolder folder;
};

TEST_F(DebianPackage, HoldsTheProgramsTheTestCardThePageTheManualsAndItsDocumentsWithTheCommitsTime)
{
    // Checks the checksum file that is delivered beside the package, not one computed here.
    EXPECT_EQ(run({"sha256sum", "--check", kDeb + ".sha256"}).status, 0);

    // dpkg-deb -c: mode, owner, size, date, time, path.
    const std::string time = utc(package_time(folder), "%Y-%m-%d %H:%M");
    // Filled in the order of the archive and compared as a vector, so a change of order fails as
    // well as a missing or an additional file.
    std::vector<std::string> files;
    // The listing shows local times. TZ=UTC0 makes them UTC like the expected time, whatever zone
    // the machine is in.
    for (const std::string& line : lines_of(run({"env", "TZ=UTC0", "dpkg-deb", "-c", kDeb}).console)) {
        std::istringstream fields(line);
        std::string mode, owner, size, day, minute, path;
        // A symbolic link would be read up to its name and then fail the check of the mode, which
        // begins with "l" for a link.
        ASSERT_TRUE(fields >> mode >> owner >> size >> day >> minute >> path) << line;
        EXPECT_EQ(owner, "root/root") << path;
        EXPECT_EQ(day + " " + minute, time) << path;
        // Folders are listed with a slash at the end. Their owner, time and mode are checked, but
        // they stay out of the list of files.
        if (path.ends_with("/")) {
            EXPECT_EQ(mode, "drwxr-xr-x") << path;
            continue;
        }
        // Only what lies in usr/bin may be executable; every other file must be readable by all
        // and writable by its owner alone.
        EXPECT_EQ(mode, path.starts_with("./usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--") << path;
        files.push_back(path);
    }
    EXPECT_EQ(files, (std::vector<std::string>{
                         "./usr/bin/bmp2s65",
                         "./usr/bin/s65vorschau",
                         "./usr/share/bmp2s65/bmp2s65.html",
                         "./usr/share/bmp2s65/testbild.bmp",
                         "./usr/share/bmp2s65/testbild.h",
                         "./usr/share/doc/bmp2s65/README",
                         "./usr/share/doc/bmp2s65/changelog.gz",
                         "./usr/share/doc/bmp2s65/copyright",
                         "./usr/share/lintian/overrides/bmp2s65",
                         "./usr/share/man/man1/bmp2s65.1.gz",
                         "./usr/share/man/man1/s65vorschau.1.gz",
                     }));

    for (const char* card : {"testbild.bmp", "testbild.h"}) {
        EXPECT_TRUE(same_bytes(file_bytes(unpacked("usr/share/bmp2s65") / card),
                               file_bytes(kSource / "packaging" / card)))
            << card;
    }
    EXPECT_TRUE(same_bytes(file_bytes(unpacked("usr/share/doc/bmp2s65/README")),
                           file_bytes(kSource / "packaging/debian/README")));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the page begins with the doctype.
    EXPECT_EQ(file_bytes(unpacked("usr/share/bmp2s65/bmp2s65.html")).rfind("<!doctype html>", 0), 0U) << "the web page";
}

TEST_F(DebianPackage, UnpackedProgramsTurnTheUnpackedTestCardIntoItsTableAndBack)
{
    // The program reads the picture's name from its input. The name is relative because it accepts
    // at most 39 characters, and this one has exactly 39: a longer folder name than entpackt would
    // have it refused.
    const ToolRun converted = run({unpacked("usr/bin/bmp2s65").string()}, "entpackt/usr/share/bmp2s65/testbild.bmp\n");
    EXPECT_EQ(converted.status, 0) << converted.console;
    // The table's name is fixed, S65.h in the folder where the program runs. It must equal the
    // packed table byte for byte.
    EXPECT_TRUE(same_bytes(folder.read("S65.h"), file_bytes(unpacked("usr/share/bmp2s65/testbild.h"))));

    // The way back starts from the packed table, not from the S65.h just written, so a fault in
    // one direction does not hide in the other.
    const ToolRun back =
        run({unpacked("usr/bin/s65vorschau").string(), "entpackt/usr/share/bmp2s65/testbild.h", "zurueck.bmp"});
    EXPECT_EQ(back.status, 0) << back.console << back.errors;
    EXPECT_EQ(back.console, "Vorschau: zurueck.bmp (176 x 132 Pixel)\n");
    EXPECT_TRUE(same_bytes(folder.read("zurueck.bmp"), file_bytes(unpacked("usr/share/bmp2s65/testbild.bmp"))));
}

TEST_F(DebianPackage, ControlNamesTheRoleAddressSectionAndPriorityAndNoDependencyOfTheStaticPrograms)
{
    const ToolRun control = run({"dpkg-deb", "-f", kDeb});
    ASSERT_EQ(control.status, 0) << control.errors;
    // Not const, because operator[] adds a missing field as an empty text. The comparisons below
    // then fail with a readable message instead of throwing.
    auto fields = control_fields(control.console);
    EXPECT_EQ(fields["Package"], "bmp2s65");
    EXPECT_EQ(fields["Version"], kVersion);
    EXPECT_EQ(fields["Architecture"], "amd64");
    EXPECT_EQ(fields["Maintainer"], kMaintainer);
    EXPECT_EQ(fields["Section"], "electronics");
    EXPECT_EQ(fields["Priority"], "optional");
    // Debian gives this size in units of 1024 bytes, so the package must take up about a megabyte
    // at least. A missing field makes stoi throw, which also fails the test.
    EXPECT_GT(std::stoi(fields["Installed-Size"]), 1000);

    // Linked statically: no program interpreter, so nothing to depend on.
    for (const char* program : {"usr/bin/bmp2s65", "usr/bin/s65vorschau"}) {
        const ToolRun headers = run({"readelf", "--program-headers", unpacked(program).string()});
        EXPECT_EQ(headers.status, 0) << headers.errors;
        EXPECT_FALSE(contains(headers.console, "INTERP")) << program << " is linked dynamically";
    }
    // The field is counted before anything reads it with [], which would create it. The message on
    // the right is evaluated only when the check has failed.
    EXPECT_EQ(fields.count("Depends"), 0U) << fields["Depends"];

    // apt show: the synopsis, then the long description, every line indented and at most 80 wide.
    const std::vector<std::string> description = lines_of(fields["Description"]);
    // The synopsis and at least five more lines. It also makes sure that description[0] exists.
    ASSERT_GT(description.size(), 5U);
    EXPECT_LE(description[0].size(), 80U);
    EXPECT_FALSE(description[0].starts_with("bmp2s65")) << "a synopsis does not begin with the package's name";
    std::string extended;
    for (std::size_t k = 1; k < description.size(); ++k) {
        EXPECT_TRUE(description[k].starts_with(" ")) << description[k];
        EXPECT_LE(description[k].size(), 80U) << description[k];
        // Joined without a separator, since each line brings its leading space: "test" at the end
        // of one line and " card" on the next still give "test card".
        extended += description[k];
    }
    for (const char* part : {"bmp2s65 turns", "S65.h", "s65vorschau", "test card", "bmp2s65.html"}) {
        EXPECT_TRUE(contains(extended, part)) << "the description does not say " << part;
    }
}

// Debian's hardening: the readelf facts of static PIE with full RELRO, which the link gives, and
// the protector and fortify from the compile commands, since every static glibc program carries
// __stack_chk_fail and the _chk functions whether its own code calls them or not.
TEST_F(DebianPackage, ProgramsAreStaticPieWithFullRelroAndCompiledWithTheStackProtectorAndFortify)
{
    for (const char* program : {"usr/bin/bmp2s65", "usr/bin/s65vorschau"}) {
        SCOPED_TRACE(program);
        const std::string header = run({"readelf", "--file-header", unpacked(program).string()}).console;
        // readelf uses these words for a program that can be loaded at any address; a shared
        // library has the same ELF type but is called a shared object file.
        EXPECT_TRUE(contains(header, "DYN (Position-Independent Executable file)")) << header;
        const std::string segments = run({"readelf", "--program-headers", unpacked(program).string()}).console;
        EXPECT_FALSE(contains(segments, "INTERP")) << "a program interpreter: not static";
        EXPECT_TRUE(contains(segments, "GNU_RELRO")) << segments;
        // readelf --dynamic: " 0x... (TAG)   value", one entry a line.
        std::map<std::string, std::string> entries;
        for (const std::string& line : lines_of(run({"readelf", "--dynamic", unpacked(program).string()}).console)) {
            // For " 0x1e (FLAGS)   BIND_NOW" the tag is what stands between the brackets, FLAGS,
            // and the value starts at the first character after the blanks, BIND_NOW. Headings
            // without brackets are passed over.
            const std::size_t open = line.find(" ("), close = line.find(") ");
            if (open != std::string::npos && close != std::string::npos && open < close) {
                // Appended, not assigned, because a tag such as NEEDED may occur once for each
                // library, and the message should show them all.
                entries[line.substr(open + 2, close - open - 2)] += line.substr(line.find_first_not_of(' ', close + 1));
            }
        }
        EXPECT_EQ(entries.count("NEEDED"), 0U) << "needs " << entries["NEEDED"];
        // Together with the GNU_RELRO segment this makes RELRO full: all symbols are bound at the
        // start, so the table of their addresses can be made read-only. The comparison is exact,
        // so a further flag such as TEXTREL fails too.
        EXPECT_EQ(entries["FLAGS"], "BIND_NOW");
        EXPECT_EQ(entries["FLAGS_1"], "Flags: NOW PIE");
    }
    // The variable can be dereferenced without asking, since SetUp has skipped the test when it is
    // not set.
    expect_compiled_with(*folder_from("BMP2S65_PACKAGES") / "deb",
                         {"-O3", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wformat",
                          "-Werror=format-security", "-fPIE"},
                         {"src/app/main.cpp", "src/vorschau/main.cpp"});
}

TEST_F(DebianPackage, LintianFindsNoErrorNoWarningAndEveryOverrideIsUsedAndGivesItsReason)
{
    // The exit status answers for errors and warnings only; findings of lower severity do not
    // change it.
    const ToolRun lintian = run({"lintian", "--info", "--fail-on", "error,warning", kDeb});
    EXPECT_EQ(lintian.status, 0) << lintian.console << lintian.errors;
    // Looked for by name in the output, so that they count whatever severity lintian gives them.
    for (const char* tag : {"unused-override", "mismatched-override", "malformed-override"}) {
        EXPECT_FALSE(contains(lintian.console, tag)) << lintian.console;
    }
    const std::vector<std::string> overrides = lines_of(file_bytes(unpacked("usr/share/lintian/overrides/bmp2s65")));
    ASSERT_FALSE(overrides.empty());
    for (std::size_t k = 0; k < overrides.size(); ++k) {
        if (!overrides[k].starts_with("#")) {
            EXPECT_TRUE(overrides[k].starts_with("bmp2s65: ")) << overrides[k];
            // One reason may stand above a run of overrides, so the line before may be a comment
            // or another override. Asking k > 0 first keeps k - 1 from wrapping round at the first
            // line.
            EXPECT_TRUE(k > 0 && (overrides[k - 1].starts_with("# ") || overrides[k - 1].starts_with("bmp2s65: ")))
                << "no reason above " << overrides[k];
        }
    }
    // Closes the chain of the loop above: going up from any override leads to a comment or to the
    // first line, and that one must be a comment.
    EXPECT_TRUE(overrides.front().starts_with("# ")) << "the first override has no reason above it";
}

// The README of the package's doc folder is for those who installed it: every path it names and
// every page it sends to is in the package, and it names every program, page and file of data.
TEST_F(DebianPackage, ReadmeNamesWhatThePackageHoldsAndNothingElse)
{
    const std::string readme = file_bytes(unpacked("usr/share/doc/bmp2s65/README"));
    int named = 0;
    for (std::size_t at = 0; (at = readme.find("/usr/", at)) != std::string::npos; ++named) {
        // A full stop does not end a path, because file names contain one. "/usr/bin/bmp2s65." at
        // the end of a sentence is therefore cut out with its stop, which is removed below.
        std::size_t end = readme.find_first_of(" \n,;)'\"", at);
        end = end == std::string::npos ? readme.size() : end;
        std::string path = readme.substr(at, end - at);
        if (path.ends_with(".")) {
            path.pop_back();
        }
        // Without its leading slash the path is looked up in the unpacked package. With it, a copy
        // installed on the machine could satisfy the check.
        EXPECT_TRUE(fs::exists(unpacked(path.substr(1)))) << "the package holds no " << path;
        at = end;
    }
    // Keeps the loop from passing on a README that names no paths, or hardly any.
    EXPECT_GT(named, 10);
    for (std::size_t at = 0; (at = readme.find("man ", at)) != std::string::npos; at += 4) {
        if (at > 0 && std::isspace(static_cast<unsigned char>(readme[at - 1])) == 0) {
            continue;  // "German "
        }
        // For "man bmp2s65," the page is "bmp2s65". If nothing ends the name, the length is far
        // too large and substr takes the rest of the text.
        const std::size_t end = readme.find_first_of(" \n:,", at + 4);
        const std::string page = readme.substr(at + 4, end - at - 4);
        EXPECT_TRUE(fs::exists(unpacked("usr/share/man/man1/" + page + ".1.gz"))) << "no page for man " << page;
    }
    // The opposite direction: every entry of these folders must stand in the README with its full
    // path, so a program or page added to the package needs a line there as well.
    for (const std::string place : {"usr/bin", "usr/share/bmp2s65", "usr/share/man/man1"}) {
        for (const std::string& name : names_in(unpacked(place))) {
            EXPECT_TRUE(contains(readme, "/" + place + "/" + name)) << "the README does not name " << name;
        }
    }
    // "](" is the middle of a Markdown link. These texts belong to the source tree, which someone
    // who installed the package does not have.
    for (const char* source : {"](", "docs/", ".md", ".png", "cmake", "scripts/check"}) {
        EXPECT_FALSE(contains(readme, source)) << "the README speaks of the source: " << source;
    }
    for (const std::string& line : lines_of(readme)) {
        // Counts bytes, not letters: an umlaut in UTF-8 takes two of the 80.
        EXPECT_LE(line.size(), 80U) << line;
    }
}

// gzip -9n: the header's flags name no file, its time is 0, and it says maximum compression.
TEST_F(DebianPackage, EveryCompressedFileIsMaximumGzipWithoutNameAndTime)
{
    int compressed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.work() / "entpackt")) {
        if (entry.path().extension() != ".gz") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++compressed;
        const std::string bytes = file_bytes(entry.path());
        // A gzip file has a header of 10 bytes and a trailer of 8 around its data. Stopping here
        // also keeps the positions read below inside the text.
        ASSERT_GT(bytes.size(), 18U);
        EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << "not deflate in gzip";
        EXPECT_EQ(bytes[3], '\0') << "the header names the file or carries extra fields";
        // Bytes 4 to 7 hold the time of the packed file. A time of building there would make each
        // build's package differ.
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "the header carries a time";
        EXPECT_EQ(bytes[8], '\x02') << "not compressed with -9";
    }
    // The loop checks whatever it finds, so the count is what notices a document that was packed
    // uncompressed or is missing.
    EXPECT_EQ(compressed, 3) << "the two manual pages and the changelog";
}

// The README's ImageMagick line that covers the display, keeping the centre.
std::string readme_crop_line()
{
    for (const std::string& line : lines_of(file_bytes(kSource / "README.md"))) {
        // The README has a similar line with dithering, which is passed over; the first line
        // without it is taken.
        if (contains(line, "convert foto.jpg -resize '176x132^'") && !contains(line, "-ordered-dither")) {
            // The indentation goes, because the manual page indents its examples in its own way.
            return line.substr(line.find_first_not_of(' '));
        }
    }
    // Not an empty text, which every page would contain: this sentence appears in no page, so the
    // test fails and its message tells why.
    return "(no such line in the README)";
}

struct ManualPage {
    const char* program;
    std::vector<std::string> texts;  // as the rendered page must show them, word for word
};

TEST_F(DebianPackage, ManualPagesRenderWithoutWarningAndShowEveryMessageAndTheReadmesImageMagickLine)
{
    // Only their presence is checked, not their order.
    const std::vector<std::string> sections = {"NAME", "SYNOPSIS", "DESCRIPTION", "DIAGNOSTICS", "EXIT STATUS",
                                               "FILES", "EXAMPLES", "SEE ALSO"};
    // The texts are copies of the programs' messages, with names such as TABELLE, line or n where
    // the page has a placeholder. No program is run for them here, so whoever changes a message
    // must change it in the page and in this list too.
    const ManualPage pages[] = {
        {"bmp2s65",
         {"bmp2s65 - convert", "Quelldatei: bild.bmp", "Zieldatei: S65.h", "X-Pixel: 176 Y-Pixel: 132", "Modi: 0",
          "Weiter mit einer beliebigen Taste . . .", "; Größe (X*Y): 176*132", "!! Datei nicht vorhanden !!",
          "!! Dateiname zu lang: hoechstens 39 Zeichen !!", "!! Quelldatei darf nicht die Zieldatei S65.h sein !!",
          "!! Keine Quelldatei angegeben !!", "!! Zieldatei S65.h kann nicht geschrieben werden !!",
          "!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!", "!! Keine unkomprimierte 24-Bit-Bitmap !!",
          "!! Bild zu gross: hoechstens 38720 Pixel !!", "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!",
          "Decodierungsfehler!!", "S65.h.XXXXXXXX.tmp", "/usr/share/bmp2s65/testbild.bmp",
          "/usr/share/bmp2s65/testbild.h", "/usr/share/bmp2s65/bmp2s65.html", "cp /usr/share/bmp2s65/testbild.bmp .",
          "printf 'testbild.bmp\\n' | bmp2s65", "s65vorschau(1)", "/usr/share/doc/bmp2s65/README"}},
        {"s65vorschau",
         {"s65vorschau - turn", "s65vorschau [--] [TABELLE [BILD]]", "Vorschau: S65.vorschau.bmp (176 x 132 Pixel)",
          "; Größe (X*Y): 176*132", "!! Tabelle nicht vorhanden: TABELLE !!",
          "!! Bild und Tabelle sind dieselbe Datei: BILD !!", "!! TABELLE Zeile line, Spalte column: expected !!",
          "Groessenzeile \"; Groesse (X*Y): Breite*Hoehe\" erwartet", "Breite erwartet", "\"*\" erwartet",
          "Hoehe erwartet", "1 bis 38720 Pixel erwartet", "Zeilenende erwartet (n Eintraege je Zeile)",
          "\".db \" fuer Bildzeile row von rows erwartet", "\".db \" erwartet",
          "\", 0x..\" erwartet (n Eintraege je Zeile)", "Eintrag 0x.. erwartet", "Dateiende erwartet",
          "!! Bild BILD kann nicht geschrieben werden !!", "!! Unbekannte Option: option !!",
          "!! Zu viele Namen: name !!", "BILD.XXXXXXXX.tmp", "s65vorschau /usr/share/bmp2s65/testbild.h karte.bmp",
          "bmp2s65(1)", "/usr/share/doc/bmp2s65/README"}},
    };
    for (const ManualPage& page : pages) {
        SCOPED_TRACE(page.program);
        const ToolRun shown = manual(folder, unpacked("usr/share/man/man1/" + std::string(page.program) + ".1.gz"));
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.errors, "") << "man --warnings";
        // The option -ww turns on all of groff's warnings and -z drops the formatted text, so that
        // only the complaints are left to compare with nothing.
        const ToolRun checked = run({"groff", "-man", "-ww", "-z"}, page_source(page.program));
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.errors, "") << "groff -man -ww";

        const std::string text = page_text(page.program);
        for (const std::string& section : sections) {
            // A heading stands alone on its line, so the same word inside a sentence does not
            // count as the section.
            EXPECT_TRUE(contains(text, "\n" + section + "\n")) << "no section " << section;
        }
        for (const std::string& part : page.texts) {
            EXPECT_TRUE(contains(text, part)) << "the page does not show " << part;
        }
        EXPECT_TRUE(contains(text, readme_crop_line())) << "not the README's ImageMagick line";
    }
}

// The loop of a page's examples: its lines from "for " to "done", without their indentation.
std::string example_loop(const std::string& text)
{
    // Stays empty when the text has no loop; the callers assert that the program's name is in it
    // before they hand it to the shell.
    std::string loop;
    std::size_t indent = std::string::npos;
    for (const std::string& line : lines_of(text)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (loop.empty() && (start == std::string::npos || line.compare(start, 4, "for ") != 0)) {
            continue;
        }
        // The line with "for" sets the indentation, and deeper lines keep what they have beyond
        // it: with "for" at column 7 and the body at column 11, the body keeps 4 spaces.
        indent = std::min(indent, start);
        loop += line.substr(std::min(indent, line.size())) + "\n";
        // Ends at the first line that begins with "done", so an example must not hold a loop
        // inside its loop.
        if (line.compare(start, 4, "done") == 0) {
            break;
        }
    }
    return loop;
}

TEST_F(DebianPackage, ManualPageLoopsConvertAndPreviewEveryFileOfAFolder)
{
    const fs::path card = unpacked("usr/share/bmp2s65/testbild.bmp");
    // Two copies of the test card, so that the loop must run more than once and each result can be
    // compared with a file of the package.
    for (const char* name : {"eins.bmp", "zwei.bmp"}) {
        fs::copy_file(card, folder.work() / name);
    }
    // Not a bitmap, so bmp2s65 must refuse it. The loop has to go on with the other files, leave
    // no table for this one and still end with status 0.
    folder.write("kaputt.bmp", "kein Bild");
    // bmp2s65 would take "mit" and then "bild.bmp", a picture of its own: the loop leaves it out.
    fs::copy_file(card, folder.work() / "mit bild.bmp");
    // A different picture from the test card, so a table made from it by mistake could be told
    // from the card's.
    folder.write("bild.bmp", testing_support::encode_bmp(testing_support::test_pattern(4, 4)));
    // The unpacked programs come first, so the plain names in the examples run them and not
    // installed ones; the system's folders follow for the shell's tools.
    const std::string path = "PATH=" + unpacked("usr/bin").string() + ":/usr/bin:/bin";

    // Taken from the rendered page, so what runs here is what a reader would copy, with groff's
    // escapes already resolved.
    const std::string conversions = example_loop(page_text("bmp2s65"));
    ASSERT_TRUE(contains(conversions, "bmp2s65")) << conversions;
    const ToolRun converted = run({"env", path, "sh", "-c", conversions});
    EXPECT_EQ(converted.status, 0) << conversions << converted.errors;
    for (const char* table : {"eins.h", "zwei.h"}) {
        EXPECT_TRUE(same_bytes(folder.read(table), file_bytes(unpacked("usr/share/bmp2s65/testbild.h")))) << table;
    }
    EXPECT_FALSE(fs::exists(folder.work() / "kaputt.h")) << "a refused file got a table";
    EXPECT_FALSE(fs::exists(folder.work() / "mit bild.h")) << "a name with a space got another picture's table";

    // This loop works on the tables the first one has just written, so the order of the two must
    // stay.
    const std::string previews = example_loop(page_text("s65vorschau"));
    ASSERT_TRUE(contains(previews, "s65vorschau")) << previews;
    const ToolRun previewed = run({"env", path, "sh", "-c", previews});
    EXPECT_EQ(previewed.status, 0) << previews << previewed.errors;
    for (const char* picture : {"eins.vorschau.bmp", "zwei.vorschau.bmp"}) {
        // From picture to table and back must give the card's exact bytes again, as with the
        // single conversion.
        EXPECT_TRUE(same_bytes(folder.read(picture), file_bytes(card))) << picture;
    }
}

TEST_F(DebianPackage, ChangelogAndCopyrightAreInDebiansForms)
{
    // dpkg-parsechangelog gets a plain file, so the changelog is unpacked into the test's folder
    // first.
    folder.write("changelog", run({"gzip", "-dc", unpacked("usr/share/doc/bmp2s65/changelog.gz").string()}).console);
    // Without further options the tool reports the newest entry, so the changelog must have an
    // entry for kVersion at its top.
    const std::array<std::pair<const char*, std::string>, 3> entries = {{
        {"Source", "bmp2s65"}, {"Version", kVersion}, {"Maintainer", kMaintainer}}};
    for (const auto& [field, value] : entries) {
        const ToolRun parsed = run({"dpkg-parsechangelog", "-l", "changelog", "-S", field});
        EXPECT_EQ(parsed.status, 0) << parsed.errors;
        EXPECT_EQ(parsed.console, value + "\n") << field;
    }

    // The licence paragraph, unindented, is LICENSE after its copyright line.
    const std::vector<std::string> copyright = lines_of(file_bytes(unpacked("usr/share/doc/bmp2s65/copyright")));
    ASSERT_FALSE(copyright.empty());
    EXPECT_EQ(copyright.front(), "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    const std::string license = file_bytes(kSource / "LICENSE");
    const std::size_t holder = license.find("Copyright (c) ");
    ASSERT_NE(holder, std::string::npos);
    const std::size_t holderEnd = license.find('\n', holder);
    const std::string copyrightLine = "Copyright: " + license.substr(holder + 14, holderEnd - holder - 14);
    EXPECT_NE(std::find(copyright.begin(), copyright.end(), "Files: *"), copyright.end());
    EXPECT_NE(std::find(copyright.begin(), copyright.end(), copyrightLine), copyright.end()) << copyrightLine;
    const auto licensed = std::find(copyright.begin(), copyright.end(), "License: Expat");
    ASSERT_NE(licensed, copyright.end());
    // Continuation lines: a space and text, or " ." for an empty line.
    std::string text;
    // The paragraph ends at the first line without a leading space, which is an empty line or the
    // next field.
    for (auto line = licensed + 1; line != copyright.end() && line->starts_with(" "); ++line) {
        EXPECT_TRUE(*line == " ." || (line->size() > 1 && (*line)[1] != ' ')) << "\"" << *line << "\"";
        // Turns the form back: " ." becomes an empty line and other lines lose their one space. A
        // second space has already been reported above, since it would not be part of the
        // licence's text.
        text += (*line == " ." ? "" : line->substr(1)) + "\n";
    }
    EXPECT_TRUE(same_bytes(text, license.substr(holderEnd + 2)));
}

// Two builds of the package from this source in two build folders of different paths, the second
// with another umask and time zone: the same bytes.
TEST(DebianPackageBuild, IsTheSameBytesFromEveryBuildFolder)
{
    // No fixture here, so the test asks for itself. The variable only tells whether package tests
    // are wanted: both packages are built anew below.
    if (!folder_from("BMP2S65_PACKAGES")) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: the package tests run after the deb workflow";
    }
    ToolFolder folder;
    const auto first = packed(folder, "deb", "erster", kDeb, Surroundings::Usual);
    // The second path is deeper and longer than the first, so a build path left in a program would
    // change its bytes or its size.
    const auto second = packed(folder, "deb", "ein/zweiter/Ordner-mit-laengerem-Namen", kDeb, Surroundings::Changed);
    // Stops before the results are dereferenced when one of the builds gave no package.
    ASSERT_TRUE(first && second);
    // Two equal but nearly empty packages would pass the comparison, so a least size is asked for
    // as well.
    EXPECT_GT(first->size(), 100000U);
    EXPECT_TRUE(same_bytes(*second, *first));
}

// A build that packs needs the web page: without Emscripten it stops at once and says what to
// install, and a build without the page packs nothing.
TEST(DebianPackageBuild, NoPackageWithoutTheWebPage)
{
    if (!folder_from("BMP2S65_PACKAGES")) {
        GTEST_SKIP() << "BMP2S65_PACKAGES is not set: the package tests run after the deb workflow";
    }
    ToolFolder folder;
    const auto cmake = [&folder](std::vector<std::string> command) {
        return folder.run("", {.limit = std::chrono::minutes(2), .command = std::move(command)});
    };
    // Nothing creates this path in the new folder, so the toolchain file is missing even on a
    // machine that has Emscripten.
    const std::string missing = (folder.work() / "kein-emscripten/Emscripten.cmake").string();
    // A value given with -D takes precedence over the preset's, so the missing toolchain is used
    // in any case.
    const ToolRun configured = cmake({"cmake", "-S", BMP2S65_SOURCE_DIR, "--preset", "deb", "-B",
                                      (folder.work() / "deb").string(), "-DBMP2S65_EMSCRIPTEN_TOOLCHAIN=" + missing});
    // Configuring itself must fail, before any time goes into compiling.
    EXPECT_NE(configured.status, 0);
    EXPECT_TRUE(contains(configured.errors, "sudo apt install emscripten")) << configured.errors;

    const std::string release = (folder.work() / "release").string();
    const ToolRun plain = cmake({"cmake", "-S", BMP2S65_SOURCE_DIR, "--preset", "release", "-B", release});
    // Must succeed, because cpack reads the CPackConfig.cmake that this step writes; otherwise the
    // refusal below could have another cause.
    ASSERT_EQ(plain.status, 0) << plain.errors;
    const ToolRun refused = cmake({"cpack", "--config", release + "/CPackConfig.cmake", "-B", release + "/pakete"});
    EXPECT_NE(refused.status, 0);
    // Both streams are searched together, so it does not matter which of them cpack uses for the
    // message.
    EXPECT_TRUE(contains(refused.console + refused.errors, "-DBMP2S65_BUILD_WEB_PAGE=ON")) << refused.console;
    // A failing status alone would not show whether a package had been left behind.
    EXPECT_FALSE(fs::exists(release + "/pakete/" + kDeb));
}

}  // namespace
