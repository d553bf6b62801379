// The rules for a name typed at the prompt, the same on every system. A name is one word:
// words end at ASCII white space. It has at most 39 characters, counted as code points when its
// bytes are valid UTF-8 (or when it came as UTF-16 from a console) and as bytes otherwise, and
// nothing past its 39th character is ever kept. No file name holds a NUL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <string_view>

namespace platform {

inline constexpr std::size_t kMaxNameCharacters = 39;

enum class NameRead {
    Name,        // a name to open
    TooLong,     // more than 39 characters
    NoSuchName,  // a NUL in it: no file has that name
    EndOfInput,  // no word before the input ended
};

constexpr bool is_ascii_space(std::uint32_t unit)
{
    return unit == ' ' || (unit >= '\t' && unit <= '\r');
}

// The code units of one word as they arrive (bytes, or UTF-16 units from a console), kept up to
// its 39th character.
template <class Unit>
class TypedWord {
public:
    // UTF-8 takes up to four bytes a character; UTF-16 up to two units.
    static constexpr std::size_t kCapacity = (sizeof(Unit) == 1 ? 4 : 2) * kMaxNameCharacters;

    void add(Unit unit);

    [[nodiscard]] NameRead verdict() const;

    // The units kept; the whole word when the verdict is Name.
    [[nodiscard]] std::basic_string_view<Unit> units() const { return {units_.data(), kept_}; }

    // For bytes: whether the word is complete, valid UTF-8.
    [[nodiscard]] bool is_utf8() const { return valid_ && pending_ == 0; }

private:
    // Characters so far, as the units read up to here count them.
    [[nodiscard]] std::size_t characters() const { return valid_ ? codePoints_ : count_; }

    std::array<Unit, kCapacity> units_{};
    std::size_t kept_ = 0;
    std::size_t count_ = 0;       // units in the word
    std::size_t codePoints_ = 0;  // characters begun, while the units are valid
    int pending_ = 0;             // continuation bytes (or the low surrogate) still due
    int length_ = 0;              // continuation bytes of the UTF-8 character under way
    std::uint32_t partial_ = 0;   // its bits so far
    bool valid_ = true;
    bool overflow_ = false;
    bool nul_ = false;
};

// Reads the next word from `source`, which offers `int peek()` (the next unit, or -1 at the end)
// and `void advance()`. Leading white space is skipped; the white space after the word stays.
// `endMark`, when set, ends the input where a word would begin (a console's Ctrl-Z).
template <class Unit, class Source>
NameRead read_word(Source& source, TypedWord<Unit>& word, std::optional<Unit> endMark = std::nullopt)
{
    int unit = source.peek();
    while (unit >= 0 && is_ascii_space(static_cast<std::uint32_t>(unit))) {
        source.advance();
        unit = source.peek();
    }
    if (unit < 0 || (endMark && unit == static_cast<int>(*endMark))) {
        return NameRead::EndOfInput;
    }
    while (unit >= 0 && !is_ascii_space(static_cast<std::uint32_t>(unit))) {
        word.add(static_cast<Unit>(unit));
        source.advance();
        unit = source.peek();
    }
    return word.verdict();
}

// The bytes of a stream buffer as units for read_word.
class StreamUnits {
public:
    explicit StreamUnits(std::streambuf& in) : in_(in) {}

    [[nodiscard]] int peek() const { return held_ < mark_ ? kByteOrderMark[held_] : in_.sgetc(); }

    void advance()
    {
        if (held_ < mark_) {
            ++held_;
        } else {
            in_.sbumpc();
        }
    }

    // Drops the UTF-8 byte-order mark that some editors put at the start of a file. The bytes of
    // a partial one are no mark: they stay to be read.
    void skip_byte_order_mark();

private:
    static constexpr std::array<int, 3> kByteOrderMark = {0xEF, 0xBB, 0xBF};

    std::streambuf& in_;
    std::size_t mark_ = 0;  // bytes of a partial mark taken from the buffer
    std::size_t held_ = 0;  // of those, the ones read since
};

extern template class TypedWord<char>;
extern template class TypedWord<char16_t>;

}  // namespace platform
