/*
 * Unpacks a zlib stream piece by piece into buffers of whatever size the caller offers. A state
 * machine goes from the zlib header through the blocks to the checksum trailer, and each step
 * returns the next state, so work can stop when the window is full and resume on the next call.
 * Decoded bytes land in one window, which serves both as the history that matches copy from and as
 * the store that the caller is served from. Input arrives in runs from a source and passes through
 * a bit buffer, which is padded with zeros once the input ends.
 */
#include "png/inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace png {
namespace {

// Indexed by the symbol less 257; the extra bits are added to the base. Symbol 266 is entry 9:
// base 13 with one extra bit, so a length of 13 or 14.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance code in the same way. The last entry reaches 24577 + 8191 = 32768, the
// farthest back a match can point.
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which a dynamic block gives the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// In the literal and length code, symbols below this are plain bytes and those above it are match
// lengths.
constexpr int kEndOfBlock = 256;

// Tells build how strict to be: only CodeLengths is refused when it is a lone code of one bit.
enum class Code { Lengths, Distances, CodeLengths };

// Huffman codes are packed from their top bit down while the bit buffer gives its lowest bit
// first, so a table index needs the code turned round: 110 becomes 011.
unsigned reversed(unsigned code, int length)
{
    unsigned out = 0;
    for (int k = 0; k < length; ++k, code >>= 1) {
        out = out << 1 | (code & 1);
    }
    return out;
}

// The table of the canonical code with these lengths, by zlib's rules: no length or distance code
// may claim more than the bits allow; one may leave bits unclaimed only when it is a single code
// of one bit (or none at all); the code-length code must be complete.
bool build(HuffmanTable& table, std::span<const std::uint8_t> lengths, Code kind)
{
    table.counts.fill(0);
    for (const std::uint8_t length : lengths) {
        ++table.counts[length];
    }
    // Length zero marks a symbol that does not occur, so it must not count as a code.
    table.counts[0] = 0;
    int left = 1;
    int longest = 0;
    for (int length = 1; length <= HuffmanTable::kMaxBits; ++length) {
        // The codes still free at this length: each free prefix splits in two, and the codes of
        // this length are taken off. Lengths {2, 1, 3, 3} leave 1, 1, then 0, a complete code;
        // below zero, more codes are claimed than exist.
        left = 2 * left - table.counts[static_cast<std::size_t>(length)];
        if (left < 0) {
            return false;
        }
        if (table.counts[static_cast<std::size_t>(length)] != 0) {
            longest = length;
        }
    }
    if (left > 0 && longest != 0 && (kind == Code::CodeLengths || longest != 1)) {
        return false;
    }
    std::array<std::uint16_t, HuffmanTable::kMaxBits + 2> offsets{};
    for (std::size_t length = 1; length <= HuffmanTable::kMaxBits; ++length) {
        // Where the symbols of each length start once they are sorted by length, and by symbol
        // within a length. For lengths {2, 1, 3, 3} the sorted symbols are 1, 0, 2, 3.
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + table.counts[length]);
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            table.symbols[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
    }
    // An entry for a real code has a nonzero length in its low four bits, so zero marks a slot
    // that no short code claims.
    table.fast.fill(0);
    unsigned code = 0;
    std::size_t index = 0;
    // Canonical codes count up within a length and gain a zero bit on the way to the next, in the
    // same order as the sorted symbols. The example's codes are 0, 10, 110 and 111; longer codes
    // than kFastBits are left to decode_long.
    for (int length = 1; length <= HuffmanTable::kFastBits; ++length, code <<= 1) {
        for (unsigned k = 0; k < table.counts[static_cast<std::size_t>(length)]; ++k, ++code) {
            const auto entry = static_cast<std::uint16_t>(table.symbols[index++] << 4 | length);
            // The bits above the code belong to whatever follows it, so every index that ends in
            // the reversed code gets the entry. Code 110 fills slots 3, 11, 19 and so on.
            for (std::size_t at = reversed(code, length); at < table.fast.size(); at += std::size_t{1} << length) {
                table.fast[at] = entry;
            }
        }
    }
    return true;
}

// The codes include literal symbols 286 and 287 and distances 30 and 31, which decode_huffman
// rejects. They must have lengths here all the same: without them the codes would be incomplete
// and build would refuse them.
void build_fixed(HuffmanTable& literals, HuffmanTable& distances)
{
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, std::uint8_t{8});
    std::fill(lengths.begin() + 144, lengths.begin() + 256, std::uint8_t{9});
    std::fill(lengths.begin() + 256, lengths.begin() + 280, std::uint8_t{7});
    std::fill(lengths.begin() + 280, lengths.end(), std::uint8_t{8});
    build(literals, lengths, Code::Lengths);
    std::array<std::uint8_t, 32> distanceLengths{};
    distanceLengths.fill(5);
    build(distances, distanceLengths, Code::Distances);
}

}  // namespace

// Hands out everything decoded before it reports an end or a fault, so the bytes ahead of a fault
// still reach the caller. When the output fills exactly at the stream's end the result is Filled,
// and StreamEnd comes with the next call that has room. An empty output gives Filled at once.
InflateResult Inflater::inflate(std::span<std::uint8_t> out)
{
    std::size_t written = 0;
    while (written < out.size()) {
        if (handed_ < end_) {
            const std::size_t count = std::min(out.size() - written, end_ - handed_);
            std::memcpy(out.data() + written, window_.data() + handed_, count);
            handed_ += count;
            written += count;
        } else if (state_ == State::Ended) {
            return {Inflated::StreamEnd, written};
        } else if (state_ == State::Failed) {
            return {failure_, written};
        } else {
            inflate_more();
        }
    }
    return {Inflated::Filled, written};
}

// Inflates up to about 64 KB past the window, stopping early at the stream's end or a fault.
void Inflater::inflate_more()
{
    slide_window();
    const std::size_t start = end_;
    // A match may start just below the limit and is written whole, so the longest one must still
    // fit behind it.
    constexpr std::size_t limit = kBuffer - kLongestMatch;
    while (end_ < limit) {
        State next = state_;
        switch (state_) {
        case State::ZlibHeader:
            next = read_zlib_header();
            break;
        case State::BlockHeader:
            next = read_block_header();
            break;
        case State::Stored:
            next = copy_stored(limit);
            break;
        case State::Huffman:
            next = decode_huffman(limit);
            break;
        case State::Trailer:
            // The trailer is compared with the checksum, so the bytes of this call must be added
            // first. Returning from here keeps the addition after the loop from counting them
            // twice.
            add_to_checksum(window_.data() + start, end_ - start);
            state_ = read_trailer();
            return;
        case State::Ended:
        case State::Failed:
            break;
        }
        state_ = next;
        if (state_ == State::Ended || state_ == State::Failed) {
            break;
        }
    }
    add_to_checksum(window_.data() + start, end_ - start);
}

// Keeps the last kWindow bytes as history for later matches. It may drop the rest only because
// inflate asks for more once every decoded byte has been handed out; handed_ therefore moves to
// the new end as well. The two ranges may overlap, hence memmove.
void Inflater::slide_window()
{
    if (end_ > kWindow) {
        std::memmove(window_.data(), window_.data() + end_ - kWindow, kWindow);
        end_ = kWindow;
        handed_ = kWindow;
    }
}

// A fault found on bits past the input's end is the input's end.
Inflater::State Inflater::fail()
{
    return fail_as(in_.inputEnded && in_.overran() ? Inflated::InputEnded : Inflated::Corrupt);
}

Inflater::State Inflater::fail_as(Inflated failure)
{
    failure_ = failure;
    return State::Failed;
}

// Byte by byte at the run's end, then from the next run, and past the input's end zero bytes.
void Inflater::refill_slowly(Bits& in)
{
    // Up to 56 bits held, one more whole byte still fits in the 64.
    while (in.count <= 56) {
        if (in.next == in.end && !in.inputEnded) {
            const std::span<const std::uint8_t> run = source_.next_run();
            // The bit buffer keeps pointers into the run and does not copy it, so the run must
            // stay in place until the next one is asked for. An empty run means the end of the
            // input.
            in.next = run.data();
            in.end = run.data() + run.size();
            in.inputEnded = run.empty();
            if (in.refill_fast()) {
                continue;
            }
        }
        if (in.inputEnded) {
            in.padding += 8;  // whole bytes, so that the count keeps the bytes' alignment
        } else {
            in.bits |= std::uint64_t{*in.next++} << in.count;
        }
        in.count += 8;
    }
}

std::uint32_t Inflater::take_bits(int length)
{
    if (in_.count < length) {
        refill(in_);
    }
    return in_.take(length);
}

// A code longer than the table's reach, found bit by bit among the codes of each length.
int Inflater::decode_long(const HuffmanTable& table, Bits& in)
{
    // At each length, first is the lowest code of that length and index the place of its symbol.
    // With lengths {2, 1, 3, 3} and the bits 1, 1, 0, the code is 1 against first 0, then 3
    // against 2, each one past the single code there; then 6 against 6 fits, and symbols[2] is
    // symbol 2.
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= HuffmanTable::kMaxBits; ++length) {
        code |= static_cast<int>(in.bits >> (length - 1) & 1);
        const int count = table.counts[static_cast<std::size_t>(length)];
        if (code - first < count) {
            in.take(length);
            return table.symbols[static_cast<std::size_t>(index + code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    // No code matches these bits, as can happen with an incomplete code; nothing has been taken
    // from the buffer.
    return -1;
}

Inflater::State Inflater::read_zlib_header()
{
    const std::uint32_t method = take_bits(8);
    const std::uint32_t flags = take_bits(8);
    if (in_.overran()) {
        return fail();
    }
    // Deflate with a window of at most 32 KB, the check bits right, no preset dictionary.
    const bool deflate = (method & 15) == 8 && method >> 4 <= 7;
    // The two bytes read as one big-endian number must divide by 31: 0x78 0x9C is 30876, or 31
    // times 996.
    if (!deflate || (method << 8 | flags) % 31 != 0 || (flags & 0x20) != 0) {
        return fail();
    }
    return State::BlockHeader;
}

Inflater::State Inflater::read_block_header()
{
    // Kept until the block is finished, when copy_stored or decode_huffman uses it to choose
    // between another block and the trailer.
    lastBlock_ = take_bits(1) == 1;
    const std::uint32_t type = take_bits(2);
    if (in_.overran()) {
        return fail();
    }
    switch (type) {
    case 0: {
        // Bytes enter the buffer whole, so the remainder is what is left of a byte already begun:
        // with 45 bits held, 5 are dropped.
        take_bits(in_.count % 8);
        const std::uint32_t length = take_bits(16);
        const std::uint32_t complement = take_bits(16);
        // The second number is the first with its bits inverted: length 5 comes as 0x0005 and
        // 0xFFFA. A length of zero is valid, and copy_stored then moves straight on.
        if (in_.overran() || (length ^ complement) != 0xFFFF) {
            return fail();
        }
        storedLeft_ = length;
        return State::Stored;
    }
    case 1:
        build_fixed(literals_, distances_);
        return State::Huffman;
    case 2:
        return read_dynamic_tables();
    default:
        return fail();
    }
}

Inflater::State Inflater::read_dynamic_tables()
{
    const std::uint32_t literalCount = take_bits(5) + 257;
    const std::uint32_t distanceCount = take_bits(5) + 1;
    const std::uint32_t codeLengthCount = take_bits(4) + 4;
    // The five-bit fields could ask for as many as 288 and 32, more than the symbols in use and
    // more than the lengths array holds.
    if (in_.overran() || literalCount > 286 || distanceCount > 30) {
        return fail();
    }
    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (std::uint32_t k = 0; k < codeLengthCount; ++k) {
        // Lengths the block does not send stay zero, so those symbols get no code.
        codeLengthLengths[kCodeLengthOrder[k]] = static_cast<std::uint8_t>(take_bits(3));
    }
    HuffmanTable codeLengths;
    if (in_.overran() || !build(codeLengths, codeLengthLengths, Code::CodeLengths)) {
        return fail();
    }
    // The lengths of both codes in one run, so that a repeat may cross from one into the other.
    std::array<std::uint8_t, 286 + 30> lengths{};
    const std::uint32_t total = literalCount + distanceCount;
    for (std::uint32_t at = 0; at < total;) {
        if (in_.count < 32) {
            refill(in_);
        }
        const int symbol = decode(codeLengths, in_);
        if (symbol < 0 || in_.overran()) {
            return fail();
        }
        if (symbol < 16) {
            lengths[at++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        std::uint32_t count = 0;
        // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives
        // 11 to 138. A repeat at the very start has nothing to copy.
        if (symbol == 16) {
            if (at == 0) {
                return fail();
            }
            repeated = lengths[at - 1];
            count = 3 + take_bits(2);
        } else if (symbol == 17) {
            count = 3 + take_bits(3);
        } else {
            count = 11 + take_bits(7);
        }
        // Checked before the fill, as a repeat may not run past the lengths announced.
        if (in_.overran() || at + count > total) {
            return fail();
        }
        std::fill_n(lengths.begin() + at, count, repeated);
        at += count;
    }
    const std::span<const std::uint8_t> all(lengths.data(), total);
    // A block whose end symbol has no code could never finish. The index is in range because there
    // are at least 257 literal lengths.
    if (all[kEndOfBlock] == 0 || !build(literals_, all.first(literalCount), Code::Lengths) ||
        !build(distances_, all.subspan(literalCount), Code::Distances)) {
        return fail();
    }
    return State::Huffman;
}

Inflater::State Inflater::copy_stored(std::size_t limit)
{
    while (storedLeft_ > 0 && end_ < limit) {
        // Real bytes already in the bit buffer come first in the stream and must be used up before
        // the run is copied directly. Padding is not input and does not count.
        if (in_.count - in_.padding >= 8) {
            window_[end_++] = static_cast<std::uint8_t>(take_bits(8));
            --storedLeft_;
            continue;
        }
        // Later refills OR new bytes into the bits, so nothing may linger here while the copy
        // below moves past them in the run.
        in_.bits = 0;  // empty of whole bytes, as the block is byte-aligned
        if (in_.next == in_.end && !in_.inputEnded) {
            const std::span<const std::uint8_t> run = source_.next_run();
            in_.next = run.data();
            in_.end = run.data() + run.size();
            in_.inputEnded = run.empty();
        }
        if (in_.inputEnded) {
            return fail_as(Inflated::InputEnded);
        }
        const auto held = static_cast<std::size_t>(in_.end - in_.next);
        const std::size_t count = std::min({std::size_t{storedLeft_}, held, limit - end_});
        std::memcpy(window_.data() + end_, in_.next, count);
        in_.next += count;
        end_ += count;
        storedLeft_ -= static_cast<std::uint32_t>(count);
    }
    if (storedLeft_ > 0) {
        // The window is full; storedLeft_ carries the rest of the block over to the next call.
        return State::Stored;
    }
    return lastBlock_ ? State::Trailer : State::BlockHeader;
}

// The hot loop, on copies of the bits and the window's end that no store to the window can touch.
Inflater::State Inflater::decode_huffman(std::size_t limit)
{
    Bits in = in_;
    std::uint8_t* const window = window_.data();
    std::size_t end = end_;
    // Every exit goes through here. The copies must be written back before fail runs, as it looks
    // at in_ to tell a fault from the input's end.
    const auto leave = [&](State state) {
        in_ = in;
        end_ = end;
        return state == State::Failed ? fail() : state;
    };
    while (end < limit) {
        // A literal or length code takes at most 15 bits, a length's extra bits and a distance
        // with its own at most 33 more.
        if (in.count < 15) {
            refill(in);
        }
        const int symbol = decode(literals_, in);
        // Tested before the symbol is used, because padding zeros can decode to a symbol that
        // looks valid.
        if (in.inputEnded && in.overran()) {
            return leave(State::Failed);
        }
        if (symbol < kEndOfBlock) {
            if (symbol < 0) {
                return leave(State::Failed);
            }
            window[end++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == kEndOfBlock) {
            return leave(lastBlock_ ? State::Trailer : State::BlockHeader);
        }
        const auto lengthCode = static_cast<std::size_t>(symbol - 257);
        if (lengthCode >= kLengthBase.size()) {
            return leave(State::Failed);
        }
        if (in.count < 33) {
            refill(in);
        }
        const std::size_t length = kLengthBase[lengthCode] + in.take(kLengthExtra[lengthCode]);
        const int distanceCode = decode(distances_, in);
        if (distanceCode < 0 || distanceCode >= static_cast<int>(kDistanceBase.size())) {
            return leave(State::Failed);
        }
        const auto code = static_cast<std::size_t>(distanceCode);
        const std::size_t distance = kDistanceBase[code] + in.take(kDistanceExtra[code]);
        // Until the window first slides, end counts all the output so far, so this refuses a match
        // that starts before the stream's first byte.
        if ((in.inputEnded && in.overran()) || distance > end) {
            return leave(State::Failed);
        }
        std::uint8_t* to = window + end;
        const std::uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            // Source and target overlap, and going forward byte by byte reads what was just
            // written, which repeats the pattern: distance 2 and length 5 after "ab" give "ababa".
            for (std::size_t k = 0; k < length; ++k) {
                to[k] = from[k];
            }
        }
        end += length;
    }
    return leave(State::Huffman);
}

Inflater::State Inflater::read_trailer()
{
    take_bits(in_.count % 8);
    std::uint32_t stated = 0;
    for (int k = 0; k < 4; ++k) {
        // The checksum is stored with its highest byte first, unlike the other multi-byte numbers
        // in the stream.
        stated = stated << 8 | take_bits(8);
    }
    if (in_.overran()) {
        return fail();
    }
    if (stated != (adlerB_ << 16 | adlerA_)) {
        return fail_as(Inflated::Corrupt);
    }
    return State::Ended;
}

// Adler-32: a is the running sum of the bytes and b the sum of every a. From a = 1 and b = 0, the
// byte 97 makes both 98, a checksum of 0x00620062. The sums carry over between calls, so it does
// not matter how the output is divided.
void Inflater::add_to_checksum(const std::uint8_t* from, std::size_t count)
{
    // 5552 bytes is the most that the sums take before they must be reduced to stay in 32 bits.
    constexpr std::size_t kRun = 5552;
    constexpr std::uint32_t kModulus = 65521;
    std::uint32_t a = adlerA_;
    std::uint32_t b = adlerB_;
    while (count > 0) {
        const std::size_t run = std::min(count, kRun);
        for (std::size_t k = 0; k < run; ++k) {
            a += from[k];
            b += a;
        }
        // Both sums start the next run, or the next call, below the modulus, which the bound on
        // the run's length relies on.
        a %= kModulus;
        b %= kModulus;
        from += run;
        count -= run;
    }
    adlerA_ = a;
    adlerB_ = b;
}

}  // namespace png
