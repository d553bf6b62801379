// A stream buffer like a disk that fills up: it takes `room` bytes, then refuses every write.
#pragma once

#include <cstddef>
#include <streambuf>

namespace testing_support {

class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t room = 0) : room_(room) {}

    [[nodiscard]] std::size_t taken() const { return taken_; }

protected:
    int_type overflow(int_type byte) override
    {
        if (taken_ == room_) {
            return traits_type::eof();
        }
        ++taken_;
        return traits_type::not_eof(byte);
    }

private:
    std::size_t room_;
    std::size_t taken_ = 0;
};

}  // namespace testing_support
