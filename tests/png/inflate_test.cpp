// The inflater on zlib's own streams of every block kind, strategy and window (made by Python's
// zlib, tests/png/make_pngs.py), fed in runs of every size and drained in pieces of every size;
// every prefix of a stream ends as the input's end; and streams written bit by bit here, each
// valid at the edge of the rules or broken in one way.
#include "png/inflate.h"

#include "made_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace png {
namespace {

// The bytes of a string in runs of `run` bytes.
class Runs final : public CompressedSource {
public:
    // Keeps a view and no copy, so the bytes must outlive the source. A run of 0 would look like
    // the end of the input at once.
    Runs(std::string_view bytes, std::size_t run) : bytes_(bytes), run_(run) {}

    std::span<const std::uint8_t> next_run() override
    {
        // substr clamps the last run to what is left; once all is handed out, every call returns
        // an empty span, which is the only sign of the end.
        const std::string_view next = bytes_.substr(0, run_);
        bytes_.remove_prefix(next.size());
        return {reinterpret_cast<const std::uint8_t*>(next.data()), next.size()};
    }

private:
    std::string_view bytes_;
    std::size_t run_;
};

struct Outflow {
    // Stays Filled only when inflate_all gives up on a short piece, a result that no test expects.
    Inflated inflated = Inflated::Filled;
    std::string bytes;
};

// Inflates the stream, asking for `piece` bytes at a time, until it ends or fails.
Outflow inflate_all(std::string_view stream, std::size_t run = 1 << 20, std::size_t piece = 1 << 16)
{
    Runs source(stream, run);
    const auto inflater = std::make_unique<Inflater>(source);
    Outflow out;
    std::vector<std::uint8_t> buffer(piece);
    for (;;) {
        const InflateResult got = inflater->inflate(buffer);
        // Appended before the verdict is looked at, because the call that ends or fails may have
        // written bytes too.
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), got.written);
        if (got.inflated != Inflated::Filled) {
            out.inflated = got.inflated;
            return out;
        }
        // Filled promises a full piece. Without this stop, an inflater that kept returning Filled
        // with nothing written would loop here forever.
        if (got.written != piece) {
            ADD_FAILURE() << "filled with " << got.written << " of " << piece << " bytes";
            return out;
        }
    }
}

// The streams are made once for the suite and shared through the static members; the tests only
// read them.
class ZlibStreams : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = testing_support::made_files("--streams", {"python3"});
        // Without a folder the list stays empty, and SetUp then skips each test.
        std::istringstream names(folder_ ? folder_->read("streams.txt") : "");
        for (std::string name; std::getline(names, name);) {
            names_.push_back(name);
        }
    }

    static void TearDownTestSuite() { folder_.reset(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests may use folder_ without
        // checking it.
        if (!folder_) {
            GTEST_SKIP() << "python3 is not installed, or make_pngs.py failed: the zlib streams are not made";
        }
    }

    static inline std::unique_ptr<testing_support::ToolFolder> folder_;
    static inline std::vector<std::string> names_;
};

TEST_F(ZlibStreams, InflateToWhatZlibCompressed)
{
    // A list that came out empty or cut short would otherwise let the loop pass with little or
    // nothing tested.
    ASSERT_GT(names_.size(), 60U);
    for (const std::string& name : names_) {
        const std::string stream = folder_->read(name + ".zlib");
        const std::string raw = folder_->read(name + ".raw");
        // Pairs of run and piece. Runs of 1 byte put a refill at every byte of the input, pieces
        // of 1 byte make the inflater pause and resume within matches, and 7 with 4093 lets the
        // two kinds of border drift against each other.
        for (const auto& [run, piece] : {std::pair<std::size_t, std::size_t>{1 << 20, 1 << 16}, {1, 1 << 16},
                                         {7, 4093}, {65536, 1}, {3, 258}}) {
            // Only the pieces of 1 byte fall under this: they cost one inflate call for each byte
            // of output.
            if (piece < 10 && raw.size() > 100000) {
                continue;
            }
            SCOPED_TRACE(name + ", runs of " + std::to_string(run) + ", pieces of " + std::to_string(piece));
            const Outflow out = inflate_all(stream, run, piece);
            EXPECT_EQ(out.inflated, Inflated::StreamEnd);
            EXPECT_EQ(out.bytes.size(), raw.size());
            // Compared as a truth value, so that a failure does not print the whole contents.
            EXPECT_TRUE(out.bytes == raw);
        }
    }
}

TEST_F(ZlibStreams, EveryPrefixEndsAsTheInput)
{
    for (const char* name : {"short_text_level9", "short_text_fixed", "short_text_level0", "one_level6", "text_flushed"}) {
        const std::string stream = folder_->read(std::string(name) + ".zlib");
        const std::string raw = folder_->read(std::string(name) + ".raw");
        // Short streams are cut at every length; those over 5000 bytes only at each 97th, as every
        // cut inflates from the start again.
        const std::size_t step = stream.size() > 5000 ? 97 : 1;
        for (std::size_t length = 0; length < stream.size(); length += step) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
            const Outflow out = inflate_all(std::string_view(stream).substr(0, length), 5);
            ASSERT_EQ(out.inflated, Inflated::InputEnded);
            // A cut stream may give fewer bytes but no wrong ones. A cut within the checksum may
            // give them all and still has to report the input's end.
            ASSERT_TRUE(raw.starts_with(out.bytes));
        }
    }
}

TEST_F(ZlibStreams, AWrongChecksumIsCorruptAfterTheBytes)
{
    std::string stream = folder_->read("text_level9.zlib");
    const std::string raw = folder_->read("text_level9.raw");
    // A zlib stream ends with its Adler-32, high byte first, so this flips the sum's lowest bit
    // and leaves the deflate data whole. All the bytes therefore still come out before the
    // verdict.
    stream.back() = static_cast<char>(stream.back() ^ 1);
    const Outflow out = inflate_all(stream);
    EXPECT_EQ(out.inflated, Inflated::Corrupt);
    EXPECT_TRUE(out.bytes == raw);
}

// Deflate's bits, written from the low end of each byte; Huffman codes from their top bit.
class Bits {
public:
    // For header fields and extra bits: put(2, 2) pushes 0, then 1.
    Bits& put(std::uint32_t value, int count)
    {
        for (int k = 0; k < count; ++k) {
            push(value >> k & 1);
        }
        return *this;
    }
    // For Huffman codes, which a decoder tells apart from the first bit on: code(6, 3) pushes 1,
    // 1, 0.
    Bits& code(std::uint32_t code, int length)
    {
        for (int k = length; k-- > 0;) {
            push(code >> k & 1);
        }
        return *this;
    }
    // The next whole byte, as a stored block's length starts.
    Bits& align()
    {
        // Adds nothing when the bits already end on a byte border.
        while (count_ % 8 != 0) {
            push(0);
        }
        return *this;
    }
    [[nodiscard]] std::string bytes() const { return bytes_; }

private:
    void push(std::uint32_t bit)
    {
        // Each new byte starts as zero, so the unused high bits of the last one are padding and a
        // checksum can follow directly. For example put(1, 1).put(1, 2) pushes 1, 1, 0 and gives
        // the byte 0x03.
        if (count_ % 8 == 0) {
            bytes_.push_back(0);
        }
        bytes_.back() = static_cast<char>(static_cast<unsigned char>(bytes_.back()) | bit << (count_ % 8));
        ++count_;
    }
    std::string bytes_;
    unsigned count_ = 0;
};

// A literal or length symbol of the fixed code.
Bits& fixed(Bits& bits, int symbol)
{
    // Each range starts at its own first code and counts up: 'a' is 97, so its code is 0x30 + 97 =
    // 0x91 in 8 bits.
    if (symbol < 144) {
        return bits.code(static_cast<std::uint32_t>(0x30 + symbol), 8);
    }
    if (symbol < 256) {
        return bits.code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
    }
    // The end of a block, 256, becomes seven zero bits, and 257 becomes 0000001.
    if (symbol < 280) {
        return bits.code(static_cast<std::uint32_t>(symbol - 256), 7);
    }
    // Also covers 286 and 287, which have codes but stand for no length; the crafted streams need
    // to write them.
    return bits.code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
}

std::uint32_t adler32(std::string_view bytes)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // Reducing at each step keeps both sums under 16 bits, so they cannot overlap in the result.
    // For "a" both are 98, which gives 0x00620062; no bytes at all give 1.
    for (const char byte : bytes) {
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// The deflate bits in a zlib stream whose checksum is that of `inflated`.
std::string zlib(const Bits& deflate, std::string_view inflated)
{
    // 0x78 names deflate with a window of 32 KB, and the second byte makes the pair divisible by
    // 31, as zlib requires: 0x7801 is 30721, or 31 * 991.
    std::string stream = "\x78\x01" + deflate.bytes();
    const std::uint32_t sum = adler32(inflated);
    // The checksum goes high byte first, unlike the numbers within deflate.
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<char>(sum >> shift));
    }
    return stream;
}

// The codes of the canonical code with these lengths, as deflate assigns them.
std::vector<std::uint32_t> canonical(const std::vector<int>& lengths)
{
    std::array<std::uint32_t, 16> count{};
    for (const int length : lengths) {
        ++count[static_cast<std::size_t>(length)];
    }
    // Length 0 means that a symbol has no code; counting those symbols would shift the first code
    // of every length.
    count[0] = 0;
    std::array<std::uint32_t, 16> next{};
    std::uint32_t code = 0;
    for (std::size_t bits = 1; bits < 16; ++bits) {
        // The first code of a length follows the last one of the length before, with a zero added.
        // One code each of lengths 1, 2 and 3 gives 0, 10 and 110. Nothing checks that the lengths
        // form a complete code, so broken sets pass through too.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            codes[symbol] = next[static_cast<std::size_t>(lengths[symbol])]++;
        }
    }
    return codes;
}

// A dynamic block's header: the code lengths given one by one through a code-length code of 13
// codes of 4 bits (lengths 0 to 12) and 6 of 5 bits (13 to 18), or through `codeLengths` itself.
struct Dynamic {
    std::vector<int> literals;   // 257 to 286 lengths
    std::vector<int> distances;  // 1 to 30
    // These fill the code exactly: of the 32 patterns of 5 bits, each 4-bit code takes two and
    // each 5-bit code one, and 13 * 2 + 6 = 32.
    std::vector<int> codeLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
    // The header's counts still come from literals and distances, even when this replaces the
    // lengths themselves.
    std::vector<std::pair<int, int>> repeats{};  // written in place of the lengths: symbol, extra bits
};

// Deflate sends the lengths of the code-length code in this order, not by symbol.
constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void dynamic_header(Bits& bits, const Dynamic& block, bool last = true)
{
    bits.put(last ? 1 : 0, 1).put(2, 2);
    // Both counts are sent less their minimum, so literals needs at least 257 entries and
    // distances at least 1; smaller vectors would wrap around.
    bits.put(static_cast<std::uint32_t>(block.literals.size() - 257), 5);
    bits.put(static_cast<std::uint32_t>(block.distances.size() - 1), 5);
    // Sends all 19 code-length lengths, so none of the zeros at the end of kOrder has to be
    // dropped.
    bits.put(19 - 4, 4);
    for (const int symbol : kOrder) {
        bits.put(static_cast<std::uint32_t>(block.codeLengths[static_cast<std::size_t>(symbol)]), 3);
    }
    const std::vector<std::uint32_t> codes = canonical(block.codeLengths);
    const auto length_code = [&](int symbol) {
        bits.code(codes[static_cast<std::size_t>(symbol)], block.codeLengths[static_cast<std::size_t>(symbol)]);
    };
    if (!block.repeats.empty()) {
        for (const auto& [symbol, extra] : block.repeats) {
            length_code(symbol);
            // Symbol 16 repeats the length before it and has 2 extra bits; 17 and 18 repeat zeros
            // and have 3 and 7. A symbol below 16 is a length itself and has none.
            bits.put(static_cast<std::uint32_t>(extra), symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0);
        }
        return;
    }
    for (const int length : block.literals) {
        length_code(length);
    }
    // Deflate reads both sets as one sequence, so nothing separates them.
    for (const int length : block.distances) {
        length_code(length);
    }
}

// Symbols not listed get length 0 and thus no code. A listed symbol must be below size, as the
// index is not checked.
std::vector<int> lengths_with(std::size_t size, std::initializer_list<std::pair<int, int>> symbols)
{
    std::vector<int> lengths(size, 0);
    for (const auto& [symbol, length] : symbols) {
        lengths[static_cast<std::size_t>(symbol)] = length;
    }
    return lengths;
}

struct Crafted {
    const char* what;
    std::string stream;
    Inflated inflated;
    std::string bytes;  // what comes before the end
};

std::vector<Crafted> crafted_streams()
{
    std::vector<Crafted> cases;
    // The bytes are both the expected output and what the checksum covers, so in a broken stream
    // the sum still fits what came out before the break.
    const auto add = [&](const char* what, const Bits& bits, Inflated inflated, std::string bytes) {
        cases.push_back({what, zlib(bits, bytes), inflated, bytes});
    };
    {
        Bits bits;
        // The last-block bit, then block type 1, the fixed codes.
        bits.put(1, 1).put(1, 2);
        fixed(bits, 'a');
        fixed(bits, 257);  // length 3
        bits.code(0, 5);   // distance 1
        fixed(bits, 256);
        add("a fixed block: a literal and a run", bits, Inflated::StreamEnd, "aaaa");
    }
    {
        Bits bits;
        bits.put(1, 1).put(1, 2);
        fixed(bits, 257);
        bits.code(0, 5);
        fixed(bits, 256);
        add("a match before any byte", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        bits.put(1, 1).put(1, 2);
        fixed(bits, 'a');
        fixed(bits, 257);
        bits.code(1, 5);  // distance 2
        fixed(bits, 256);
        add("a match reaching back past the first byte", bits, Inflated::Corrupt, "a");
    }
    // The fixed code has room for 288 symbols, so these two can be decoded and must be refused by
    // their value.
    for (const int symbol : {286, 287}) {
        Bits bits;
        bits.put(1, 1).put(1, 2);
        fixed(bits, 'a');
        fixed(bits, symbol);
        bits.code(0, 5);
        add("a length symbol past 285", bits, Inflated::Corrupt, "a");
    }
    // Distances in a fixed block are plain 5-bit codes, which can express 30 and 31, though
    // deflate gives them no distance.
    for (const std::uint32_t distance : {30U, 31U}) {
        Bits bits;
        bits.put(1, 1).put(1, 2);
        fixed(bits, 'a');
        fixed(bits, 257);
        bits.code(distance, 5);
        add("a distance symbol past 29", bits, Inflated::Corrupt, "a");
    }
    {
        Bits bits;
        bits.put(1, 1).put(3, 2);
        add("block type 3", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // The complement of 2 is 0xFFFD, so one bit is off. The block must be refused before its
        // two bytes are handed out.
        bits.put(1, 1).put(0, 2).align().put(2, 16).put(0xFFFC, 16).put('h', 8).put('i', 8);
        add("a stored block whose length's complement is wrong", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // The first block is not the last and holds nothing; the inflater has to go on to the next
        // header without having written a byte.
        bits.put(0, 1).put(0, 2).align().put(0, 16).put(0xFFFF, 16);
        bits.put(1, 1).put(0, 2).align().put(2, 16).put(0xFFFD, 16).put('h', 8).put('i', 8);
        add("an empty stored block, then one of two bytes", bits, Inflated::StreamEnd, "hi");
    }
    {
        // 32768 bytes stored, then a match of 258 bytes from 32768 back: the window's whole reach.
        std::string window;
        for (int k = 0; k < 32768; ++k) {
            // Neighbouring bytes differ, so a distance that is off by one yields other bytes. The
            // product peaks at 32767 * 7919 = 259481873, which fits a 32-bit int.
            window.push_back(static_cast<char>((k * 7919) >> 3));
        }
        Bits bits;
        bits.put(0, 1).put(0, 2).align().put(32768, 16).put(32767, 16);
        for (const char byte : window) {
            bits.put(static_cast<unsigned char>(byte), 8);
        }
        bits.put(1, 1).put(1, 2);
        fixed(bits, 285);               // length 258
        bits.code(29, 5).put(8191, 13);  // distance 24577 + 8191
        fixed(bits, 256);
        // At position 32768 a distance of 32768 leads to byte 0, so the match repeats the window's
        // first 258 bytes.
        add("a match from the window's far end", bits, Inflated::StreamEnd, window + window.substr(0, 258));
    }
    // Four codes of 2 bits form a complete code: 'a' is 00, 'b' 01, the end of block 10 and length
    // 3 is 11.
    const std::vector<int> fourCodes = lengths_with(257 + 1, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}});
    {
        // One distance code of one bit leaves the other bit pattern unused, which zlib allows.
        Bits bits;
        dynamic_header(bits, {fourCodes, {1}});
        const std::vector<std::uint32_t> codes = canonical(fourCodes);
        // 'a', 'b', then length 3 at distance 1, which repeats the 'b' three times.
        bits.code(codes['a'], 2).code(codes['b'], 2).code(codes[257], 2).code(0, 1).code(codes[256], 2);
        add("a dynamic block with a single distance code", bits, Inflated::StreamEnd, "abbbb");
    }
    {
        Bits bits;
        dynamic_header(bits, {fourCodes, {1}});
        const std::vector<std::uint32_t> codes = canonical(fourCodes);
        // The only distance code is 0, so the bit 1 matches no symbol.
        bits.code(codes['a'], 2).code(codes[257], 2).code(1, 1);
        add("the distance code's unused bit pattern", bits, Inflated::Corrupt, "a");
    }
    {
        // Lengths 1 to 15 and a second 15: codes past the table's reach, found bit by bit.
        std::vector<int> skewed(257, 0);
        std::string text;
        for (int k = 0; k < 15; ++k) {
            skewed[static_cast<std::size_t>('a' + k)] = k + 1;
        }
        // The second 15 makes the code complete: the halves, quarters and so on down to 1/32768
        // lack just one more 1/32768.
        skewed[256] = 15;
        Bits bits;
        // A single distance length of 0 declares no distance code, which is valid while the block
        // holds only literals.
        dynamic_header(bits, {skewed, {0}});
        const std::vector<std::uint32_t> codes = canonical(skewed);
        // From 'o' with its 15 bits down to 'a' with one, so the text is the letters from 'o' back
        // to 'a'.
        for (int k = 14; k >= 0; --k) {
            const auto symbol = static_cast<std::size_t>('a' + k);
            bits.code(codes[symbol], skewed[symbol]);
            text.push_back(static_cast<char>(symbol));
        }
        bits.code(codes[256], 15);
        add("codes of up to 15 bits, and no distance code", bits, Inflated::StreamEnd, text);
    }
    {
        Bits bits;
        // Only two codes of 1 bit exist, and three symbols ask for one.
        dynamic_header(bits, {lengths_with(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1}});
        add("an over-subscribed literal code", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // A half and a quarter leave a quarter of the patterns without a symbol. Only a lone 1-bit
        // code may leave such a gap.
        dynamic_header(bits, {lengths_with(257, {{'a', 1}, {256, 2}}), {1}});
        add("an incomplete literal code of more than one bit", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // The two 1-bit codes are complete, so the lack of symbol 256 is the one thing wrong.
        dynamic_header(bits, {lengths_with(258, {{'a', 1}, {257, 1}}), {1}});
        add("no end-of-block code", bits, Inflated::Corrupt, "");
    }
    {
        Dynamic block{fourCodes, {1}};
        block.codeLengths[18] = 0;  // 13 codes of 4 bits, 5 of 5: incomplete
        Bits bits;
        dynamic_header(bits, block);
        add("an incomplete code-length code", bits, Inflated::Corrupt, "");
    }
    {
        Dynamic block{fourCodes, {1}};
        // Symbol 16 with extra bits 0 asks for three copies of the previous length, and there is
        // none yet.
        block.repeats = {{16, 0}};
        Bits bits;
        dynamic_header(bits, block);
        add("a repeat of the length before the first", bits, Inflated::Corrupt, "");
    }
    {
        Dynamic block{fourCodes, {1}};
        // The second repeat already goes too far, with 276 zeros for 259 places.
        block.repeats = {{18, 127}, {18, 127}, {18, 127}};  // 3 * 138 zeros past 258 + 1 lengths
        Bits bits;
        dynamic_header(bits, block);
        add("a repeat past the last length", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // The count field can say more than deflate allows: 257 + 30 is 287, and the limit is 286.
        bits.put(1, 1).put(2, 2).put(30, 5).put(0, 5).put(15, 4);
        add("287 literal and length codes", bits, Inflated::Corrupt, "");
    }
    {
        Bits bits;
        // Here 1 + 30 is 31 distance codes, one over the limit of 30.
        bits.put(1, 1).put(2, 2).put(0, 5).put(30, 5).put(15, 4);
        add("31 distance codes", bits, Inflated::Corrupt, "");
    }
    return cases;
}

TEST(Inflater, CraftedStreams)
{
    for (const Crafted& c : crafted_streams()) {
        // Once with the stream in a single run and once byte by byte, so that the verdict cannot
        // depend on where the input is split.
        for (const std::size_t run : {std::size_t{1} << 20, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + ", runs of " + std::to_string(run));
            const Outflow out = inflate_all(c.stream, run);
            EXPECT_EQ(out.inflated, c.inflated);
            EXPECT_TRUE(out.bytes == c.bytes) << out.bytes.size() << " bytes";
        }
    }
}

TEST(Inflater, ZlibHeaders)
{
    // The smallest stream with no output: 3 header bits and 7 zero bits make the bytes 03 00,
    // followed by a checksum of 1.
    Bits empty;
    empty.put(1, 1).put(1, 2);
    fixed(empty, 256);
    std::string good = zlib(empty, "");
    // Has to hold first, or the Corrupt verdicts below would not show that the header is to blame.
    EXPECT_EQ(inflate_all(good).inflated, Inflated::StreamEnd);
    struct Header {
        const char* what;
        unsigned char method;
        unsigned char flags;
    };
    // Apart from the wrong check bits, each pair is divisible by 31, so it can only be refused for
    // its named reason: 0x7709 is 31 * 983, 0x881C is 31 * 1124 and 0x78BB is 31 * 997.
    for (const Header& h : {Header{"method 7", 0x77, 0x09}, Header{"a window of 64 KB", 0x88, 0x1C},
                            Header{"check bits wrong", 0x78, 0x02}, Header{"a preset dictionary", 0x78, 0xBB}}) {
        SCOPED_TRACE(h.what);
        std::string stream = good;
        stream[0] = static_cast<char>(h.method);
        stream[1] = static_cast<char>(h.flags);
        EXPECT_EQ(inflate_all(stream).inflated, Inflated::Corrupt);
    }
    // No header at all counts as input that ended, not as a corrupt one.
    EXPECT_EQ(inflate_all("").inflated, Inflated::InputEnded);
}

}  // namespace
}  // namespace png
