// The web page's way into the core, compiled to WebAssembly and run in the page's worker. It reads
// a file as bmp2s65 reads a bitmap and as s65vorschau reads a table, pulling the bytes it reads
// from the worker block by block. Any other picture the worker decodes in the browser, brings down
// to the size page_wanted_size names and hands over in the buffer that page_buffer gives.
// page_make then makes the table for the page's settings and keeps what the page shows beside it:
// the report, the source and the display's picture, and the preview as a bitmap.
#include "conversion/conversion.h"
#include "messages/conversion_texts.h"
#include "bitmap/bitmap_writer.h"
#include "blocks/blocks.h"
#include "display/dither.h"
#include "display/rgb565.h"
#include "display/table_reader.h"
#include "display/table_writer.h"
#include "messages/preview_texts.h"
#include "framing/fit.h"
#include "framing/working_copy.h"
#include "stores/stores.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Copies up to `size` bytes of the worker's file, from `offset` on, to `into`; returns how many.
EM_JS(int, page_pull, (std::uint8_t* into, int size, double offset), { return Module.pull(into, size, offset); });

namespace {

// The numbers the worker passes for the page's choices, in the order of its lists.
enum class Kind { Picture, Bitmap, Table };  // what page_read found
enum class Choice { Auto, Original, Cover, Contain, Stretch };  // `anpassen`
enum class Dithering { Off, ErrorDiffusion, Ordered };  // `dithering`

// The value the worker's number stands for; the first one for a number out of range.
template <typename Enum>
Enum one_of(std::int32_t number, Enum last)
{
    return number >= 0 && number <= static_cast<std::int32_t>(last) ? static_cast<Enum>(number) : Enum{};
}

struct Settings {
    Choice choice = Choice::Auto;
    framing::Size target;
    framing::Scaling scaling = framing::Scaling::Area;
    framing::Orientation orientation;
    Dithering dithering = Dithering::Off;
    framing::Colour background;
};

// What the page shows after page_make.
struct Result {
    bool offered = false;  // a table is on offer, or for a table that was read its picture
    std::string table;     // the bytes of S65.h
    std::string report;    // the lines of `meldung`
    std::string preview;   // the display's picture as s65vorschau writes it
    std::int32_t width = 0;  // of the two pictures; 0 x 0 when there are none
    std::int32_t height = 0;
    std::vector<std::uint8_t> source;   // red, green, blue, alpha, top row first; empty for a table
    std::vector<std::uint8_t> display;  // the same, as the display shows the table
};

struct Page {
    stores::Stores stores;
    std::string text;  // the name the worker writes for page_read and page_preview_name
    std::string answer;
    std::string name;  // of the file read last
    Kind kind = Kind::Picture;

    // A bitmap bmp2s65 converts: its reading, its reports, its table and its pixels.
    bitmap::Reading reading = bitmap::Reading::Complete;
    std::string said;
    std::string converted;
    framing::Size size;
    std::vector<std::uint8_t> pixels;

    // Any other picture: why bmp2s65 does not take it, and the browser's decoding.
    bool bitmapSignature = false;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t bufferSize = 0;
    framing::Size held;     // what the buffer holds: the decoding itself, a working copy, or nothing
    framing::Size decoded;  // the decoding's size; 0 x 0 when the browser could not read the file

    std::array<std::int32_t, 2> wanted{};
    Result result;
};

Page& page()
{
    static const auto page = std::make_unique<Page>();
    return *page;
}

// The worker's file from its start, in blocks: only the block being read lies in the core's memory.
class PulledFile : public std::streambuf {
public:
    PulledFile() : block_(blocks::kBlockSize) {}

protected:
    int_type underflow() override
    {
        const int got = page_pull(reinterpret_cast<std::uint8_t*>(block_.data()), static_cast<int>(block_.size()),
                                  static_cast<double>(offset_));
        if (got <= 0) {
            return traits_type::eof();
        }
        offset_ += got;
        setg(block_.data(), block_.data(), block_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<char> block_;
    std::int64_t offset_ = 0;
};

// A canvas's pixels from the blue, green and red entries of the picture; an entry past the end
// of the file (-1) shows as 0. Nothing for a picture without pixels.
std::vector<std::uint8_t> rgba_of(const stores::Picture& picture, std::span<const int> p)
{
    const auto [width, height, order] = picture;
    std::vector<std::uint8_t> rgba;
    if (picture.pixels() == 0) {
        return rgba;
    }
    rgba.reserve(static_cast<std::size_t>(4 * picture.pixels()));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t stored = order == stores::RowOrder::BottomUp ? height - 1 - y : y;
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

std::string size_text(framing::Size size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The display's picture and the preview bitmap of the table whose words the display store holds,
// as s65vorschau widens them. Overwrites the pixel store.
void show_words(Result& result, const stores::Picture& table)
{
    Page& state = page();
    const auto pixels = static_cast<std::size_t>(table.pixels());
    const auto p = std::span(state.stores.p).first(3 * pixels);
    display::widen(std::span<const std::int16_t>(state.stores.p16bit).first(2 * pixels), p);
    // At most 38720 pixels, each side at most 38720.
    result.width = static_cast<std::int32_t>(table.xPixel);
    result.height = static_cast<std::int32_t>(table.yPixel);
    result.display = rgba_of(table, p);
    std::ostringstream bitmap;
    bitmap::write_bitmap(bitmap, table, p);
    result.preview = bitmap.str();
}

// Offers the table of a picture with pixels, with what s65vorschau shows of it: read back from the
// very text on offer, as s65vorschau reads it.
void offer(Result& result, std::string table)
{
    std::istringstream text(table);
    const display::TableRead read = display::read_table(text, page().stores.p16bit);
    show_words(result, read.picture);
    result.table = std::move(table);
    result.offered = true;
}

// Reads the file as s65vorschau reads a table; nothing when it does not begin with a size line.
std::optional<Result> read_as_table(const std::string& name)
{
    PulledFile file;
    std::istream in(&file);
    const display::TableRead read = display::read_table(in, page().stores.p16bit);
    if (read.fault && read.fault->expected == display::Expected::SizeLine) {
        return std::nullopt;
    }
    Result result;
    result.report = "Tabelle " + name + ", gelesen wie von s65vorschau:\n";
    if (read.fault) {
        result.report += messages::table_refusal(name, *read.fault) + "\n";
        return result;
    }
    show_words(result, read.picture);
    result.offered = true;
    result.report += messages::preview_written(messages::preview_name(name), read.picture) +
                     "\nDie Einstellungen zum Bild gelten nicht für eine Tabelle.\n";
    return result;
}

Result no_table(std::string report)
{
    Result result;
    result.report = std::move(report);
    return result;
}

// Why bmp2s65 does not take a picture, in words.
std::string refusal_text(bitmap::Reading reading, bool bitmapSignature)
{
    if (!bitmapSignature) {
        return "keine BMP-Datei";
    }
    switch (reading) {
    case bitmap::Reading::HeaderTooShort:
        return "kein vollständiger Bitmap-Kopf";
    case bitmap::Reading::TooLarge:
        return "mehr als " + std::to_string(stores::kMaxPixels) + " Pixel";
    default:
        return "keine unkomprimierte 24-Bit-Bitmap";
    }
}

// The message for a size of more pixels than the stores hold, `what` naming it.
std::string too_many(const char* what, framing::Size size)
{
    return std::string("!! ") + what + " " + size_text(size) + " hat " + std::to_string(size.width * size.height) +
           " Pixel: höchstens " + std::to_string(stores::kMaxPixels) + " !!";
}

// The target for the settings, or the message why there is none.
std::optional<std::string> target_fault(framing::Size target)
{
    if (target.width < 1 || target.height < 1) {
        return "!! Breite und Höhe: ganze Zahlen ab 1 !!";
    }
    if (target.width * target.height > stores::kMaxPixels) {
        return too_many("Zielgröße", target);
    }
    return std::nullopt;
}

// The fitting of a choice that fits to the target, and its name.
std::pair<framing::Fitting, const char*> fitting_of(Choice choice)
{
    switch (choice) {
    case Choice::Contain:
        return {framing::Fitting::Contain, "Einpassen"};
    case Choice::Stretch:
        return {framing::Fitting::Stretch, "Verzerren"};
    case Choice::Auto:
    case Choice::Original:
    case Choice::Cover:
        break;
    }
    return {framing::Fitting::Cover, "Zuschneiden"};
}

std::string scaling_text(framing::Scaling scaling)
{
    return scaling == framing::Scaling::Area ? "flächig" : "pixelweise (je Pixel das nächste)";
}

std::string orientation_text(framing::Orientation orientation)
{
    constexpr std::array<const char*, 4> kDegrees = {"0", "90", "180", "270"};
    std::string text;
    if (orientation.turn != framing::Turn::None) {
        text = std::string("Gedreht um ") + kDegrees[static_cast<std::size_t>(orientation.turn)] +
               "° im Uhrzeigersinn";
    }
    if (orientation.mirrored) {
        text += text.empty() ? "Gespiegelt" : ", dann gespiegelt";
    }
    return text.empty() ? text : text + "\n";
}

std::string dithering_text(Dithering dithering)
{
    constexpr std::array<const char*, 3> kNames = {"aus", "Fehlerverteilung", "geordnet (8 x 8 Bayer)"};
    return std::string("Dithering: ") + kNames[static_cast<std::size_t>(dithering)] + "\n";
}

// Fits the picture to the frame, packs or dithers it and offers its table; `report` says what was
// read, and what was done follows it. Without a picture, there was no memory for it.
Result fit_and_offer(const std::optional<framing::RgbaPicture>& source, const Settings& settings,
                     framing::Size frame, framing::Fitting fitting, std::string report)
{
    Page& state = page();
    const auto pixels = static_cast<std::size_t>(frame.width * frame.height);
    const auto p = std::span(state.stores.p).first(3 * pixels);
    const framing::Framing framing{frame, fitting, settings.scaling, settings.background};
    if (!source || !framing::fit(*source, settings.orientation, framing, p)) {
        return no_table(report + "!! Zu wenig Speicher für dieses Bild !!\n");
    }
    const auto p16bit = std::span(state.stores.p16bit).first(2 * pixels);
    // The fitted picture stands top row first, as the table does.
    const stores::Picture fitted{frame.width, frame.height, stores::RowOrder::TopDown};
    switch (settings.dithering) {
    case Dithering::Off:
        display::pack(p, p16bit);
        break;
    case Dithering::ErrorDiffusion:
        display::dither(fitted, p, p16bit, display::Dither::ErrorDiffusion);
        break;
    case Dithering::Ordered:
        display::dither(fitted, p, p16bit, display::Dither::Ordered);
        break;
    }
    Result result;
    result.report = report + orientation_text(settings.orientation) + dithering_text(settings.dithering);
    result.source = rgba_of(fitted, p);
    std::ostringstream table;
    display::write_table(table, fitted, p16bit);
    offer(result, table.str());
    return result;
}

// What the settings make of a picture of `size` (before their turn), which `source` holds at that
// size or as a working copy; `read` says how it was read.
Result make_from(const std::optional<framing::RgbaPicture>& source, framing::Size size, const Settings& settings,
                 std::string read)
{
    const framing::Size turned = framing::turned(size, settings.orientation.turn);
    if (settings.choice == Choice::Original) {
        if (turned.width * turned.height > stores::kMaxPixels) {
            return no_table(read + too_many("Originalgröße", turned) + "\n");
        }
        return fit_and_offer(source, settings, turned, framing::Fitting::Stretch,
                             read + "Originalgröße " + size_text(turned) + "\n");
    }
    if (const auto fault = target_fault(settings.target)) {
        return no_table(read + *fault + "\n");
    }
    const auto [fitting, name] = fitting_of(settings.choice);
    const std::string done = std::string(settings.choice == Choice::Auto ? "Automatisch: " : "") + name + " auf " +
                             size_text(settings.target) + ", " + scaling_text(settings.scaling) + "\n";
    return fit_and_offer(source, settings, settings.target, fitting, read + done);
}

Result make_from_bitmap(const Settings& settings)
{
    Page& state = page();
    const bool exact = settings.choice == Choice::Auto && settings.orientation.turn == framing::Turn::None &&
                       !settings.orientation.mirrored && settings.dithering == Dithering::Off;
    if (exact) {
        Result result;
        result.report = state.name + ": wie bmp2s65\n" + state.said + "\n" + messages::closing_line(state.reading) + "\n";
        if (state.size.width * state.size.height == 0) {
            result.table = state.converted;
            result.offered = true;
            return result;
        }
        result.source = state.pixels;
        offer(result, state.converted);
        return result;
    }
    std::string read = state.name + ": 24-Bit-Bitmap, ihre Pixel wie von bmp2s65 gelesen\n" + state.said;
    if (state.reading == bitmap::Reading::PixelsMissing) {
        read += messages::closing_line(state.reading) + "\n";
    }
    if (state.size.width * state.size.height == 0) {
        return no_table(read + "!! Ein Bild ohne Pixel lässt sich nur wie von bmp2s65 umwandeln !!\n");
    }
    Settings own = settings;
    if (settings.choice == Choice::Auto) {
        read += "Automatisch: Originalgröße, da gedreht, gespiegelt oder gedithert; Zielgröße und Skalierung "
                "gelten hier nicht\n";
        own.choice = Choice::Original;
    }
    return make_from(framing::RgbaPicture{state.size, state.pixels}, state.size, own, read);
}

Result make_from_browser(const Settings& settings)
{
    Page& state = page();
    std::string said;
    if (state.bitmapSignature) {
        said = state.said + (state.said.empty() ? "" : "\n") + messages::closing_line(state.reading) + "\n";
    }
    if (state.decoded.width == 0) {
        return no_table(said + "!! Der Browser kann dieses Bild nicht lesen !!\n");
    }
    std::string read = state.name + ": bmp2s65 nimmt diese Datei nicht (" +
                       refusal_text(state.reading, state.bitmapSignature) + "); der Browser hat sie gelesen, " +
                       size_text(state.decoded) + " Pixel";
    const bool workingCopy = state.held.width != state.decoded.width || state.held.height != state.decoded.height;
    if (workingCopy && state.held.width > 0) {
        read += ", und auf " + size_text(state.held) + " verkleinert";
    }
    read += ".\n";
    std::optional<framing::RgbaPicture> held;
    if (state.held.width > 0) {
        held = framing::RgbaPicture{state.held, std::span(state.buffer.get(), state.bufferSize)};
    }
    return make_from(held, state.decoded, settings, read);
}

}  // namespace

// The functions the worker calls, each exported by its EMSCRIPTEN_KEEPALIVE.
extern "C" {

// A buffer of `size` bytes for a name, UTF-8, in place of the last one.
EMSCRIPTEN_KEEPALIVE char* page_text(std::size_t size)
{
    Page& state = page();
    state.text.assign(size, '\0');
    return state.text.data();
}

// Reads the file that the worker pulls from, named in the text buffer: as bmp2s65 converts a
// bitmap (Kind::Bitmap), as s65vorschau reads a table, good or faulty (Kind::Table), or else as a
// picture the browser is to decode (Kind::Picture).
EMSCRIPTEN_KEEPALIVE int page_read()
{
    Page& state = page();
    state.name = state.text;
    state.held = {};
    state.decoded = {};
    state.buffer.reset();
    state.bufferSize = 0;
    std::ostringstream fout;
    const bitmap::BitmapRead read = [&] {
        PulledFile file;
        std::istream fin(&file);
        return conversion::convert(fin, fout, state.stores);
    }();
    state.reading = read.reading;
    state.said = messages::report(read);
    state.bitmapSignature = bitmap::is_bitmap(state.stores.BMPdaten);
    if (read.pixels_read()) {
        state.kind = Kind::Bitmap;
        state.converted = fout.str();
        const stores::Picture& found = read.header.picture;
        state.size = {found.xPixel, found.yPixel};
        state.pixels = rgba_of(found, state.stores.p);
        return static_cast<int>(state.kind);
    }
    if (!state.bitmapSignature) {
        if (auto table = read_as_table(state.name)) {
            state.kind = Kind::Table;
            state.result = std::move(*table);
            return static_cast<int>(state.kind);
        }
    }
    state.kind = Kind::Picture;
    return static_cast<int>(state.kind);
}

// The size the core wants the browser's decoding of `width` x `height` pixels in for the choice
// (Choice), the target and the turn (0 to 3 quarters): the decoding itself, a working copy, or
// 0 x 0 when it cannot use any. Returns the width and the height.
EMSCRIPTEN_KEEPALIVE const std::int32_t* page_wanted_size(std::int32_t choice, std::int32_t targetWidth, std::int32_t targetHeight,
                                     std::int32_t turn, std::int32_t width, std::int32_t height)
{
    Page& state = page();
    const framing::Size decoded = {width, height};
    const framing::Size target = {targetWidth, targetHeight};
    const auto quarters = static_cast<framing::Turn>(turn & 3);
    framing::Size wanted;
    if (width > 0 && height > 0) {
        if (one_of(choice, Choice::Stretch) == Choice::Original) {
            const framing::Size turned = framing::turned(decoded, quarters);
            wanted = turned.width * turned.height > stores::kMaxPixels ? framing::Size{} : decoded;
        } else if (!target_fault(target)) {
            wanted = framing::working_size(decoded, target, quarters);
        }
    }
    // A working copy is never larger than the decoding: each side fits.
    state.wanted = {static_cast<std::int32_t>(wanted.width), static_cast<std::int32_t>(wanted.height)};
    return state.wanted.data();
}

// A buffer of `size` bytes for the browser's picture, in place of the last one; null when there is
// no memory for it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* page_buffer(std::size_t size)
{
    Page& state = page();
    state.buffer.reset();
    state.held = {};
    state.buffer.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    state.bufferSize = state.buffer ? size : 0;
    return state.buffer.get();
}

// What the buffer holds: `width` x `height` pixels of red, green, blue and alpha, brought down
// from the browser's decoding of `decodedWidth` x `decodedHeight` pixels; 0 x 0 when it holds
// none, and a decoding of 0 x 0 when the browser could not read the file.
EMSCRIPTEN_KEEPALIVE void page_hold(std::int32_t width, std::int32_t height, std::int32_t decodedWidth, std::int32_t decodedHeight)
{
    Page& state = page();
    const bool fits = static_cast<std::uint64_t>(4 * std::int64_t{width} * height) == state.bufferSize;
    state.held = fits ? framing::Size{width, height} : framing::Size{};
    state.decoded = {decodedWidth, decodedHeight};
}

// Makes the table of the file read last for the page's settings: the choice (Choice), the target,
// scaling 0 by area or 1 to the nearest pixel, the turn in quarters clockwise, mirrored when not 0,
// the dithering (Dithering) and the background 0xRRGGBB. A table keeps what page_read found.
// Returns 1 when a table is on offer, or for a table that was read its picture.
EMSCRIPTEN_KEEPALIVE int page_make(std::int32_t choice, std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t scaling,
              std::int32_t turn, std::int32_t mirrored, std::int32_t dithering, std::uint32_t background)
{
    Page& state = page();
    const Settings settings{
        one_of(choice, Choice::Stretch),
        {targetWidth, targetHeight},
        scaling == 0 ? framing::Scaling::Area : framing::Scaling::Nearest,
        {static_cast<framing::Turn>(turn & 3), mirrored != 0},
        one_of(dithering, Dithering::Ordered),
        {static_cast<std::uint8_t>(background >> 16), static_cast<std::uint8_t>(background >> 8),
         static_cast<std::uint8_t>(background)},
    };
    switch (state.kind) {
    case Kind::Table:
        break;
    case Kind::Bitmap:
        state.result = make_from_bitmap(settings);
        break;
    case Kind::Picture:
        state.result = make_from_browser(settings);
        break;
    }
    return state.result.offered ? 1 : 0;
}

// The name s65vorschau gives the picture of a table named in the text buffer.
EMSCRIPTEN_KEEPALIVE const char* page_preview_name()
{
    Page& state = page();
    state.answer = messages::preview_name(state.text);
    return state.answer.data();
}
EMSCRIPTEN_KEEPALIVE std::size_t page_answer_size() { return page().answer.size(); }

EMSCRIPTEN_KEEPALIVE const char* page_table() { return page().result.table.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t page_table_size() { return page().result.table.size(); }
EMSCRIPTEN_KEEPALIVE const char* page_report() { return page().result.report.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t page_report_size() { return page().result.report.size(); }
EMSCRIPTEN_KEEPALIVE const char* page_preview() { return page().result.preview.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t page_preview_size() { return page().result.preview.size(); }
// The pictures' size; both are empty when the table has no pixels or none is on offer, and the
// source alone is empty for a table.
EMSCRIPTEN_KEEPALIVE std::int32_t page_width() { return page().result.width; }
EMSCRIPTEN_KEEPALIVE std::int32_t page_height() { return page().result.height; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_source() { return page().result.source.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t page_source_size() { return page().result.source.size(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_display() { return page().result.display.data(); }

}  // extern "C"
