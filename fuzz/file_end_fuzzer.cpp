// libFuzzer target: arbitrary bytes for the end check. It must end on every input; a file it finds
// whole stays whole with bytes after it, and a file it finds cut short is cut short at any shorter
// length (or too short to tell).
#include "format/file_end.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

format::FileEnd check(const std::string& bytes)
{
    std::stringbuf in(bytes);
    return format::find_end(in);
}

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const format::FileEnd end = check(bytes);
    if (end.format == format::Format::NotRecognised) {
        return 0;
    }
    if (end.ending == format::Ending::Whole) {
        const format::FileEnd longer = check(bytes + std::string(100, '\xFF'));
        require(longer.format == end.format && longer.ending == format::Ending::Whole);
    }
    if (end.ending == format::Ending::CutShort) {
        const format::FileEnd shorter = check(bytes.substr(0, size / 2));
        require(shorter.format == format::Format::NotRecognised ||
                (shorter.format == end.format && shorter.ending == format::Ending::CutShort));
    }
    return 0;
}
