// libFuzzer target: arbitrary bytes as a PNG file for the core's PNG reader, checked as every
// decoder is (decoder_checks.h), and against the end check, which walks the same chunks: a PNG
// the reader takes whole ends whole, and one it finds cut short past the signature is cut short.
#include "decoder_checks.h"
#include "format/file_end.h"
#include "png/png_reader.h"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::stringbuf in(bytes);
    const auto reader = png::make_reader(in);
    const std::optional<decoded::Outcome> outcome = fuzzing::check_rows(*reader);
    std::stringbuf again(bytes);
    const format::FileEnd end = format::find_end(again);
    if (outcome == decoded::Outcome::Complete) {
        fuzzing::require(end.format == format::Format::Png && end.ending == format::Ending::Whole);
    }
    if (outcome == decoded::Outcome::CutShort && size >= 8) {
        fuzzing::require(end.format == format::Format::Png && end.ending == format::Ending::CutShort);
    }
    return 0;
}
