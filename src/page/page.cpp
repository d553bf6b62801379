#include "page/page.h"

#include "conversion/conversion.h"
#include "framing/working_copy.h"
#include "messages/conversion_texts.h"
#include "messages/preview_texts.h"
#include "stores/stores.h"

#include <array>
#include <istream>
#include <new>
#include <sstream>
#include <utility>

namespace page {
namespace {

using framing::Size;

// The stores of one call, left unset as a run's are (make_unique_for_overwrite, which the web
// build's library lacks).
std::unique_ptr<stores::Stores> new_stores()
{
    return std::unique_ptr<stores::Stores>(new stores::Stores);
}

std::int64_t pixels_of(Size size)
{
    return size.width * size.height;
}

// A canvas's pixels from the blue, green and red entries of the picture; an entry past the end
// of the file (-1) shows as 0. Nothing for a picture without pixels.
std::vector<std::uint8_t> rgba_of(const stores::Picture& picture, std::span<const int> p)
{
    const auto [width, height, order] = picture;
    std::vector<std::uint8_t> rgba;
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

std::string size_text(Size size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Reads a table as s65vorschau reads it and, when it is taken, shows what s65vorschau makes of it:
// the display's picture and its bitmap.
display::TableRead show_table(Result& result, std::istream& table, stores::Stores& stores)
{
    std::ostringstream bitmap;
    const display::TableRead read = conversion::preview(table, bitmap, stores);
    if (!read.fault) {
        // At most 38720 pixels.
        result.size = {read.picture.xPixel, read.picture.yPixel};
        result.display = rgba_of(read.picture, stores.p);
        result.preview = std::move(bitmap).str();
        result.made = true;
    }
    return read;
}

// Offers the table with what s65vorschau shows of it: read back from the very bytes on offer.
void offer(Result& result, std::string table, stores::Stores& stores)
{
    std::istringstream text(table);
    show_table(result, text, stores);
    result.table = std::move(table);
}

// The file read as s65vorschau reads a table; nothing when it does not begin with a size line.
std::optional<Result> read_as_table(std::istream& source, const std::string& name)
{
    Result result;
    const display::TableRead read = show_table(result, source, *new_stores());
    if (read.fault && read.fault->expected == display::Expected::SizeLine) {
        return std::nullopt;
    }
    result.status = "Tabelle " + name + ", gelesen wie von s65vorschau:\n";
    result.offer.previewName = messages::preview_name(name);
    if (read.fault) {
        result.status += messages::table_refusal(name, *read.fault) + "\n";
    } else {
        result.status += messages::preview_written(result.offer.previewName, read.picture) +
                         "\nDie Einstellungen zum Bild gelten nicht für eine Tabelle.\n";
    }
    return result;
}

Result no_table(std::string status)
{
    Result result;
    result.status = std::move(status);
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
std::string too_many(const char* what, Size size)
{
    return std::string("!! ") + what + " " + size_text(size) + " hat " + std::to_string(pixels_of(size)) +
           " Pixel: höchstens " + std::to_string(stores::kMaxPixels) + " !!";
}

// Why there is no target for the settings; nothing when there is one.
std::optional<std::string> target_fault(Size target)
{
    if (target.width < 1 || target.height < 1) {
        return "!! Breite und Höhe: ganze Zahlen ab 1 !!";
    }
    if (pixels_of(target) > stores::kMaxPixels) {
        return too_many("Zielgröße", target);
    }
    return std::nullopt;
}

// The fitting of a choice that fits to the target, and its name.
std::pair<framing::Fitting, const char*> fitting_of(Fit fit)
{
    switch (fit) {
    case Fit::Contain:
        return {framing::Fitting::Contain, "Einpassen"};
    case Fit::Stretch:
        return {framing::Fitting::Stretch, "Verzerren"};
    case Fit::Auto:
    case Fit::Original:
    case Fit::Cover:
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

std::string packing_text(conversion::Packing packing)
{
    constexpr std::array<const char*, 3> kNames = {"aus", "Fehlerverteilung", "geordnet (8 x 8 Bayer)"};
    return std::string("Dithering: ") + kNames[static_cast<std::size_t>(packing)] + "\n";
}

// Fits the picture to the frame, packs it and offers its table; `status` says what was read, and
// what was done follows it. Without a picture, there was no memory for it.
Result fit_and_offer(const std::optional<framing::RgbaPicture>& source, const Settings& settings, Size frame,
                     framing::Fitting fitting, std::string status)
{
    const auto stores = new_stores();
    const auto p = std::span(stores->p).first(static_cast<std::size_t>(3 * pixels_of(frame)));
    const framing::Framing framing{frame, fitting, settings.scaling, settings.background};
    if (!source || !framing::fit(*source, settings.orientation, framing, p)) {
        return no_table(status + "!! Zu wenig Speicher für dieses Bild !!\n");
    }
    // The fitted picture stands top row first, as the table does.
    const stores::Picture fitted{frame.width, frame.height, stores::RowOrder::TopDown};
    Result result;
    result.status = status + orientation_text(settings.orientation) + packing_text(settings.packing);
    result.source = rgba_of(fitted, p);
    std::ostringstream table;
    conversion::pack_table(table, fitted, *stores, settings.packing);
    offer(result, std::move(table).str(), *stores);
    return result;
}

// What the settings make of a picture of `size` (before their turn), which `source` holds at that
// size or as a working copy; `read` says how it was read.
Result make_from(const std::optional<framing::RgbaPicture>& source, Size size, const Settings& settings,
                 const std::string& read)
{
    const Size turned = framing::turned(size, settings.orientation.turn);
    if (settings.fit == Fit::Original) {
        if (pixels_of(turned) > stores::kMaxPixels) {
            return no_table(read + too_many("Originalgröße", turned) + "\n");
        }
        return fit_and_offer(source, settings, turned, framing::Fitting::Stretch,
                             read + "Originalgröße " + size_text(turned) + "\n");
    }
    if (const auto fault = target_fault(settings.target)) {
        return no_table(read + *fault + "\n");
    }
    const auto [fitting, name] = fitting_of(settings.fit);
    const std::string done = std::string(settings.fit == Fit::Auto ? "Automatisch: " : "") + name + " auf " +
                             size_text(settings.target) + ", " + scaling_text(settings.scaling) + "\n";
    return fit_and_offer(source, settings, settings.target, fitting, read + done);
}

Result make_from_bitmap(const File& file, const Settings& settings)
{
    const bool exact = settings.fit == Fit::Auto && settings.orientation.turn == framing::Turn::None &&
                       !settings.orientation.mirrored && settings.packing == conversion::Packing::Plain;
    if (exact) {
        Result result;
        result.status = file.name + ": wie bmp2s65\n" + file.said + "\n" + messages::closing_line(file.reading) + "\n";
        if (pixels_of(file.size) == 0) {
            result.table = file.converted;
            result.made = true;
            return result;
        }
        result.source = file.pixels;
        offer(result, file.converted, *new_stores());
        return result;
    }
    std::string read = file.name + ": 24-Bit-Bitmap, ihre Pixel wie von bmp2s65 gelesen\n" + file.said;
    if (file.reading == bitmap::Reading::PixelsMissing) {
        read += messages::closing_line(file.reading) + "\n";
    }
    if (pixels_of(file.size) == 0) {
        return no_table(read + "!! Ein Bild ohne Pixel lässt sich nur wie von bmp2s65 umwandeln !!\n");
    }
    Settings own = settings;
    if (settings.fit == Fit::Auto) {
        read += "Automatisch: Originalgröße, da gedreht, gespiegelt oder gedithert; Zielgröße und Skalierung "
                "gelten hier nicht\n";
        own.fit = Fit::Original;
    }
    return make_from(framing::RgbaPicture{file.size, file.pixels}, file.size, own, read);
}

Result make_from_decoding(const File& file, const Decoding& decoding, const Settings& settings)
{
    std::string said;
    if (file.bitmapSignature) {
        said = file.said + (file.said.empty() ? "" : "\n") + messages::closing_line(file.reading) + "\n";
    }
    const Size decoded = decoding.decoded();
    if (pixels_of(decoded) == 0) {
        return no_table(said + "!! Der Browser kann dieses Bild nicht lesen !!\n");
    }
    const std::optional<framing::RgbaPicture> held = decoding.copy();
    std::string read = file.name + ": bmp2s65 nimmt diese Datei nicht (" +
                       refusal_text(file.reading, file.bitmapSignature) + "); der Browser hat sie gelesen, " +
                       size_text(decoded) + " Pixel";
    if (held && held->size != decoded) {
        read += ", und auf " + size_text(held->size) + " verkleinert";
    }
    read += ".\n";
    return make_from(held, decoded, settings, read);
}

// What may be downloaded and copied, and under which names: a name that a download may not take
// holds back both downloads, and says so first.
void decide_offer(Result& result, const File& file, const std::string& name)
{
    if (file.kind == Kind::Table) {
        result.offer.preview = !result.preview.empty();
        result.alarm = !result.made;
        return;
    }
    const std::string fault = name_fault(name);
    if (!fault.empty()) {
        result.status = fault + " Nichts zum Herunterladen, bis der Name passt.\n" + result.status;
    }
    result.offer.tableName = fault.empty() ? name : "";
    result.offer.table = result.made && fault.empty();
    result.offer.copy = result.made;
    result.offer.previewName = messages::preview_name(name);
    result.offer.preview = !result.preview.empty() && fault.empty();
    result.alarm = !result.made || !fault.empty();
}

}  // namespace

File read_file(std::istream& source, std::string name)
{
    File file;
    file.name = std::move(name);
    const auto stores = new_stores();
    std::ostringstream table;
    const bitmap::BitmapRead read = conversion::convert(source, table, *stores);
    file.reading = read.reading;
    file.said = messages::report(read);
    file.bitmapSignature = bitmap::is_bitmap(stores->BMPdaten);
    if (read.pixels_read()) {
        file.kind = Kind::Bitmap;
        file.converted = std::move(table).str();
        const stores::Picture& found = read.header.picture;
        file.size = {found.xPixel, found.yPixel};
        file.pixels = rgba_of(found, stores->p);
        return file;
    }
    if (!file.bitmapSignature) {
        source.clear();
        source.seekg(0);
        if (auto shown = read_as_table(source, file.name)) {
            file.kind = Kind::Table;
            file.table = std::move(*shown);
        }
    }
    return file;
}

Copy wanted_copy(const Settings& settings, Size decoded)
{
    if (decoded.width < 1 || decoded.height < 1) {
        return {};
    }
    if (settings.fit == Fit::Original) {
        const bool fits = pixels_of(framing::turned(decoded, settings.orientation.turn)) <= stores::kMaxPixels;
        return fits ? Copy{decoded} : Copy{};
    }
    if (target_fault(settings.target)) {
        return {};
    }
    const Size size = framing::working_size(decoded, settings.target, settings.orientation.turn);
    // The decoding itself is the same picture whatever the scaling.
    return {size, size == decoded ? framing::Scaling::Area : settings.scaling};
}

std::span<std::uint8_t> Decoding::hold(Size decoded, const Copy& copy)
{
    decoded_ = decoded;
    copy_ = copy;
    pixels_.reset();
    const std::int64_t pixels = pixels_of(copy.size);
    if (pixels > 0) {
        pixels_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(4 * pixels)]);
    }
    return pixels_ ? std::span(pixels_.get(), static_cast<std::size_t>(4 * pixels)) : std::span<std::uint8_t>();
}

bool Decoding::holds(Size decoded, const Copy& copy) const
{
    return decoded == decoded_ && copy == copy_;
}

std::optional<framing::RgbaPicture> Decoding::copy() const
{
    if (!pixels_) {
        return std::nullopt;
    }
    return framing::RgbaPicture{copy_.size, std::span(pixels_.get(), static_cast<std::size_t>(4 * pixels_of(copy_.size)))};
}

Result make(const File& file, const Decoding& decoding, const Settings& settings)
{
    Result result;
    switch (file.kind) {
    case Kind::Table:
        result = file.table;
        break;
    case Kind::Bitmap:
        result = make_from_bitmap(file, settings);
        break;
    case Kind::Picture:
        result = make_from_decoding(file, decoding, settings);
        break;
    }
    decide_offer(result, file, settings.name);
    return result;
}

}  // namespace page
