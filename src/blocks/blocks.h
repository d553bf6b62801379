// Bytes between the codecs and a stream's buffer in blocks of 64 KB: a source that takes a stream
// a block at a time, never more than it is allowed, and a sink that hands a stream whole blocks
// (but the last). The codecs read and write the block in place, with no call per byte; a block
// is the only buffer between a codec and the file.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <string_view>

namespace blocks {

inline constexpr std::size_t kBlockSize = 65536;

// The stream's bytes from where it stands, at most `limit` of them, a block at a time. A read
// shorter than asked for is the end of the stream: nothing is asked for after it, so a pipe or a
// FIFO is never read past the bytes the caller wants.
class Source {
public:
    static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

    explicit Source(std::streambuf& in, std::int64_t limit = kUnlimited) : in_(in), unread_(limit) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // What the block holds from the next byte on, which may be less than the rest of the stream.
    [[nodiscard]] std::string_view ahead() const { return {block_.data() + at_, held_ - at_}; }

    // Past `count` bytes of ahead().
    void skip(std::size_t count)
    {
        assert(count <= held_ - at_);
        at_ += count;
    }

    // Whether ahead() holds `count` bytes, at most a block's worth. When it holds fewer, they move
    // to the block's front and the stream fills the rest of it; false when the stream or the
    // limit ends first.
    bool hold(std::size_t count)
    {
        const std::size_t kept = held_ - at_;
        if (kept >= count) {
            return true;
        }
        assert(count <= kBlockSize);
        std::copy(block_.data() + at_, block_.data() + held_, block_.data());
        taken_ += static_cast<std::int64_t>(at_);
        at_ = 0;
        const auto wanted = static_cast<std::streamsize>(std::min<std::int64_t>(unread_, static_cast<std::int64_t>(kBlockSize - kept)));
        const std::streamsize got = wanted > 0 ? in_.sgetn(block_.data() + kept, wanted) : 0;
        unread_ = got < wanted ? 0 : unread_ - got;
        held_ = kept + static_cast<std::size_t>(got);
        return held_ >= count;
    }

    // The bytes taken before the next one.
    [[nodiscard]] std::int64_t position() const { return taken_ + static_cast<std::int64_t>(at_); }

private:
    std::streambuf& in_;
    std::int64_t unread_;
    std::int64_t taken_ = 0;  // the bytes of the stream before the block
    std::size_t at_ = 0;
    std::size_t held_ = 0;
    std::array<char, kBlockSize> block_;
};

// Bytes gathered into blocks of kBlockSize, each handed to the stream whole as soon as it is
// full. The writer keeps its own place: it writes from start() on and tells wrote() where its
// bytes end, which may be up to kSpill bytes past the block's end, so that a row or a store
// needs no check of its own; what spilt over starts the next block. After a failed write nothing
// more is handed over.
class Sink {
public:
    static constexpr std::size_t kSpill = 4096;

    explicit Sink(std::streambuf& out) : out_(out) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Where the first byte goes.
    [[nodiscard]] char* start() { return block_.data(); }

    // Where the bytes written from a place that start() or wrote() gave must end: at least kSpill
    // bytes after it.
    [[nodiscard]] const char* limit() const { return block_.data() + block_.size(); }

    // The bytes now end at `end`, at most limit(); a full block goes to the stream. Returns where
    // the next byte goes: `end`, or past the bytes that spilt over, moved to the block's start.
    [[nodiscard]] char* wrote(char* end)
    {
        assert(end >= block_.data() && end <= block_.data() + block_.size());
        if (end < block_.data() + kBlockSize) {
            return end;
        }
        hand_over(kBlockSize);
        const char* spill = block_.data() + kBlockSize;
        return std::copy(spill, static_cast<const char*>(end), block_.data());
    }

    // Hands over the bytes up to `end`; false when any write failed.
    [[nodiscard]] bool finish(const char* end)
    {
        hand_over(static_cast<std::size_t>(end - block_.data()));
        return !failed_;
    }

private:
    void hand_over(std::size_t size)
    {
        const auto count = static_cast<std::streamsize>(size);
        failed_ = failed_ || (count > 0 && out_.sputn(block_.data(), count) != count);
    }

    std::streambuf& out_;
    bool failed_ = false;
    std::array<char, kBlockSize + kSpill> block_;
};

}  // namespace blocks
