/*
 * Runs read_table over table text and compares the picture, the display bytes and the reported
 * fault with expected ones. Texts come from the 2 x 2 example or from expected_table, and most go
 * through read(), which prefills the store with a marker so that a write past the picture shows.
 * The text lists the top row first while the store holds the bottom row first, so expected bytes
 * are built in file order. Damaged tables must give the first fault's line and column, both
 * counted from 1.
 */
#include "display/table_reader.h"

#include "bmp_builder.h"
#include "same_bytes.h"
#include "display/rgb565.h"
#include "display/table_writer.h"
#include "table_shapes.h"
#include "typed_at_a_terminal.h"
#include "stores/stores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <sstream>
#include <vector>

namespace display {
namespace {

// The 2 x 2 example: bottom row blue, white; top row red, green.
const std::vector<std::int16_t> kExample = {0x00, 0x1f, 0xff, 0xff, 0xf8, 0x00, 0x07, 0xe0};
// The literal is split before the e because a hex escape takes all hex digits that follow it, and
// e is one. The size line is 20 bytes, the first row 30 with its CR LF and the last 28 without, 78
// in all; columns and cut points in the tests rest on these lengths.
const std::string kExampleTable =
    "; Gr\xF6\xDF" "e (X*Y): 2*2\r\n"
    ".db 0xf8, 0x00, 0x07, 0xe0  \r\n"
    ".db 0x00, 0x1f, 0xff, 0xff  ";

struct Reading {
    TableRead read;
    std::vector<std::int16_t> p16bit;
};

// Entries read from text lie in 0 to 255, so -2 can only be one that was not written. The 2 x 2
// example gives 9 entries here, 8 read and one marker. A picture that fills the store has no entry
// after it, hence the limit to the store's size. After a fault the picture has no pixels and a
// single entry is copied.
Reading read(const std::string& text)
{
    auto store = std::make_unique<stores::DisplayStore>();
    store->fill(-2);
    std::istringstream table(text);
    Reading reading{read_table(table, *store), {}};
    // The picture's entries and the one after them, to show whether the reader wrote past them.
    const auto entries = std::min(static_cast<std::size_t>(2 * reading.read.picture.pixels()) + 1,
                                  store->size());
    reading.p16bit.assign(store->begin(), store->begin() + static_cast<std::ptrdiff_t>(entries));
    return reading;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text. Starting again at the match would never end
    // where the new text contains the old, as with "2*2" turned into "2*2 Pixel".
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(TableReader, ReadsWhatTheWriterWrote)
{
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const auto picture = testing_support::test_pattern(width, 3);
        const std::string written = testing_support::expected_table(picture);
        const Reading reading = read(written);
        // The streamed message is built only when the assertion fails, so an empty optional is not
        // dereferenced.
        ASSERT_FALSE(reading.read.fault) << reading.read.fault->line << ":" << reading.read.fault->column;
        EXPECT_EQ(reading.read.picture.xPixel, width);
        EXPECT_EQ(reading.read.picture.yPixel, 3);
        std::ostringstream again;
        // reading.p16bit holds one entry more than the picture needs; the writer has to go by the
        // picture's size, or the marker would reach the text.
        write_table(again, reading.read.picture, reading.p16bit);
        EXPECT_TRUE(testing_support::same_bytes(again.str(), written));
        EXPECT_EQ(reading.p16bit.back(), -2) << "wrote past the picture";
    }
}

// A table typed at a terminal ends where Ctrl-D ends the read: the reader asks nothing after it,
// which would wait for the next line and take it for the table's.
TEST(TableReader, ATableTypedAtATerminalEndsWithTheShortRead)
{
    for (const std::string& typed : {kExampleTable, kExampleTable + "\r\n"}) {
        testing_support::TypedAtATerminal terminal(typed);
        std::istream table(&terminal);
        // Exactly the entries that 2 x 2 pixels need, with none to spare.
        std::vector<std::int16_t> p16bit(8);
        const TableRead read = read_table(table, p16bit);
        ASSERT_FALSE(read.fault) << read.fault->line << ":" << read.fault->column;
        EXPECT_EQ(p16bit, kExample);
        EXPECT_EQ(terminal.reads(), 1);
    }
}

TEST(TableReader, ReadsEveryShapeBack)
{
    // The two arrays differ in length and so in type; as spans they can stand in one list.
    for (const auto& list : {std::span<const shapes::Shape>(shapes::kLongRowsAndSizeLines),
                             std::span<const shapes::Shape>(shapes::kBlockEnds)}) {
        for (const shapes::Shape& shape : list) {
            SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
            const auto picture = testing_support::test_pattern(shape.width, shape.height);
            const Reading reading = read(testing_support::expected_table(picture));
            ASSERT_FALSE(reading.read.fault) << reading.read.fault->line << ":" << reading.read.fault->column;
            EXPECT_EQ(reading.read.picture.xPixel, shape.width);
            EXPECT_EQ(reading.read.picture.yPixel, shape.height);
            const std::vector<int> p = testing_support::file_order(picture);
            std::vector<std::int16_t> expected(p.size() / 3 * 2);
            pack(p, expected);
            // Shapes of 38720 pixels, such as 220 x 176, fill the store and leave no entry after
            // them to check.
            if (expected.size() < 2 * stores::kMaxPixels) {
                expected.push_back(-2);  // the entry after the picture: untouched
            }
            EXPECT_TRUE(reading.p16bit == expected);
        }
    }
}

// The fault a "#" in place of byte `at` of a valid table gives, by the rules of a row line
// (".db ", entries "0xHH" parted by ", ", two spaces, CR LF): at the start of the entry or
// separator it stands in, at the line's start in ".db ", where it stands in the row's end, and at
// the CR when it stands in the LF.
TableFault fault_in_row(const std::string& text, std::size_t at, std::int64_t entries)
{
    // Searching from at - 1 keeps an LF at the given byte with the line it ends. If no LF is
    // found, npos + 1 wraps to 0, the start of the text. The byte itself must not be 0.
    const std::size_t lineStart = text.rfind('\n', at - 1) + 1;
    const std::int64_t line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
    const auto column = static_cast<std::int64_t>(at - lineStart) + 1;
    const std::int64_t inEntries = column - 5;  // ".db " takes columns 1 to 4
    // For the example's rows of 4 entries this is 22, columns 5 to 26; the two spaces are columns
    // 27 and 28, CR is 29 and LF 30.
    const std::int64_t entriesLength = 6 * entries - 2;
    if (inEntries < 0) {
        return {line, 1, Expected::RowStart};
    }
    if (inEntries < entriesLength) {
        // A damaged last digit in column 8 gives inPair 3 and so the entry's start, column 5; a
        // damaged space in column 10 gives inPair 5 and so the comma's column, 9.
        const std::int64_t inPair = inEntries % 6;  // "0xHH" then ", "
        if (inPair < 4) {
            return {line, column - inPair, Expected::Entry};
        }
        return {line, column - (inPair - 4), Expected::Separator, 0, 0, entries};
    }
    const bool inLineFeed = inEntries - entriesLength == 3;
    return {line, inLineFeed ? column - 1 : column, Expected::LineEnd};
}

TEST(TableReader, FaultsAcrossBlockEndsAreNamedWhereTheyStand)
{
    // Rows of 65502 bytes: the first block ends at the change from the first row to the second,
    // the second in the middle of the third row. Spaces after the size line move both ends over
    // every place of twelve bytes.
    constexpr int kWidth = 5458;
    const std::string table = testing_support::expected_table(testing_support::test_pattern(kWidth, 3));
    const std::size_t sizeLineEnd = table.find('\r');
    for (std::size_t shift = 0; shift < 12; ++shift) {
        std::string shifted = table;
        shifted.insert(sizeLineEnd, shift, ' ');
        for (const std::size_t blockEnd : {std::size_t{65536}, std::size_t{131072}}) {
            // Seven bytes on either side of the block end, so the fault falls both before and
            // after the cut.
            for (std::size_t at = blockEnd - 7; at < blockEnd + 7; ++at) {
                SCOPED_TRACE(testing::Message() << "shift " << shift << ", byte " << at);
                std::string faulty = shifted;
                // Overwriting a byte keeps the length, so the block ends stay where they were.
                faulty[at] = '#';
                const TableFault expected = fault_in_row(shifted, at, 2 * kWidth);
                const Reading reading = read(faulty);
                ASSERT_TRUE(reading.read.fault);
                const TableFault& fault = *reading.read.fault;
                EXPECT_EQ(fault.line, expected.line);
                EXPECT_EQ(fault.column, expected.column);
                EXPECT_EQ(fault.expected, expected.expected);
                EXPECT_EQ(fault.entries, expected.entries);
            }
        }
    }
}

TEST(TableReader, ToleratesWhatEditorsAndCheckoutsDo)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // Digits are raised through "f" and "e0" because "e" alone would also change the size line's
    // word. The padded texts end at exactly 65536 and 65537 bytes; in the last case CR is the
    // first block's last byte and LF opens the next.
    const Case cases[] = {
        {"as written", kExampleTable},
        {"LF line ends", replaced(kExampleTable, "\r\n", "\n")},
        {"upper-case digits", replaced(replaced(kExampleTable, "f", "F"), "e0", "E0")},
        {"size line in UTF-8", replaced(kExampleTable, "\xF6\xDF", "\xC3\xB6\xC3\x9F")},
        {"byte-order mark and UTF-8", "\xEF\xBB\xBF" + replaced(kExampleTable, "\xF6\xDF", "\xC3\xB6\xC3\x9F")},
        {"trailing spaces trimmed", replaced(kExampleTable, "  ", "")},
        {"more trailing spaces", replaced(kExampleTable, "  ", "     ")},
        {"a line end after the last row", kExampleTable + "\r\n"},
        {"blank lines at the end", kExampleTable + "\n\n  \r\n"},
        {"spaces to the end of a block", kExampleTable + std::string(65536 - kExampleTable.size(), ' ')},
        {"spaces to one past a block", kExampleTable + std::string(65537 - kExampleTable.size(), ' ')},
        {"blank lines over blocks", kExampleTable + std::string(200000, '\n')},
        {"a CR LF parted by the end of a block",
         kExampleTable + std::string(65535 - kExampleTable.size(), ' ') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(c.text);
        ASSERT_FALSE(reading.read.fault) << reading.read.fault->line << ":" << reading.read.fault->column;
        EXPECT_EQ(reading.read.picture.xPixel, 2);
        EXPECT_EQ(reading.read.picture.yPixel, 2);
        EXPECT_EQ(std::vector(reading.p16bit.begin(), reading.p16bit.end() - 1), kExample);
    }
}

TEST(TableReader, RefusesAtTheFirstFault)
{
    struct Case {
        const char* what;
        std::string text;
        TableFault fault;
    };
    const Case cases[] = {
        {"an empty file", "", {1, 1, Expected::SizeLine}},
        {"a damaged size line", replaced(kExampleTable, "Gr\xF6\xDF" "e", "Groesse"), {1, 1, Expected::SizeLine}},
        {"no width", replaced(kExampleTable, "2*2", "*2"), {1, 16, Expected::Width}},
        {"x for *", replaced(kExampleTable, "2*2", "2x2"), {1, 17, Expected::Star}},
        {"no height", replaced(kExampleTable, "2*2", "2*"), {1, 18, Expected::Height}},
        {"a size line going on", replaced(kExampleTable, "2*2", "2*2 Pixel"), {1, 20, Expected::LineEnd}},
        {"width 0", replaced(kExampleTable, "2*2", "0*2"), {1, 16, Expected::PixelCount}},
        {"one pixel beyond the stores", replaced(kExampleTable, "2*2", "38721*1"), {1, 16, Expected::PixelCount}},
        {"a width of 30 digits", replaced(kExampleTable, "2*2", std::string(30, '9') + "*2"),
         {1, 16, Expected::PixelCount}},
        {"a row that is no .db line", replaced(kExampleTable, ".db 0x00", ".dw 0x00"), {3, 1, Expected::RowStart}},
        {"a bad digit", replaced(kExampleTable, "0x1f", "0x1g"), {3, 11, Expected::Entry}},
        {"a separator before the first entry", replaced(kExampleTable, ".db 0xf8", ".db , 0xf8"),
         {2, 5, Expected::Entry}},
        {"an entry missing", replaced(kExampleTable, ", 0xff  ", "  "),
         {3, 21, Expected::Separator, 0, 0, 4}},
        {"one entry past the row", replaced(kExampleTable, "0xe0  ", "0xe0, 0x00  "),
         {2, 27, Expected::RowLineEnd, 0, 0, 4}},
        {"the last row missing", kExampleTable.substr(0, 48), {3, 1, Expected::Row, 2, 2}},
        {"the last row missing after a line end", kExampleTable.substr(0, 50), {3, 1, Expected::Row, 2, 2}},
        {"a row more than the size line says", kExampleTable + "\r\n.db 0x00, 0x00, 0x00, 0x00  ",
         {4, 1, Expected::FileEnd}},
        {"a row less than the size line says", replaced(kExampleTable, "2*2", "2*3"), {4, 1, Expected::Row, 3, 3}},
        // A CR without its LF is no line end wherever it stands, named at its own column.
        {"a lone CR ending the size line", kExampleTable.substr(0, 19) + kExampleTable.substr(20),
         {1, 19, Expected::LineEnd}},
        {"a lone CR ending a row", kExampleTable.substr(0, 49) + kExampleTable.substr(50), {2, 29, Expected::LineEnd}},
        {"a lone CR ending the last row", kExampleTable + "\r", {3, 29, Expected::LineEnd}},
        {"a lone CR after the last row's line end", kExampleTable + "\r\n\r", {4, 1, Expected::FileEnd}},
        {"a lone CR after the last row's LF", kExampleTable + "\n\r", {4, 1, Expected::FileEnd}},
        {"a lone CR before a line end after the last row", kExampleTable + "\r\n\r\r\n", {4, 1, Expected::FileEnd}},
        {"a lone CR among spaces after the last row", kExampleTable + "\r\n  \r  ", {4, 3, Expected::FileEnd}},
        {"a lone CR before text after the last row", kExampleTable + "\n\rx", {4, 1, Expected::FileEnd}},
        {"a lone CR as the last byte of a block", kExampleTable + "\r\n" + std::string(65535 - 80, ' ') + "\rx",
         {4, 65535 - 80 + 1, Expected::FileEnd}},
    };
    ASSERT_EQ(kExampleTable.size(), 78U) << "the columns above count on it";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(c.text);
        // A missing fault fails this case alone and leaves before the optional is dereferenced, so
        // the other cases still run.
        if (!reading.read.fault) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        const TableFault& fault = *reading.read.fault;
        EXPECT_EQ(fault.line, c.fault.line);
        EXPECT_EQ(fault.column, c.fault.column);
        EXPECT_EQ(fault.expected, c.fault.expected);
        EXPECT_EQ(fault.row, c.fault.row);
        EXPECT_EQ(fault.rows, c.fault.rows);
        EXPECT_EQ(fault.entries, c.fault.entries);
        // A refused table reports no pixels, even when complete rows came before the fault.
        EXPECT_EQ(reading.read.picture.pixels(), 0);
    }
}

TEST(TableReader, TableOfTheStoresFullCapacityIsRead)
{
    // The largest size accepted; 38721 pixels are refused in the test above.
    const auto picture = testing_support::test_pattern(220, 176);  // 38720 pixels
    const Reading reading = read(testing_support::expected_table(picture));
    ASSERT_FALSE(reading.read.fault);
    EXPECT_EQ(reading.read.picture.pixels(), 38720);
}

}  // namespace
}  // namespace display
