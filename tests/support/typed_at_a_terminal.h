// A stream buffer like a terminal at which text was typed and ended with Ctrl-D: its first read
// gives the text, shorter than asked for, and a read after it would wait for the next line, which
// it gives at once. It counts the reads, so that a test sees whether anything was asked after the end.
#pragma once

#include <algorithm>
#include <streambuf>
#include <string>
#include <utility>

namespace testing_support {

class TypedAtATerminal : public std::streambuf {
public:
    explicit TypedAtATerminal(std::string typed) : typed_(std::move(typed)) {}

    [[nodiscard]] int reads() const { return reads_; }

protected:
    std::streamsize xsgetn(char* to, std::streamsize count) override
    {
        ++reads_;
        // After the next line the test's terminal ends for good, so that a faulty reader stops.
        const std::string& given = reads_ == 1 ? typed_ : reads_ == 2 ? kNextLine : kNothing;
        const auto size = std::min(count, static_cast<std::streamsize>(given.size()));
        std::copy_n(given.data(), size, to);
        return size;
    }

private:
    inline static const std::string kNextLine = "typed after the end\r\n";
    inline static const std::string kNothing;
    std::string typed_;
    int reads_ = 0;
};

}  // namespace testing_support
