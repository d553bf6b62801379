#include "app/conversion.h"

#include "display/table_writer.h"

#include <span>

namespace app {

bitmap::ReadResult convert(std::istream& fin, std::ostream& fout, std::ostream& console,
                           Stores& stores)
{
    bitmap::Header header;
    const auto result = bitmap::read_bitmap(fin, console, stores.BMPdaten, header, stores.p);
    if (result == bitmap::ReadResult::TooShort || result == bitmap::ReadResult::TooLarge) {
        return result;
    }
    const auto pixels = static_cast<std::size_t>(header.pixels());
    display::pack(std::span<const int>(stores.p).first(3 * pixels),
                  std::span(stores.p16bit).first(2 * pixels));
    display::write_table(fout, stores.p16bit, header.xPixel, header.yPixel,
                         header.topDown ? display::RowOrder::TopDown : display::RowOrder::BottomUp);
    return result;
}

}  // namespace app
