#include "blocks/blocks.h"

#include "typed_at_a_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace blocks {
namespace {

// Byte k of a test stream: a pattern that repeats only every 251 bytes, so that a byte taken
// from the wrong place shows.
char byte_at(std::size_t k)
{
    return static_cast<char>(k % 251);
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = byte_at(k);
    }
    return bytes;
}

// A stream that records the size of every write it is handed, and refuses them from `failing` on.
class Recorder : public std::streambuf {
public:
    explicit Recorder(std::size_t failing = SIZE_MAX) : failing_(failing) {}

    std::string bytes;
    std::vector<std::streamsize> writes;

protected:
    std::streamsize xsputn(const char* from, std::streamsize count) override
    {
        writes.push_back(count);
        if (writes.size() > failing_) {
            return 0;
        }
        bytes.append(from, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::size_t failing_;
};

// Records of each size taken one after the other from a stream of three and a half blocks: each
// size puts records across every block's end, a block of 64 KB among them.
TEST(BlockSource, RecordsAcrossEveryBlockEndAreWhole)
{
    constexpr std::size_t kSize = 3 * kBlockSize + kBlockSize / 2;
    for (const std::size_t record : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096},
                                     kBlockSize - 1, kBlockSize}) {
        SCOPED_TRACE(record);
        std::stringbuf stream(pattern(kSize));
        Source source(stream);
        std::size_t at = 0;
        for (; source.hold(record); at += record) {
            ASSERT_EQ(source.position(), static_cast<std::int64_t>(at));
            const std::string_view held = source.ahead().substr(0, record);
            ASSERT_EQ(held.size(), record);
            for (std::size_t k = 0; k < record; ++k) {
                ASSERT_EQ(held[k], byte_at(at + k)) << "at " << at + k;
            }
            source.skip(record);
        }
        EXPECT_EQ(at, kSize / record * record);
        EXPECT_EQ(source.ahead().size(), kSize - at) << "the bytes of a last, partial record";
    }
}

TEST(BlockSource, ACrLfPartedByABlocksEndIsHeldWhole)
{
    std::string text = pattern(2 * kBlockSize);
    text.replace(kBlockSize - 1, 2, "\r\n");
    std::stringbuf stream(text);
    Source source(stream);
    ASSERT_TRUE(source.hold(kBlockSize - 1));
    source.skip(kBlockSize - 1);
    ASSERT_EQ(source.ahead(), "\r") << "the block ends after the CR";
    ASSERT_TRUE(source.hold(2));
    EXPECT_EQ(source.ahead().substr(0, 2), "\r\n");
    EXPECT_EQ(source.position(), static_cast<std::int64_t>(kBlockSize - 1));
}

TEST(BlockSource, TheLimitIsNeverReadPast)
{
    std::stringbuf stream(pattern(3 * kBlockSize));
    const std::int64_t limit = kBlockSize + 1000;
    Source source(stream, limit);
    std::int64_t taken = 0;
    while (source.hold(1)) {
        taken += static_cast<std::int64_t>(source.ahead().size());
        source.skip(source.ahead().size());
    }
    EXPECT_EQ(taken, limit);
    EXPECT_EQ(stream.pubseekoff(0, std::ios::cur, std::ios::in), limit) << "the stream was read past the limit";
}

// A read shorter than asked for ends the source: a table typed at a terminal ends with Ctrl-D,
// and asking once more would wait for the next line and take it as part of the table.
TEST(BlockSource, AShortReadEndsItAndNothingIsAskedAfter)
{
    for (const std::size_t typed : {std::size_t{0}, std::size_t{1}, std::size_t{80}, kBlockSize - 1}) {
        SCOPED_TRACE(typed);
        testing_support::TypedAtATerminal terminal(pattern(typed));
        Source source(terminal);
        std::size_t taken = 0;
        while (source.hold(1)) {
            // One more than the block holds: a hold that must not ask the stream again.
            EXPECT_FALSE(source.hold(source.ahead().size() + 1));
            taken += source.ahead().size();
            source.skip(source.ahead().size());
        }
        EXPECT_FALSE(source.hold(1));
        EXPECT_EQ(taken, typed);
        EXPECT_EQ(terminal.reads(), 1) << "asked again after a short read";
    }
}

// Writes `pieces` pieces of the given sizes, the bytes of pattern() in order; returns whether
// finish() reported every byte handed over.
bool write_pieces(Sink& sink, std::span<const std::size_t> sizes, std::size_t pieces)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < pieces; ++n) {
        const std::size_t size = sizes[n % sizes.size()];
        const std::span<char> room = sink.room();
        EXPECT_GE(room.size(), Sink::kRoom);
        for (std::size_t k = 0; k < size; ++k) {
            room[k] = byte_at(at + k);
        }
        at += size;
        sink.wrote(room.data() + size);
    }
    return sink.finish();
}

TEST(BlockSink, HandsOverWholeBlocksButTheLast)
{
    constexpr std::size_t kSizes[] = {1, 7, 4096, 3, 0, 2116, 65};
    Recorder stream;
    Sink sink(stream);
    ASSERT_TRUE(write_pieces(sink, kSizes, 200));
    std::size_t total = 0;
    for (std::size_t n = 0; n < 200; ++n) {
        total += kSizes[n % std::size(kSizes)];
    }
    EXPECT_EQ(stream.bytes, pattern(total));
    ASSERT_EQ(stream.writes.size(), total / kBlockSize + 1);
    for (std::size_t n = 0; n + 1 < stream.writes.size(); ++n) {
        EXPECT_EQ(stream.writes[n], static_cast<std::streamsize>(kBlockSize));
    }
}

TEST(BlockSink, FittingCountsThePiecesTheRoomHolds)
{
    Recorder stream;
    Sink sink(stream);
    for (std::size_t k = 0; k < kBlockSize + 100; k += 997) {
        SCOPED_TRACE(k);
        const std::size_t room = sink.room().size();
        EXPECT_EQ(sink.fitting(12), room / 12);
        EXPECT_EQ(sink.fitting(12, 2), (room - 2) / 12);
        EXPECT_EQ(sink.fitting(1, room), 0U);
        EXPECT_EQ(sink.fitting(1, room + 1), 0U);
        sink.wrote(sink.room().data() + 997);
    }
}

// A writer whose end lies outside the room it was given has run past it: the sink hands nothing
// more over and finish() says so, in every build. The room's own end is no fault.
TEST(BlockSink, AnEndOutsideTheRoomIsCaught)
{
    std::array<char, 16> elsewhere{};
    enum class End { RoomsEnd, BeforeTheRoom, OutsideTheBlock };
    struct Case {
        const char* what;
        End end;
        bool caught;
    };
    constexpr Case cases[] = {{"the room's end", End::RoomsEnd, false},
                              {"before the room", End::BeforeTheRoom, true},
                              {"outside the block", End::OutsideTheBlock, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder stream;
        Sink sink(stream);
        sink.wrote(sink.room().data() + kBlockSize - 10);
        const std::span<char> room = sink.room();
        sink.wrote(c.end == End::RoomsEnd        ? room.data() + room.size()
                   : c.end == End::BeforeTheRoom ? room.data() - 1
                                                 : elsewhere.data() + 8);
        sink.wrote(sink.room().data() + 100);
        EXPECT_EQ(sink.finish(), !c.caught);
        EXPECT_EQ(stream.writes.empty(), c.caught) << "bytes handed over after the writer ran past its room";
    }
}

TEST(BlockSink, AfterAFailedWriteNothingMoreIsHandedOver)
{
    constexpr std::size_t kSizes[] = {1000};
    Recorder stream(1);
    Sink sink(stream);
    EXPECT_FALSE(write_pieces(sink, kSizes, 200));
    EXPECT_EQ(stream.writes.size(), 2U) << "one block taken, one refused, then none";
    EXPECT_EQ(stream.bytes, pattern(kBlockSize));
}

}  // namespace
}  // namespace blocks
