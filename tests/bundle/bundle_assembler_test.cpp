// bilder.inc's real consumer: an ATmega128 program that includes it, with the tables the
// project's table writer makes beside it, assembled by avra. The code bytes come back flat from
// its Intel HEX through objcopy.
#include "bundle/bundle.h"

#include "bmp_builder.h"
#include "bundle/bundle_texts.h"
#include "display/rgb565.h"
#include "display/table_writer.h"
#include "readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>

namespace bundle {
namespace {

using testing_support::ToolFolder;
using testing_support::ToolRun;

constexpr const char* kStart = ".include \"m128def.inc\"\r\n.cseg\r\n.org 0\r\n";

// The tool paths are empty where a tool is not installed. Each test asks this first and skips, so
// a machine without avra or objcopy reports no failures.
bool tools_missing()
{
    return bundle_testing::kAvra.empty() || bundle_testing::kObjcopy.empty();
}

constexpr const char* kMissing = "avra or objcopy is not installed: scripts/check installs them";

// S65.h of a test picture of that size, as the table writer writes it.
std::string table_of(TableSize size)
{
    const auto width = static_cast<int>(size.width);
    const auto height = static_cast<int>(size.height);
    const std::vector<int> p = testing_support::file_order(testing_support::test_pattern(width, height));
    // Three colour entries a pixel become two, one for each byte of the 16-bit value: a 3 x 2
    // picture has 18 entries in p and 18 / 3 * 2 = 12 here. Dividing first is exact, as p holds
    // whole pixels.
    std::vector<std::int16_t> p16bit(p.size() / 3 * 2);
    display::pack(p, p16bit);
    std::ostringstream out;
    display::write_table(out, {size.width, size.height}, p16bit);
    return out.str();
}

// The bytes a table's ".db" lines name, in order.
std::string named_bytes(const std::string& table)
{
    std::string bytes;
    // Steps 4 characters on, over "0x" and its two digits. Any "0x" counts as a byte, so the
    // table's heading line must not contain one.
    for (std::size_t at = table.find("0x"); at != std::string::npos; at = table.find("0x", at + 4)) {
        bytes.push_back(static_cast<char>(std::stoi(table.substr(at + 2, 2), nullptr, 16)));
    }
    return bytes;
}

// What avra said, and the code if it assembled. After a refusal code stays empty, so a test has to
// look at avra.status before it reads words from it.
struct Assembled {
    ToolRun avra;
    std::string code;  // from address 0, byte addresses
};

// Runs avra on the program inside the folder, where its .include lines find bilder.inc and the
// tables, then flattens programm.hex. The caller puts those files there beforehand. A refusal by
// avra is no failure here, since some tests expect one.
Assembled assemble(const ToolFolder& folder, const std::string& program)
{
    folder.write("programm.asm", program);
    Assembled assembled{bundle_testing::run(folder, bundle_testing::kAvra, {"programm.asm"}), {}};
    // Some tests assemble several programs in one folder. Without this condition, a programm.hex
    // left by an earlier run could be read as the code of a program that avra refused.
    if (assembled.avra.status == 0) {
        const ToolRun flat = bundle_testing::run(folder, bundle_testing::kObjcopy,
                                                 {"-I", "ihex", "-O", "binary", "programm.hex", "programm.bin"});
        // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_EQ(flat.status, 0) << flat.errors;
        assembled.code = folder.read("programm.bin");
    }
    return assembled;
}

// The little-endian word at a byte address.
unsigned word_at(const std::string& code, std::size_t address)
{
    // at() throws when the code is too short, which gtest reports as a failed test. The casts keep
    // a byte above 0x7F from being sign-extended: the bytes 0x34 0xF2 give 0xF234.
    const auto low = static_cast<unsigned char>(code.at(address));
    const auto high = static_cast<unsigned char>(code.at(address + 1));
    return low | static_cast<unsigned>(high) << 8U;
}

// A table as the tests lay it out. bytes is the text of the .h file, not the bytes it puts into
// flash; named_bytes() gets those from it.
struct Table {
    std::string name;
    TableSize size;
    std::string bytes;
};

std::vector<Table> tables_of(const std::vector<std::pair<std::string, TableSize>>& list)
{
    std::vector<Table> tables;
    for (const auto& [name, size] : list) {
        tables.push_back({name, size, table_of(size)});
    }
    return tables;
}

// Writes the tables and bilder.inc with these labels into the folder, as they are.
void lay_out(const ToolFolder& folder, const std::vector<Table>& tables, const std::vector<std::string>& labels)
{
    std::vector<Entry> entries;
    // Counts by the tables, so labels may be the longer list: the flash test passes three labels
    // for two tables. Fewer labels than tables would read past the end.
    for (std::size_t k = 0; k < tables.size(); ++k) {
        folder.write(tables[k].name, tables[k].bytes);
        entries.push_back({tables[k].name, labels[k], tables[k].size, tables[k].bytes});
    }
    std::ostringstream list;
    // Goes straight to the include list instead of through write_bundle(), which refuses bad
    // labels. This way a label that the check refuses still reaches avra.
    write_include_list(list, entries);
    folder.write(std::string(kIncludeName), list.str());
}

// A program that puts each table's word address, width and height into its first words.
std::string program_with_addresses(const std::vector<std::string>& labels)
{
    std::string program = kStart;
    for (const std::string& label : labels) {
        // Three words a label, so table k's address, width and height stand at the bytes 6k, 6k +
        // 2 and 6k + 4. In the code segment avra counts a label in words, not bytes.
        program += ".dw " + label + ", " + label + "_breite, " + label + "_hoehe\r\n";
    }
    // The tables come last, so that the words above keep their places from byte 0 and the first
    // table starts right after them.
    return program + ".include \"bilder.inc\"\r\n";
}

// Takes the whole way a user would: labels proposed from the names, the ZIP written, unpacked by
// unzip and assembled. The tables then have to lie in the code one after the other, each where its
// label says.
TEST(BundleAssembler, EachLabelIsItsTablesFirstByteAndItsSizesAreRight)
{
    if (tools_missing() || bundle_testing::kUnzip.empty()) {
        GTEST_SKIP() << kMissing;
    }
    const std::vector<Table> tables =
        tables_of({{"start.h", {3, 2}}, {"2024.h", {1, 1}}, {"portb.h", {5, 3}}, {"gr\xC3\xBCn.h", {2, 4}}});
    std::vector<LabelRequest> requests;
    for (const Table& table : tables) {
        requests.push_back({table.name});
    }
    const std::vector<std::string> labels = labels_for(requests);
    // One name for each rule: start can stay as it is, 2024 begins with a digit, portb is a name
    // of the device file, and the umlaut is spelled out as ue.
    ASSERT_EQ(labels, (std::vector<std::string>{"start", "bild_2024", "bild_portb", "gruen"}));
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        entries.push_back({tables[k].name, labels[k], tables[k].size, tables[k].bytes});
    }
    ToolFolder folder;
    std::ostringstream zip;
    ASSERT_EQ(write_bundle(zip, entries).problem, BundleProblem::None);
    folder.write("bilder.zip", zip.str());
    const ToolRun unpacked = bundle_testing::run(folder, bundle_testing::kUnzip, {"-q", "bilder.zip"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
    // unzip gives the file its UTF-8 name; Windows would give it the name in its code page, which
    // is how bilder.inc names it.
    std::filesystem::rename(folder.work() / "gr\xC3\xBCn.h", folder.work() / "gr\xFCn.h");

    const Assembled assembled = assemble(folder, program_with_addresses(labels));
    ASSERT_EQ(assembled.avra.status, 0) << assembled.avra.errors;
    // The byte where the next table must begin. Four tables have 24 bytes of words before them, so
    // they start at 24, 36, 38 and 68, and the code ends at 84.
    std::size_t end = 6 * tables.size();
    for (std::size_t k = 0; k < tables.size(); ++k) {
        SCOPED_TRACE(labels[k]);
        // A word address doubled is the byte address in the flat code. Every pixel takes two
        // bytes, so a table fills whole words and the next label needs no padding before it.
        const std::size_t address = 2 * word_at(assembled.code, 6 * k);
        EXPECT_EQ(address, end);
        EXPECT_EQ(word_at(assembled.code, 6 * k + 2), tables[k].size.width);
        EXPECT_EQ(word_at(assembled.code, 6 * k + 4), tables[k].size.height);
        const std::string bytes = named_bytes(tables[k].bytes);
        // Guards the comparison below: if named_bytes() found nothing, an empty string would equal
        // an empty piece of the code and the test would pass.
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(2 * tables[k].size.width * tables[k].size.height));
        EXPECT_EQ(assembled.code.substr(address, bytes.size()), bytes);
        end = address + bytes.size();
    }
    EXPECT_EQ(assembled.code.size(), end);
}

// Holds check_label() against avra itself: a label may be refused just where avra fails, and
// avra's message has to show that it failed for the expected reason.
TEST(BundleAssembler, AvraRefusesTheLabelsTheCheckRefuses)
{
    if (tools_missing()) {
        GTEST_SKIP() << kMissing;
    }
    struct Case {
        std::vector<std::string> labels;
        LabelProblem problem;
        const char* avraSays;
    };
    const Case cases[] = {
        {{"start", "ziel"}, LabelProblem::None, ""},
        {{"start", "portb"}, LabelProblem::Reserved, "portb has already been defined as a .EQU constant"},
        {{"start", "Start"}, LabelProblem::Taken, "Can't redefine label Start"},
        {{"start", "start_breite"}, LabelProblem::Taken, "start_breite has already been defined as a .EQU constant"},
        {{"start", "9bild"}, LabelProblem::DigitFirst, "Illegal operator"},
    };
    const std::vector<Table> tables = tables_of({{"start.h", {1, 1}}, {"ziel.h", {2, 1}}});
    for (const Case& each : cases) {
        SCOPED_TRACE(each.labels.back());
        // Checks the second label, index 1, against the list. The first one, start, is fine in
        // each case, so what avra reports comes from the second.
        EXPECT_EQ(check_label(each.labels, 1).problem, each.problem);
        ToolFolder folder;
        lay_out(folder, tables, each.labels);
        const Assembled assembled = assemble(folder, program_with_addresses(each.labels));
        EXPECT_EQ(assembled.avra.status == 0, each.problem == LabelProblem::None);
        EXPECT_NE(assembled.avra.errors.find(each.avraSays), std::string::npos) << assembled.avra.errors;
    }
}

// Uses each reserved name as a label and expects avra to object to it by name. A name that avra
// would accept does not belong in the list and fails here.
TEST(BundleAssembler, AvraHasEveryReservedNameAlready)
{
    if (tools_missing()) {
        GTEST_SKIP() << kMissing;
    }
    // The register names of m128def.inc's .def lines stand apart from labels in avra; they are kept
    // out of the labels all the same, so that a label is never read as a register.
    const std::vector<std::string_view> registers = {"XH", "XL", "YH", "YL", "ZH", "ZL"};
    std::vector<std::string_view> names;
    for (const std::string_view name : device_names()) {
        if (std::find(registers.begin(), registers.end(), name) == registers.end()) {
            names.push_back(name);
        }
    }
    // The first assembler name is left out, because the loop below expects an error for each name
    // in the list.
    names.insert(names.end(), assembler_names().begin() + 1, assembler_names().end());
    // The device names less the six registers, plus four assembler names: 844. The fixed number
    // makes a name dropped from either list show up, and at four a program it means 211 runs of
    // avra.
    EXPECT_EQ(names.size(), 846U - 6 + 4);
    // avra stops after ten errors, two a line here: four labels a program.
    constexpr std::size_t kPerProgram = 4;
    ToolFolder folder;
    for (std::size_t first = 0; first < names.size(); first += kPerProgram) {
        std::string program = kStart;
        const std::size_t end = std::min(names.size(), first + kPerProgram);
        for (std::size_t k = first; k < end; ++k) {
            program += std::string(names[k]) + ":\r\n";
        }
        const Assembled assembled = assemble(folder, program);
        EXPECT_NE(assembled.avra.status, 0);
        for (std::size_t k = first; k < end; ++k) {
            const std::string line = "programm.asm(" + std::to_string(4 + k - first) + ") : Error   : ";
            // The text after the name shows that it ended there and is not the start of a longer
            // one, and leaves open what avra says it is already defined as.
            EXPECT_NE(assembled.avra.errors.find(line + std::string(names[k]) + " ha"), std::string::npos)
                << names[k] << "\n" << assembled.avra.errors;
        }
    }
    // A label PC is taken, but PC in an expression is the address being assembled.
    const Assembled pc = assemble(folder, std::string(kStart) + "pc:\r\n.dw 0\r\n.dw pc\r\n");
    ASSERT_EQ(pc.avra.status, 0) << pc.avra.errors;
    // The label stands at word 0 and ".dw pc" at word 1. A 0 here would mean the label had been
    // used; the 1 is the address being assembled.
    EXPECT_EQ(word_at(pc.code, 2), 1U);
}

TEST(BundleAssembler, TheFlashFiguresAreAvras)
{
    if (tools_missing()) {
        GTEST_SKIP() << kMissing;
    }
    // Each table takes 128 * 256 * 2 = 65536 bytes, so the two fill the 131072 bytes of flash
    // exactly. One more pixel, in the list below, goes 2 bytes over.
    const std::vector<Table> full = tables_of({{"eins.h", {128, 256}}, {"zwei.h", {128, 256}}});
    std::vector<Table> over = full;
    over.push_back({"drei.h", {1, 1}, table_of({1, 1})});
    for (const std::vector<Table>* tables : std::array<const std::vector<Table>*, 2>{&full, &over}) {
        std::vector<TableSize> sizes;
        for (const Table& table : *tables) {
            sizes.push_back(table.size);
        }
        const Flash flash = flash_of(sizes);
        SCOPED_TRACE(flash.bytes);
        ToolFolder folder;
        lay_out(folder, *tables, {"eins", "zwei", "drei"});
        // No address words here: they would take flash themselves, and the two full tables leave
        // no room for them.
        const Assembled assembled = assemble(folder, std::string(kStart) + ".include \"bilder.inc\"\r\n");
        if (flash.reach == Reach::BeyondFlash) {
            EXPECT_NE(assembled.avra.status, 0);
            const std::string said = "Segment start above allowed high address";
            EXPECT_NE(assembled.avra.errors.find(said), std::string::npos) << assembled.avra.errors;
            // The text shown to the user quotes avra's message, so both are searched for the same
            // words and cannot drift apart.
            EXPECT_NE(flash_text(flash).find(said), std::string::npos);
        } else {
            EXPECT_EQ(flash.bytes, kAtmega128Flash);
            EXPECT_EQ(assembled.avra.status, 0) << assembled.avra.errors;
            EXPECT_EQ(assembled.code.size(), static_cast<std::size_t>(kAtmega128Flash));
        }
    }
}

TEST(BundleAssembler, ElpmReachesATableAbove64KB)
{
    if (tools_missing()) {
        GTEST_SKIP() << kMissing;
    }
    // The first table alone fills 64 KB, which pushes klein past what a 16-bit byte address can
    // reach.
    const std::vector<Table> tables = tables_of({{"gross.h", {128, 256}}, {"klein.h", {1, 1}}});
    ToolFolder folder;
    lay_out(folder, tables, {"gross", "klein"});
    // Five instructions of 2 bytes and one word put the tables at byte 12, so klein lies at 12 +
    // 65536 = 0x1000C: byte3 is 1, high 0 and low 0x0C. The labels are doubled because elpm takes
    // byte addresses. The program is assembled but not run.
    const Assembled assembled = assemble(folder, std::string(kStart) +
                                                     "ldi r16, byte3(2*klein)\r\n"
                                                     "out RAMPZ, r16\r\n"
                                                     "ldi ZL, low(2*klein)\r\n"
                                                     "ldi ZH, high(2*klein)\r\n"
                                                     "elpm r0, Z\r\n"
                                                     ".dw byte3(2*klein)\r\n"
                                                     ".include \"bilder.inc\"\r\n");
    ASSERT_EQ(assembled.avra.status, 0) << assembled.avra.errors;
    EXPECT_EQ(word_at(assembled.code, 10), 1U);
    EXPECT_EQ(assembled.code.substr(12 + 65536), named_bytes(tables[1].bytes));
}

}  // namespace
}  // namespace bundle
