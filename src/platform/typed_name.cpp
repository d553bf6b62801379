#include "platform/typed_name.h"

namespace platform {
namespace {

// How many continuation bytes follow a UTF-8 lead byte; -1 for a byte that starts no character
// (a continuation byte, or C0, C1 and F5 to FF, which never appear in UTF-8).
int continuation_bytes(std::uint8_t lead)
{
    if (lead < 0x80) {
        return 0;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return -1;
}

// The shortest form only, no surrogate halves, nothing above U+10FFFF.
bool is_scalar_value(std::uint32_t code, int continuations)
{
    switch (continuations) {
    case 2:
        return code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
    case 3:
        return code >= 0x10000 && code <= 0x10FFFF;
    default:
        return true;
    }
}

}  // namespace

template <class Unit>
void TypedWord<Unit>::add(Unit unit)
{
    ++count_;
    nul_ = nul_ || unit == 0;
    if constexpr (sizeof(Unit) == 1) {
        const auto byte = static_cast<std::uint8_t>(unit);
        if (valid_ && pending_ == 0) {
            const int continuations = continuation_bytes(byte);
            valid_ = continuations >= 0;
            pending_ = length_ = continuations;
            partial_ = continuations > 0 ? byte & (0x7FU >> (continuations + 1)) : byte;
            ++codePoints_;
        } else if (valid_) {
            partial_ = partial_ << 6 | (byte & 0x3FU);
            valid_ = (byte & 0xC0U) == 0x80U && (--pending_ > 0 || is_scalar_value(partial_, length_));
        }
    } else {
        // A high surrogate and the low one after it make one character; a lone half counts alone.
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (pending_ == 0 || !low) {
            ++codePoints_;
        }
        pending_ = unit >= 0xD800 && unit <= 0xDBFF ? 1 : 0;
    }
    if (characters() <= kMaxNameCharacters && kept_ < kCapacity) {
        units_[kept_++] = unit;
    } else {
        overflow_ = true;
    }
}

template <class Unit>
NameRead TypedWord<Unit>::verdict() const
{
    const bool whole = sizeof(Unit) != 1 || is_utf8();
    if (overflow_ || (whole ? codePoints_ : count_) > kMaxNameCharacters) {
        return NameRead::TooLong;
    }
    return nul_ ? NameRead::NoSuchName : NameRead::Name;
}

void StreamUnits::skip_byte_order_mark()
{
    std::size_t matched = 0;
    while (matched < kByteOrderMark.size() && in_.sgetc() == kByteOrderMark[matched]) {
        in_.sbumpc();
        ++matched;
    }
    if (matched < kByteOrderMark.size()) {
        mark_ = matched;
        held_ = 0;
    }
}

template class TypedWord<char>;
template class TypedWord<char16_t>;

}  // namespace platform
