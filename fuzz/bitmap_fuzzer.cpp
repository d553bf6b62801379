// libFuzzer target: arbitrary bytes as a bitmap for the core's bitmap decoder, checked as every
// decoder is (decoder_checks.h).
#include "bitmap/bitmap_decoder.h"
#include "decoder_checks.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::stringbuf in(std::string(reinterpret_cast<const char*>(data), size));
    const auto decoder = bitmap::make_decoder(in);
    fuzzing::check_rows(*decoder);
    return 0;
}
