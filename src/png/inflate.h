// Inflates a zlib stream (deflate's stored, fixed and dynamic Huffman blocks, a 32 KB window, the
// Adler-32 at its end checked) into whatever amount of output the caller asks for at a time,
// pulling the compressed bytes from a source in runs of any length. It holds the window, one
// block's code tables and nothing else; it never allocates after its construction. It reads no
// preset dictionary (PNG has none) and writes nothing but the output it is asked for.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <span>

namespace png {

// The compressed bytes, in runs: an empty run is the end of them.
class CompressedSource {
public:
    virtual std::span<const std::uint8_t> next_run() = 0;

protected:
    ~CompressedSource() = default;
};

enum class Inflated {
    Filled,      // the output is full; the stream may go on
    StreamEnd,   // the stream ended, its checksum right, after `written` bytes of the output
    InputEnded,  // the compressed bytes ended before the stream did
    Corrupt,     // the stream breaks deflate's or zlib's rules
};

struct InflateResult {
    Inflated inflated = Inflated::Filled;
    std::size_t written = 0;
};

// A code's lookup: the symbols of codes up to kFastBits long straight from the next bits, longer
// ones by their lengths' counts. Deflate's codes are at most 15 bits.
struct HuffmanTable {
    static constexpr int kFastBits = 10;
    static constexpr int kMaxBits = 15;
    // symbol << 4 | code length; 0 for a longer code, or for bits no code begins with
    std::array<std::uint16_t, std::size_t{1} << kFastBits> fast{};
    std::array<std::uint16_t, kMaxBits + 1> counts{};
    std::array<std::uint16_t, 288> symbols{};  // in the code's order
};

class Inflater {
public:
    explicit Inflater(CompressedSource& source) : source_(source) {}
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `out` with the stream's next bytes. After any result but Filled, nothing more comes.
    InflateResult inflate(std::span<std::uint8_t> out);

private:
    enum class State { ZlibHeader, BlockHeader, Stored, Huffman, Trailer, Ended, Failed };

    // Window: the last 32 KB before `end_`, then what was inflated but not yet handed out, from
    // `handed_` to `end_`. It is refilled only once all has been handed out.
    static constexpr std::size_t kWindow = 32768;
    static constexpr std::size_t kLongestMatch = 258;
    static constexpr std::size_t kBuffer = 3 * kWindow;

    // The compressed bits not yet taken, the lowest first: nothing above `count` in `bits`, and
    // past the input's end zero bytes, `padding` bits of them.
    struct Bits {
        std::uint64_t bits = 0;
        int count = 0;
        int padding = 0;
        const std::uint8_t* next = nullptr;  // the run's bytes not yet in `bits`
        const std::uint8_t* end = nullptr;
        bool inputEnded = false;

        // Whether a bit past the input's end was taken.
        [[nodiscard]] bool overran() const { return padding > count; }

        // Fills `bits` to at least 57 with eight bytes of the run at once; false when the run holds
        // fewer.
        bool refill_fast()
        {
            if constexpr (std::endian::native == std::endian::little) {
                if (end - next >= 8) {
                    std::uint64_t word = 0;
                    std::memcpy(&word, next, 8);
                    const int taken = (63 - count) / 8;
                    bits |= word << count;
                    count += 8 * taken;
                    bits &= (std::uint64_t{1} << count) - 1;
                    next += taken;
                    return true;
                }
            }
            return false;
        }

        // `length` bits, which the caller made sure are there.
        std::uint32_t take(int length)
        {
            const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << length) - 1));
            bits >>= length;
            count -= length;
            return value;
        }
    };

    void inflate_more();
    State read_zlib_header();
    State read_block_header();
    State read_dynamic_tables();
    State copy_stored(std::size_t limit);
    State decode_huffman(std::size_t limit);
    State read_trailer();
    State fail();
    State fail_as(Inflated failure);

    void refill(Bits& in)
    {
        if (!in.refill_fast()) {
            refill_slowly(in);
        }
    }
    void refill_slowly(Bits& in);
    std::uint32_t take_bits(int length);

    // The next symbol of the code; -1 for bits no code begins with. Needs 15 bits.
    static int decode(const HuffmanTable& table, Bits& in)
    {
        const std::uint16_t entry = table.fast[in.bits & ((1U << HuffmanTable::kFastBits) - 1)];
        if (entry == 0) {
            return decode_long(table, in);
        }
        in.take(entry & 15);
        return entry >> 4;
    }
    static int decode_long(const HuffmanTable& table, Bits& in);
    void slide_window();
    void add_to_checksum(const std::uint8_t* from, std::size_t count);

    CompressedSource& source_;
    Bits in_;

    State state_ = State::ZlibHeader;
    Inflated failure_ = Inflated::Corrupt;
    bool lastBlock_ = false;
    std::uint32_t storedLeft_ = 0;
    std::uint32_t adlerA_ = 1;
    std::uint32_t adlerB_ = 0;

    HuffmanTable literals_;
    HuffmanTable distances_;
    std::array<std::uint8_t, kBuffer> window_{};
    std::size_t end_ = 0;
    std::size_t handed_ = 0;
};

}  // namespace png
