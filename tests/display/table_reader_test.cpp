#include "display/table_reader.h"

#include "bmp_builder.h"
#include "same_bytes.h"
#include "display/rgb565.h"
#include "display/table_writer.h"
#include "stores/stores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace display {
namespace {

// The 2 x 2 example: bottom row blue, white; top row red, green.
const std::vector<std::int16_t> kExample = {0x00, 0x1f, 0xff, 0xff, 0xf8, 0x00, 0x07, 0xe0};
const std::string kExampleTable =
    "; Gr\xF6\xDF" "e (X*Y): 2*2\r\n"
    ".db 0xf8, 0x00, 0x07, 0xe0  \r\n"
    ".db 0x00, 0x1f, 0xff, 0xff  ";

struct Reading {
    TableRead read;
    std::vector<std::int16_t> p16bit;
};

Reading read(const std::string& text)
{
    auto store = std::make_unique<stores::DisplayStore>();
    store->fill(-2);
    std::istringstream table(text);
    Reading reading{read_table(table, *store), {}};
    // The picture's entries and the one after them, to show whether the reader wrote past them.
    const auto entries = std::min(static_cast<std::size_t>(2 * reading.read.xPixel * reading.read.yPixel) + 1,
                                  store->size());
    reading.p16bit.assign(store->begin(), store->begin() + static_cast<std::ptrdiff_t>(entries));
    return reading;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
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
        ASSERT_FALSE(reading.read.fault) << reading.read.fault->line << ":" << reading.read.fault->column;
        EXPECT_EQ(reading.read.xPixel, width);
        EXPECT_EQ(reading.read.yPixel, 3);
        std::ostringstream again;
        write_table(again, reading.p16bit, width, 3, RowOrder::BottomUp);
        EXPECT_TRUE(testing_support::same_bytes(again.str(), written));
        EXPECT_EQ(reading.p16bit.back(), -2) << "wrote past the picture";
    }
}

TEST(TableReader, ToleratesWhatEditorsAndCheckoutsDo)
{
    struct Case {
        const char* what;
        std::string text;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(c.text);
        ASSERT_FALSE(reading.read.fault) << reading.read.fault->line << ":" << reading.read.fault->column;
        EXPECT_EQ(reading.read.xPixel, 2);
        EXPECT_EQ(reading.read.yPixel, 2);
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
        {"an entry missing", replaced(kExampleTable, ", 0xff  ", "  "),
         {3, 21, Expected::Separator, 0, 0, 4}},
        {"one entry past the row", replaced(kExampleTable, "0xe0  ", "0xe0, 0x00  "),
         {2, 27, Expected::RowLineEnd, 0, 0, 4}},
        {"the last row missing", kExampleTable.substr(0, 48), {3, 1, Expected::Row, 2, 2}},
        {"the last row missing after a line end", kExampleTable.substr(0, 50), {3, 1, Expected::Row, 2, 2}},
        {"a row more than the size line says", kExampleTable + "\r\n.db 0x00, 0x00, 0x00, 0x00  ",
         {4, 1, Expected::FileEnd}},
        {"a row less than the size line says", replaced(kExampleTable, "2*2", "2*3"), {4, 1, Expected::Row, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = read(c.text);
        ASSERT_TRUE(reading.read.fault);
        const TableFault& fault = *reading.read.fault;
        EXPECT_EQ(fault.line, c.fault.line);
        EXPECT_EQ(fault.column, c.fault.column);
        EXPECT_EQ(fault.expected, c.fault.expected);
        EXPECT_EQ(fault.row, c.fault.row);
        EXPECT_EQ(fault.rows, c.fault.rows);
        EXPECT_EQ(fault.entries, c.fault.entries);
        EXPECT_EQ(reading.read.xPixel * reading.read.yPixel, 0);
    }
}

TEST(TableReader, TableOfTheStoresFullCapacityIsRead)
{
    const auto picture = testing_support::test_pattern(220, 176);  // 38720 pixels
    const Reading reading = read(testing_support::expected_table(picture));
    ASSERT_FALSE(reading.read.fault);
    EXPECT_EQ(reading.read.xPixel * reading.read.yPixel, 38720);
}

}  // namespace
}  // namespace display
