// The PNG reader on files that Python's zlib and ImageMagick wrote (tests/png/make_pngs.py), each
// compared pixel for pixel with ImageMagick's decoding through libpng; every pixel comes exactly
// once, where its row says; the files broken in one way each give their outcome; every prefix of
// a file is cut short; and a 20000 x 20000 picture is read in a few MB of memory.
#include "png/png_reader.h"

#include "allocation_count.h"
#include "gathered_rows.h"
#include "made_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace png {
namespace {

using decoded::Outcome;
using testing_support::outcome_name;

// What the reader gave for a file: its rows put together, and its header.
struct Decoding : testing_support::Gathered {
    Header header;
};

Decoding decode(const std::string& file)
{
    std::stringbuf in(file);
    const auto reader = make_reader(in);
    Decoding got;
    static_cast<testing_support::Gathered&>(got) = testing_support::gather(*reader);
    got.header = reader->header();
    return got;
}

struct Case {
    std::string name;
    std::string outcome;
    bool everyRow = false;
    bool compared = false;  // with convert's decoding, and the header it must have
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
};

// The files of make_pngs.py, written once for all the tests in a folder of their own.
class PngFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = testing_support::made_files("", {"python3", "convert"});
        std::istringstream lines(folder_ ? folder_->read("cases.txt") : "");
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            Case c;
            std::string convert;
            int interlaced = 0;
            fields >> c.name >> c.outcome >> c.everyRow >> convert;
            if (convert == "convert") {
                c.compared = true;
                fields >> c.width >> c.height >> c.depth >> c.colourType >> interlaced;
                c.interlaced = interlaced == 1;
            }
            cases_.push_back(c);
        }
    }

    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        if (!folder_) {
            GTEST_SKIP() << "python3 or ImageMagick's convert is not installed, or make_pngs.py failed: the PNG "
                            "files are not made";
        }
    }

    static std::string file(const std::string& name) { return folder_->read(name); }

    static const Case& named(const std::string& name)
    {
        for (const Case& c : cases_) {
            if (c.name == name) {
                return c;
            }
        }
        ADD_FAILURE() << name << " is not among the files";
        return cases_.front();
    }

    static inline std::unique_ptr<testing_support::ToolFolder> folder_;
    static inline std::vector<Case> cases_;
};

TEST_F(PngFiles, EveryFileGivesItsOutcomeAndConvertsPixels)
{
    ASSERT_GT(cases_.size(), 150U);
    int compared = 0;
    for (const Case& c : cases_) {
        SCOPED_TRACE(c.name);
        const Decoding got = decode(file(c.name));
        EXPECT_EQ(outcome_name(got.outcome), c.outcome);
        EXPECT_EQ(got.everyRowCame, c.everyRow);
        EXPECT_EQ(got.fault, "");
        if (!c.compared) {
            continue;
        }
        ++compared;
        EXPECT_EQ(got.header.size.width, c.width);
        EXPECT_EQ(got.header.size.height, c.height);
        EXPECT_EQ(got.header.bitDepth, c.depth);
        EXPECT_EQ(static_cast<int>(got.header.colourType), c.colourType);
        EXPECT_EQ(got.header.interlaced, c.interlaced);
        EXPECT_TRUE(got.each_pixel_once());
        const std::vector<std::uint16_t> expected = testing_support::samples_of(file(c.name.substr(0, c.name.size() - 4) + ".rgba"));
        ASSERT_EQ(got.rgba.size(), expected.size());
        const auto differs = std::mismatch(got.rgba.begin(), got.rgba.end(), expected.begin());
        if (differs.first != got.rgba.end()) {
            const auto at = differs.first - got.rgba.begin();
            ADD_FAILURE() << "pixel " << at / 4 << " channel " << at % 4 << ": " << *differs.first << " for "
                          << *differs.second;
        }
    }
    EXPECT_GT(compared, 150);
}

TEST_F(PngFiles, IndicesPastThePaletteAreOpaqueBlack)
{
    const Decoding got = decode(file("index_past_palette.png"));
    EXPECT_EQ(got.outcome, Outcome::Complete);
    const std::vector<std::uint16_t> expected = {10 * 257, 11 * 257, 12 * 257, 65535, 13 * 257, 14 * 257, 15 * 257,
                                                 65535,    0,        0,        0,     65535, 0, 0, 0, 65535};
    EXPECT_EQ(got.rgba, expected);
}

// Each prefix of a file is cut short, and the rows before the cut are the whole file's; once every
// row has come in a prefix it comes in every longer one, and from the first byte of IEND on.
TEST_F(PngFiles, EveryPrefixIsCutShort)
{
    for (const char* name : {"small_split.png", "c3d4i0_trns.png", "c0d1i1_5x3.png", "c6d16i1_5x3.png"}) {
        SCOPED_TRACE(name);
        const std::string whole = file(name);
        const Decoding all = decode(whole);
        ASSERT_EQ(all.outcome, Outcome::Complete);
        const std::size_t iend = whole.size() - 12;
        ASSERT_EQ(whole.substr(iend + 4, 4), "IEND");
        bool everyRowCame = false;
        for (std::size_t length = 1; length < whole.size(); ++length) {
            SCOPED_TRACE(length);
            const Decoding got = decode(whole.substr(0, length));
            ASSERT_EQ(outcome_name(got.outcome), std::string("CutShort"));
            EXPECT_TRUE(got.everyRowCame || (!everyRowCame && length < iend)) << "every row came before";
            everyRowCame = got.everyRowCame;
            EXPECT_EQ(got.fault, "");
            for (std::size_t at = 0; at < got.came.size(); ++at) {
                if (got.came[at] != 0) {
                    ASSERT_EQ(got.came[at], 1);
                    ASSERT_TRUE(std::equal(got.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at),
                                           got.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at + 4),
                                           all.rgba.begin() + static_cast<std::ptrdiff_t>(4 * at)))
                        << "pixel " << at;
                }
            }
        }
    }
}

// A file broken at some row still gives the rows before it, as the whole file has them.
TEST_F(PngFiles, RowsBeforeAFaultCome)
{
    const Decoding got = decode(file("filter_type_5.png"));
    EXPECT_EQ(got.outcome, Outcome::Corrupt);
    EXPECT_EQ(got.rows, 3);
    const Decoding tall = decode(file("height_tall.png"));
    EXPECT_EQ(tall.outcome, Outcome::Corrupt);
    EXPECT_EQ(tall.header.size.height, 1 << 30);
    EXPECT_EQ(tall.rows, 42);
}

// 20000 x 20000 RGB pixels, 1.2 GB inflated, read in a bounded heap: the reader's own parts, its
// rows of 60000 bytes and the 160000-byte row of wide samples.
TEST_F(PngFiles, TwentyThousandSquareInAFewMegabytes)
{
    const auto flat = testing_support::made_files("--flat 20000 20000", {"python3"});
    ASSERT_TRUE(flat);
    const std::string path = (flat->work() / "flat.png").string();
    std::filebuf in;
    ASSERT_NE(in.open(path, std::ios::in | std::ios::binary), nullptr);
    const testing_support::AllocationCount counted;
    std::int64_t rows = 0;
    std::uint64_t sum = 0;
    {
        const auto reader = make_reader(in);
        while (const auto row = reader->next_row()) {
            ++rows;
            sum += std::uint64_t{row->rgba[3]} + row->rgba[row->rgba.size() - 4];
        }
        EXPECT_EQ(reader->outcome(), Outcome::Complete);
    }
    EXPECT_EQ(rows, 20000);
    EXPECT_EQ(sum, 20000U * 65535U);
    const std::size_t peak = counted.peak();
    RecordProperty("peak_heap_bytes", std::to_string(peak));
    EXPECT_LT(peak, std::size_t{4} << 20) << peak << " bytes";
    EXPECT_GT(peak, std::size_t{280000}) << "the count missed the reader's rows";
}

}  // namespace
}  // namespace png
