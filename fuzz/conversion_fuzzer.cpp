// libFuzzer target: arbitrary bytes as the source file, through reader, packing and table writer
// on in-memory streams. Aborts when the table breaks its form or more pixels were taken than
// the stores hold.
#include "conversion/conversion.h"
#include "stores/stores.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

// Checks the table against the size its first line states.
void check_table(std::string_view table)
{
    constexpr std::string_view kSizeLine = "; Gr\xF6\xDF" "e (X*Y): ";
    require(table.starts_with(kSizeLine));
    const auto firstEnd = table.find("\r\n");
    require(firstEnd != std::string_view::npos);
    const std::string size(table.substr(kSizeLine.size(), firstEnd - kSizeLine.size()));
    const auto star = size.find('*');
    require(star != std::string::npos && size.find_first_not_of("0123456789*") == std::string::npos);
    const long long width = std::stoll(size.substr(0, star));
    const long long height = std::stoll(size.substr(star + 1));
    require(width * height <= stores::kMaxPixels);

    std::string_view rows = table.substr(firstEnd + 2);
    if (width * height == 0) {
        require(rows == ".db ");
        return;
    }
    require(rows.ends_with("  "));
    long long count = 0;
    for (;;) {
        const auto end = rows.find("\r\n");
        const std::string_view row = rows.substr(0, end);
        require(row.size() == static_cast<std::size_t>(4 + 12 * width));
        require(row.starts_with(".db ") && row.find_first_of("\r\n") == std::string_view::npos);
        ++count;
        if (end == std::string_view::npos) {
            break;
        }
        rows.remove_prefix(end + 2);
    }
    require(count == height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto stores = std::make_unique<stores::Stores>();
    std::istringstream fin(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream fout;
    if (conversion::convert(fin, fout, *stores).pixels_read()) {
        check_table(fout.str());
    } else {
        require(fout.str().empty());
    }
    return 0;
}
