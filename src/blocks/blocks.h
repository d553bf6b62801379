// Bytes between the codecs and a stream's buffer in blocks of 64 KB: a source that takes a stream
// a block at a time, never more than it is allowed, and a sink that hands a stream whole blocks
// (but the last). The codecs read and write the block in place, with no call per byte; a block
// is the only buffer between a codec and the file.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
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
// full. A writer asks for room(), puts its bytes from the room's start on and tells wrote() where
// they end; the room reaches past the block's end, so that a row or a store needs no check of its
// own, and what lies past the block's end starts the next block. wrote() checks that end against
// the room in every build: a writer whose end lies outside it has run past its room, and the sink
// then hands nothing more over, as after a failed write.
class Sink {
public:
    // The least room there is: past the end of the block, at most this many bytes wait for the next.
    static constexpr std::size_t kRoom = 4096;

    explicit Sink(std::streambuf& out) : out_(out) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Where the next bytes go, and how many may go there: at least kRoom.
    [[nodiscard]] std::span<char> room() { return {next_, static_cast<std::size_t>(room_end() - next_)}; }

    // How many pieces of `size` bytes fit into room() when the last one writes `over` bytes past
    // its end.
    [[nodiscard]] std::size_t fitting(std::size_t size, std::size_t over = 0) const
    {
        const auto room = static_cast<std::size_t>(room_end() - next_);
        return room < over ? 0 : (room - over) / size;
    }

    // The bytes put into room() end at `end`; a full block goes to the stream.
    void wrote(const char* end)
    {
        if (std::less<const char*>{}(end, next_) || std::less<const char*>{}(room_end(), end)) {
            failed_ = true;
            next_ = block_.data();
            return;
        }
        next_ += end - next_;
        if (next_ >= block_.data() + kBlockSize) {
            hand_over(kBlockSize);
            next_ = std::copy(block_.data() + kBlockSize, next_, block_.data());
        }
    }

    // Hands over the bytes not yet handed over; false when any write failed or a writer ran past
    // its room.
    [[nodiscard]] bool finish()
    {
        hand_over(static_cast<std::size_t>(next_ - block_.data()));
        next_ = block_.data();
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
    std::array<char, kBlockSize + kRoom> block_;
    char* next_ = block_.data();  // where the next byte goes, always before the block's end

    [[nodiscard]] const char* room_end() const { return block_.data() + block_.size(); }
};

}  // namespace blocks
