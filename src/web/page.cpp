// The web page's way into the core, compiled to WebAssembly: a file's bytes converted as bmp2s65
// converts them, or a picture the browser decoded fitted to the display and packed. Either keeps
// what the page shows: the table S65.h, the reports, the source and the display's picture and
// the preview as a bitmap. The page hands its bytes over in the buffer that page_buffer gives
// and reads the results through the functions that follow it.
#include "app/conversion.h"
#include "bitmap/bitmap_reader.h"
#include "bitmap/bitmap_writer.h"
#include "display/dither.h"
#include "display/rgb565.h"
#include "display/table_reader.h"
#include "display/table_writer.h"
#include "picture/fit.h"
#include "stores/stores.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr picture::Size kDisplay = {176, 132};
constexpr std::array<std::string_view, 3> kFittingNames = {"Zuschneiden", "Einpassen", "Verzerren"};

struct Page {
    stores::Stores stores;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferSize = 0;
    std::string table;    // the bytes of S65.h, empty while there is no table
    std::string report;   // the lines the page shows, as the console would show them
    std::string preview;  // the display's picture as a 24-bit bitmap
    std::int32_t width = 0;  // of the two pictures; 0 x 0 when the table has no pixels
    std::int32_t height = 0;
    std::vector<std::uint8_t> source;   // red, green, blue, alpha, top row first
    std::vector<std::uint8_t> display;  // the same, as the display shows the table
};

Page& page()
{
    static const auto page = std::make_unique<Page>();
    return *page;
}

// A canvas's pixels from blue, green and red entries in the order of a file's rows; an entry past
// the end of the file (-1) shows as 0. Nothing for a picture without pixels.
std::vector<std::uint8_t> rgba_of(std::span<const int> p, std::int64_t width, std::int64_t height,
                                  display::RowOrder order)
{
    std::vector<std::uint8_t> rgba;
    if (width * height == 0) {
        return rgba;
    }
    rgba.reserve(static_cast<std::size_t>(4 * width * height));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t stored = order == display::RowOrder::BottomUp ? height - 1 - y : y;
        for (std::int64_t x = 0; x < width; ++x) {
            const auto pixel = p.subspan(static_cast<std::size_t>(3 * (stored * width + x)), 3);
            for (const int entry : {pixel[2], pixel[1], pixel[0]}) {
                rgba.push_back(static_cast<std::uint8_t>(entry < 0 ? 0 : entry));
            }
            rgba.push_back(255);
        }
    }
    return rgba;
}

// Keeps the table and, read back from its text as s65vorschau reads a table, the display's
// picture and the preview bitmap. The source picture must be kept before: this overwrites the
// stores.
void offer(std::string table, std::int64_t width, std::int64_t height)
{
    Page& state = page();
    state.table = std::move(table);
    state.width = 0;
    state.height = 0;
    state.display.clear();
    state.preview.clear();
    if (width * height == 0) {
        return;
    }
    // At most 38720 pixels, each side at most 65535.
    state.width = static_cast<std::int32_t>(width);
    state.height = static_cast<std::int32_t>(height);
    std::istringstream text(state.table);
    display::read_table(text, state.stores.p16bit);
    const auto pixels = static_cast<std::size_t>(width * height);
    const auto p = std::span(state.stores.p).first(3 * pixels);
    display::widen(std::span<const std::int16_t>(state.stores.p16bit).first(2 * pixels), p);
    state.display = rgba_of(p, width, height, display::RowOrder::BottomUp);
    std::ostringstream bitmap;
    bitmap::write_bitmap(bitmap, width, height, p);
    state.preview = bitmap.str();
}

void offer_nothing(std::string report)
{
    Page& state = page();
    state.report = std::move(report);
    state.table.clear();
    state.preview.clear();
    state.source.clear();
    state.display.clear();
    state.width = 0;
    state.height = 0;
}

}  // namespace

extern "C" {

// A buffer of `size` bytes for the page to fill, in place of the last one; null when there is
// no memory for it.
std::uint8_t* page_buffer(std::size_t size)
{
    Page& state = page();
    state.buffer.reset();
    state.buffer.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    state.bufferSize = state.buffer ? size : 0;
    return state.buffer.get();
}

// Converts the file in the buffer as bmp2s65 does. Returns 1 when it gives a table (also with
// pixels missing), 0 when bmp2s65 refuses the file; the report holds what bmp2s65 says either way.
int page_convert()
{
    Page& state = page();
    std::istringstream fin(std::string(reinterpret_cast<const char*>(state.buffer.get()), state.bufferSize));
    std::ostringstream fout;
    std::ostringstream console;
    const app::Reading reading = app::convert(fin, fout, console, state.stores);
    std::string report = console.str() + "\n" + app::closing_line(reading) + "\n";
    if (reading != app::Reading::Complete && reading != app::Reading::PixelsMissing) {
        offer_nothing(std::move(report));
        return 0;
    }
    state.report = std::move(report);
    const bitmap::Header header = bitmap::header_fields(state.stores.BMPdaten);
    state.source = rgba_of(state.stores.p, header.xPixel, header.yPixel,
                           header.topDown ? display::RowOrder::TopDown : display::RowOrder::BottomUp);
    offer(fout.str(), header.xPixel, header.yPixel);
    return 1;
}

// Fits the picture in the buffer (width x height pixels of red, green, blue and alpha) to the
// display by fitting 0 "Zuschneiden", 1 "Einpassen" or 2 "Verzerren" on the background
// 0xRRGGBB, and packs it, with error diffusion when `dithered` is not 0. Returns 1 when it gives
// a table, 0 when the buffer does not hold such a picture.
int page_fit(std::int32_t width, std::int32_t height, std::int32_t fitting, std::uint32_t background,
             std::int32_t dithered)
{
    Page& state = page();
    if (fitting < 0 || static_cast<std::size_t>(fitting) >= kFittingNames.size()) {
        offer_nothing("");
        return 0;
    }
    const picture::RgbaPicture source{{width, height}, std::span(state.buffer.get(), state.bufferSize)};
    const picture::Colour behind{static_cast<std::uint8_t>(background >> 16),
                                 static_cast<std::uint8_t>(background >> 8),
                                 static_cast<std::uint8_t>(background)};
    const auto pixels = static_cast<std::size_t>(kDisplay.width * kDisplay.height);
    const auto p = std::span(state.stores.p).first(3 * pixels);
    if (!picture::fit(source, {}, {kDisplay, static_cast<picture::Fitting>(fitting), picture::Scaling::Area, behind}, p)) {
        offer_nothing("");
        return 0;
    }
    const auto p16bit = std::span(state.stores.p16bit).first(2 * pixels);
    if (dithered != 0) {
        display::dither(p, kDisplay.width, display::RowOrder::TopDown, display::Dither::ErrorDiffusion, p16bit);
    } else {
        display::pack(p, p16bit);
    }
    std::ostringstream table;
    display::write_table(table, p16bit, kDisplay.width, kDisplay.height, display::RowOrder::TopDown);

    std::ostringstream report;
    report << "Bild: " << width << " x " << height << " Pixel, "
           << kFittingNames[static_cast<std::size_t>(fitting)] << " auf " << kDisplay.width << " x "
           << kDisplay.height << "\nDithering: " << (dithered != 0 ? "Fehlerverteilung" : "aus") << "\n";
    state.report = report.str();
    state.source = rgba_of(p, kDisplay.width, kDisplay.height, display::RowOrder::TopDown);
    offer(table.str(), kDisplay.width, kDisplay.height);
    return 1;
}

const char* page_table() { return page().table.data(); }
std::size_t page_table_size() { return page().table.size(); }
const char* page_report() { return page().report.data(); }
std::size_t page_report_size() { return page().report.size(); }
const char* page_preview() { return page().preview.data(); }
std::size_t page_preview_size() { return page().preview.size(); }
// The pictures' size; both are empty when the table has no pixels.
std::int32_t page_width() { return page().width; }
std::int32_t page_height() { return page().height; }
const std::uint8_t* page_source() { return page().source.data(); }
const std::uint8_t* page_display() { return page().display.data(); }

}  // extern "C"
