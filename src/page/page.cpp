#include "page/page.h"

#include "bitmap/bitmap_decoder.h"
#include "conversion/conversion.h"
#include "format/file_end.h"
#include "framing/working_copy.h"
#include "messages/conversion_texts.h"
#include "messages/preview_texts.h"
#include "png/png_reader.h"
#include "stores/stores.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <new>
#include <sstream>
#include <string_view>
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

// Why bmp2s65 does not take a bitmap, in words.
std::string refusal_text(bitmap::Reading reading)
{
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
// what was done follows it. Without a copy's pixels, there was no memory for it.
Result fit_and_offer(const framing::WorkingCopy* source, const Settings& settings, Size frame,
                     framing::Fitting fitting, std::string status)
{
    const auto stores = new_stores();
    const auto p = std::span(stores->p).first(static_cast<std::size_t>(3 * pixels_of(frame)));
    const framing::Framing framing{frame, fitting, settings.scaling, settings.background};
    if (source == nullptr || !framing::fit(*source, settings.orientation, framing, p)) {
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

// What the settings make of a picture of `size` (before their turn), which `source` holds; `read`
// says how it was read.
Result make_from(const framing::WorkingCopy* source, Size size, const Settings& settings, const std::string& read)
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

// A typed target that "Automatisch" does not take for a bitmap bmp2s65 converts, and how to get it.
std::string target_not_taken(const Settings& settings)
{
    if (settings.target == kDisplay) {
        return "";
    }
    return "Die Zielgröße " + size_text(settings.target) +
           " gilt unter „Automatisch“ nicht für eine Bitmap, die bmp2s65 umwandelt: „Zuschneiden“, „Einpassen“ oder "
           "„Verzerren“ bringen sie auf diese Größe.\n";
}

Result make_from_bitmap(const File& file, const Settings& settings)
{
    const bool exact = settings.fit == Fit::Auto && settings.orientation.turn == framing::Turn::None &&
                       !settings.orientation.mirrored && settings.packing == conversion::Packing::Plain;
    if (exact) {
        Result result;
        result.status = file.name + ": wie bmp2s65\n" + file.said + "\n" + messages::closing_line(file.reading) + "\n" +
                        target_not_taken(settings);
        if (pixels_of(file.size) == 0) {
            result.table = file.converted;
            result.made = true;
            return result;
        }
        result.source = file.pixels;
        offer(result, file.converted, *new_stores());
        return result;
    }
    std::string read = file.name + ": 24-Bit-Bitmap, " + size_text(file.size) + " Pixel, wie von bmp2s65 gelesen\n";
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
    const framing::WorkingCopy copy = framing::WorkingCopy::of({file.size, file.pixels});
    return make_from(&copy, file.size, own, read);
}

// Why the core's decoder gave not every row, or refused the file: nothing where it did give them.
std::optional<std::string> reading_fault(const File& file, const Decoding& decoding)
{
    const std::string name = file.name + ": ";
    switch (decoding.outcome()) {
    case decoded::Outcome::Complete:
        return std::nullopt;
    case decoded::Outcome::CutShort:
        if (decoding.every_row_came()) {
            return std::nullopt;
        }
        return "!! " + name + "Datei zu kurz: das " + file.format +
               " endet, bevor alle Pixel da sind; keine Tabelle !!";
    case decoded::Outcome::Corrupt:
        return "!! " + name + "das " + file.format + " ist fehlerhaft und lässt sich nicht ganz lesen !!";
    case decoded::Outcome::Unsupported:
        return "!! " + name + "diese Art " + file.format +
               " liest die Seite nicht (etwa JPEG oder PNG in einer Bitmap, Huffman, RLE24, 64 Bit je Pixel) !!";
    case decoded::Outcome::TooLarge:
        return "!! " + name + "zu groß: höchstens " + std::to_string(decoded::kMaxWidth) + " Pixel breit und " +
               std::to_string(decoded::kMaxPixels) + " Pixel !!";
    case decoded::Outcome::OtherFormat:
        break;
    }
    return "!! " + name + "kein " + file.format + ", wie sein Anfang sagt !!";
}

// The first line of a Picture: its name, format and size, and why bmp2s65 does not take a bitmap.
std::string picture_line(const File& file, Size decoded)
{
    std::string line =
        file.name + ": " + file.format + (file.format.empty() ? "" : ", ") + size_text(decoded) + " Pixel";
    if (file.bitmapSignature) {
        line += "; bmp2s65 nimmt sie nicht (" + refusal_text(file.reading) + "), die Seite liest sie selbst";
    } else if (file.reader == Reader::Browser) {
        line += ", vom Browser gelesen";
    } else if (file.reader == Reader::Drawing) {
        line = file.name + ": SVG, vom Browser gezeichnet";
    }
    return line + "\n";
}

Result make_from_decoding(const File& file, const Decoding& decoding, const Settings& settings)
{
    if (file.bytes == 0) {
        return no_table("!! " + file.name + ": die Datei ist leer !!\n");
    }
    if (file.cutShort) {
        return no_table("!! " + file.name + ": Datei zu kurz: das " + file.format +
                        " endet vor seinem Ende, es fehlt ein Teil der Datei; keine Tabelle !!\n");
    }
    if (file.reader == Reader::Drawing && pixels_of(file.vector) == 0) {
        return no_table("!! " + file.name + ": ein SVG ohne Größe: weder width und height noch viewBox !!\n");
    }
    const Size decoded = decoding.decoded();
    if (pixels_of(decoded) == 0) {
        if (file.reader == Reader::Core) {
            return no_table(reading_fault(file, decoding).value_or("!! " + file.name + ": ohne Pixel !!") + "\n");
        }
        if (file.format.empty()) {
            return no_table("!! " + file.name + ": weder ein Bild, das der Browser lesen kann, noch eine Tabelle !!\n");
        }
        return no_table("!! " + file.name + ": der Browser kann dieses " + file.format + " nicht lesen !!\n");
    }
    if (const auto fault = reading_fault(file, decoding)) {
        return no_table(*fault + "\n");
    }
    std::string read = picture_line(file, decoded);
    if (decoding.outcome() == decoded::Outcome::CutShort) {
        read += "Datei zu kurz: nach dem letzten Pixel fehlt das Ende des " + file.format +
                ", die Pixel sind alle da\n";
    }
    return make_from(decoding.copy(), decoded, settings, read);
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
        result.nameFault = fault + " Nichts zum Herunterladen, bis der Name passt.";
    }
    result.offer.tableName = fault.empty() ? name : "";
    result.offer.table = result.made && fault.empty();
    result.offer.copy = result.made;
    result.offer.previewName = messages::preview_name(name);
    result.offer.preview = !result.preview.empty() && fault.empty();
    result.alarm = !result.made;
}


// The format a picture's first bytes name, as the page says it; empty for none recognised.
std::string format_name(format::Format format)
{
    constexpr std::array<const char*, 7> kNames = {"", "JPEG", "PNG", "GIF", "WebP", "AVIF", "HEIF"};
    return kNames[static_cast<std::size_t>(format)];
}

// How many pixels a length of an SVG's root element stands for: a number, in px or none, or in an
// absolute unit; nothing for a relative one (%, em, ex) or no number.
std::optional<double> svg_length(std::string_view text)
{
    const std::string number(text);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    const std::string_view unit = text.substr(static_cast<std::size_t>(end - number.c_str()));
    constexpr std::array<std::pair<std::string_view, double>, 7> kUnits = {{{"", 1.0},
                                                                             {"px", 1.0},
                                                                             {"pt", 96.0 / 72.0},
                                                                             {"pc", 16.0},
                                                                             {"in", 96.0},
                                                                             {"cm", 96.0 / 2.54},
                                                                             {"mm", 96.0 / 25.4}}};
    for (const auto& [name, pixels] : kUnits) {
        if (unit == name && value > 0 && std::isfinite(value)) {
            return value * pixels;
        }
    }
    return std::nullopt;
}

// The value of the attribute `name` in a start tag's text; nothing when the tag has none.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name)
{
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1])) != 0;
        std::size_t next = at + name.size();
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next])) != 0) {
            ++next;
        }
        if (!starts || next + 1 >= tag.size() || tag[next] != '=') {
            continue;
        }
        ++next;
        while (next < tag.size() && std::isspace(static_cast<unsigned char>(tag[next])) != 0) {
            ++next;
        }
        if (next == tag.size()) {
            return std::nullopt;
        }
        const char quote = tag[next];
        const std::size_t close = quote == '"' || quote == '\'' ? tag.find(quote, next + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view value = tag.substr(next + 1, close - next - 1);
        const auto first = value.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            return std::string_view();
        }
        return value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
    }
    return std::nullopt;
}

// The start tag of an SVG's root element, when the text is an SVG: the element `svg` before any
// other, after an XML declaration, comments and a document type; nothing for any other text.
std::optional<std::string_view> svg_root(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos || text[at] != '<') {
            return std::nullopt;
        }
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<?") || rest.starts_with("<!--") || rest.starts_with("<!")) {
            const std::string_view close = rest.starts_with("<!--") ? "-->" : ">";
            const std::size_t end = text.find(close, at + 2);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            at = end + close.size();
            continue;
        }
        const bool svg = rest.starts_with("<svg") && rest.size() > 4 &&
                         (std::isspace(static_cast<unsigned char>(rest[4])) != 0 || rest[4] == '>' || rest[4] == '/');
        const std::size_t end = rest.find('>');
        if (!svg || end == std::string_view::npos) {
            return std::nullopt;
        }
        return rest.substr(0, end);
    }
}

// An SVG's size from its root element: width and height, either one with the viewBox's
// proportions, or the viewBox's own; 0 x 0 for none.
Size svg_size(std::string_view root)
{
    const auto length = [root](std::string_view name) -> std::optional<double> {
        const auto value = attribute(root, name);
        return value ? svg_length(*value) : std::nullopt;
    };
    std::optional<double> width = length("width");
    std::optional<double> height = length("height");
    if (const auto box = attribute(root, "viewBox"); box && (!width || !height)) {
        std::string numbers(*box);
        std::replace(numbers.begin(), numbers.end(), ',', ' ');
        std::istringstream in(numbers);
        std::array<double, 4> values{};
        if (in >> values[0] >> values[1] >> values[2] >> values[3] && values[2] > 0 && values[3] > 0) {
            const double ratio = values[2] / values[3];
            if (width) {
                height = *width / ratio;
            } else if (height) {
                width = *height * ratio;
            } else {
                width = values[2];
                height = values[3];
            }
        }
    }
    if (!width || !height) {
        return {};
    }
    // Far beyond any canvas, so that the product of the sides stays whole.
    const auto side = [](double pixels) {
        return std::llround(std::clamp(pixels, 1.0, static_cast<double>(std::int64_t{1} << 24)));
    };
    return {side(*width), side(*height)};
}

// Finds who reads a Picture's pixels and what its first bytes and its end tell, reading `source`
// from the file's first byte.
void picture_of(File& file, std::streambuf& source)
{
    // An SVG's root element stands near its start.
    std::string start(std::size_t{1} << 16, '\0');
    start.resize(static_cast<std::size_t>(source.sgetn(start.data(), static_cast<std::streamsize>(start.size()))));
    file.bytes = static_cast<std::int64_t>(start.size());
    if (file.bitmapSignature) {
        file.reader = Reader::Core;
        file.format = "BMP";
        return;
    }
    if (const auto root = svg_root(start)) {
        file.reader = Reader::Drawing;
        file.format = "SVG";
        file.vector = svg_size(*root);
        return;
    }
    source.pubseekpos(0);
    const format::FileEnd end = format::find_end(source);
    file.format = format_name(end.format);
    if (end.format == format::Format::Png) {
        file.reader = Reader::Core;
        return;
    }
    file.cutShort = end.ending == format::Ending::CutShort;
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
            return file;
        }
    }
    source.clear();
    source.seekg(0);
    picture_of(file, *source.rdbuf());
    return file;
}

std::optional<Reader> reader_of(const File& file)
{
    if (file.kind != Kind::Picture || file.cutShort || file.bytes == 0) {
        return std::nullopt;
    }
    return file.reader;
}

Copy wanted_copy(const Settings& settings, Size decoded)
{
    if (decoded.width < 1 || decoded.height < 1) {
        return {};
    }
    if (settings.fit == Fit::Original) {
        const bool fits = pixels_of(framing::turned(decoded, settings.orientation.turn)) <= stores::kMaxPixels;
        return {decoded, fits ? 1 : 0};
    }
    if (target_fault(settings.target)) {
        return {decoded, 0};
    }
    return {decoded, framing::working_block(decoded, settings.target)};
}

Size drawn_size(const File& file, const Settings& settings)
{
    const Size own = file.vector;
    if (pixels_of(own) == 0) {
        return {};
    }
    if (settings.fit == Fit::Original) {
        return pixels_of(own) <= stores::kMaxPixels ? own : Size{};
    }
    if (target_fault(settings.target)) {
        return {};
    }
    const auto width = static_cast<double>(own.width);
    const auto height = static_cast<double>(own.height);
    const auto shorter =
        static_cast<double>(framing::kWorkingFactor * std::max(settings.target.width, settings.target.height));
    const double factor = std::min(shorter / std::min(width, height),
                                   std::sqrt(static_cast<double>(framing::kMaxWorkingPixels) / (width * height)));
    const auto side = [factor](double length) { return std::max<std::int64_t>(1, std::llround(length * factor)); };
    Size drawn = {side(width), side(height)};
    // Rounding, or a side kept at one pixel, may overshoot the bound: the longer side gives way.
    if (pixels_of(drawn) > framing::kMaxWorkingPixels) {
        (drawn.width >= drawn.height ? drawn.width : drawn.height) =
            framing::kMaxWorkingPixels / std::min(drawn.width, drawn.height);
    }
    return drawn;
}

bool Decoding::start(const Copy& copy)
{
    copy_ = copy;
    working_.reset();
    read_ = false;
    outcome_ = decoded::Outcome::Complete;
    everyRow_ = true;
    if (pixels_of(copy.decoded) == 0 || copy.block == 0) {
        return true;
    }
    working_.reset(new (std::nothrow) framing::WorkingCopy(copy.decoded, copy.block));
    if (working_ && !working_->has_pixels()) {
        working_.reset();
    }
    return working_ != nullptr;
}

void Decoding::add_rows(std::int64_t y, std::span<const std::uint8_t> rgba)
{
    if (!working_) {
        return;
    }
    const auto row = static_cast<std::size_t>(4 * copy_.decoded.width);
    for (std::size_t at = 0; at + row <= rgba.size(); at += row, ++y) {
        working_->add(y, 0, 1, rgba.subspan(at, row));
    }
    read_ = y >= copy_.decoded.height;
}

bool Decoding::read(decoded::Decoder& decoder, std::int64_t pixels)
{
    std::int64_t taken = 0;
    while (taken < pixels || taken == 0) {
        const std::optional<decoded::Row> row = decoder.next_row();
        if (!row) {
            read_ = true;
            outcome_ = decoder.outcome();
            everyRow_ = decoder.every_row_came();
            return false;
        }
        if (working_) {
            working_->add(*row);
        }
        taken += std::max<std::int64_t>(1, row->count());
    }
    return true;
}

bool Decoding::holds(const Copy& copy) const
{
    return read_ && copy == copy_;
}

std::unique_ptr<decoded::Decoder> decoder_of(const File& file, std::streambuf& source)
{
    if (file.bitmapSignature) {
        return bitmap::make_decoder(source);
    }
    return png::make_reader(source);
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
