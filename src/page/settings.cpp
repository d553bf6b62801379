/*
 * Builds the form's HTML and reads its answers from the same ids and option lists, so that the two
 * stay in step. controls() pairs each id with a default taken from a fresh Settings, and
 * element_of turns such a control into markup. On the way back, fields_of splits and decodes the
 * form's text and settings_of converts the fields, falling back on the defaults in controls() for
 * a missing one. settings_of takes the table's name as sent, so its faults have to be asked for
 * separately through name_fault. The only state kept between calls is the control list.
 */
#include "page/settings.h"

#include "stores/stores.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

namespace page {
namespace {

using conversion::Packing;
using framing::Scaling;
using framing::Turn;

// The form's fields, each the id of its control.
constexpr std::string_view kFit = "anpassen";
constexpr std::string_view kWidth = "breite";
constexpr std::string_view kHeight = "hoehe";
constexpr std::string_view kScaling = "skalierung";
constexpr std::string_view kTurn = "drehen";
constexpr std::string_view kMirror = "spiegeln";
constexpr std::string_view kPacking = "dithering";
constexpr std::string_view kBackground = "hintergrund";
constexpr std::string_view kName = "name";

// Each list's options in the order of the values they stand for.
constexpr std::array<Option, 5> kFitOptions = {{
    {"auto", "Automatisch"},
    {"original", "Originalgröße"},
    {"zuschneiden", "Zuschneiden"},
    {"einpassen", "Einpassen"},
    {"verzerren", "Verzerren"},
}};
constexpr std::array<Option, 2> kScalingOptions = {{{"flaechig", "Flächig"}, {"pixel", "Pixel"}}};
constexpr std::array<Option, 4> kTurnOptions = {{
    {"0", "0°"},
    {"90", "90° rechts"},
    {"180", "180°"},
    {"270", "270° rechts"},
}};
constexpr std::array<Option, 3> kPackingOptions = {{
    {"aus", "aus"},
    {"fehlerverteilung", "Fehlerverteilung"},
    {"geordnet", "Geordnet (8 × 8)"},
}};

// A side is at most this, so that products of sides never overflow.
constexpr double kMaxSide = 1 << 30;

// The enum's number is the index into the list, so each list must follow its enum's order and
// cover all its values: Fit::Cover is 2 and gives "zuschneiden". Reordering one without the other
// changes what a choice means.
template <typename Value>
std::string value_of(std::span<const Option> options, Value value)
{
    return std::string(options[static_cast<std::size_t>(value)].value);
}

// The value whose option the form sent, or `otherwise`.
template <typename Value>
Value chosen(std::span<const Option> options, const std::string& sent, Value otherwise)
{
    const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.value == sent; });
    // The inverse of value_of: the position found is the enum's number, so "einpassen" at position
    // 3 becomes Fit::Contain.
    return option == options.end() ? otherwise : static_cast<Value>(option - options.begin());
}

// Writes each channel as two lowercase digits, high half first, so the text has seven characters,
// the form colour_of accepts: 165 becomes "a5", and 5 becomes "05".
std::string colour_text(framing::Colour colour)
{
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text = "#";
    for (const std::uint8_t channel : {colour.red, colour.green, colour.blue}) {
        text += kDigits[channel >> 4U];
        text += kDigits[channel & 0xFU];
    }
    return text;
}

// "#rrggbb", as a colour input gives it; `otherwise` for anything else.
framing::Colour colour_of(const std::string& text, framing::Colour otherwise)
{
    // Once length, "#" and digits are checked, the strtoul below cannot fail or exceed 255, so its
    // result needs no check. "#ff8000" gives 255, 128 and 0.
    if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
        return otherwise;
    }
    const auto channel = [&](std::size_t at) {
        return static_cast<std::uint8_t>(std::strtoul(text.substr(at, 2).c_str(), nullptr, 16));
    };
    return {channel(1), channel(3), channel(5)};
}

// A side as JavaScript's Number reads the text of a number field, whole and at least 1; else 0.
// The C locale's strtod, in which the core runs, reads the same decimal and hexadecimal forms and
// rounds to the same double.
std::int64_t side_of(const std::string& text)
{
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The end must be the text's end, which refuses trailing characters as in "12px" and also a
    // null byte within the text. "1e2" passes as 100, while "2.5", "0", "inf" and "nan" give 0.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number) || number < 1 ||
        number != std::floor(number)) {
        return 0;
    }
    // The limit is applied while the number is still a double, since converting one beyond the
    // range of int64_t is undefined. Two sides at the limit multiply to 2^60, which still fits.
    return static_cast<std::int64_t>(std::min(number, kMaxSide));
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit, which decoded uses to
// recognise an escape.
int hex_digit(char c)
{
    const std::string_view digits = "0123456789abcdef";
    const auto at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// application/x-www-form-urlencoded: "+" for a space, "%XX" for a byte.
std::string decoded(std::string_view text)
{
    std::string bytes;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // A "%" without two hexadecimal digits after it stays as it is, so "100%" survives. "%C3"
        // gives 16 * 12 + 3 = 195, one byte; a character of several bytes is put together from
        // several escapes.
        if (text[k] == '+') {
            bytes += ' ';
        } else if (text[k] == '%' && k + 2 < text.size() && hex_digit(text[k + 1]) >= 0 && hex_digit(text[k + 2]) >= 0) {
            bytes += static_cast<char>(16 * hex_digit(text[k + 1]) + hex_digit(text[k + 2]));
            k += 2;
        } else {
            bytes += text[k];
        }
    }
    return bytes;
}

// "CON", "PRN", "AUX", "NUL", and "COM" or "LPT" with a digit or a superscript one, two or three,
// in any case: names Windows keeps for its devices.
bool is_device(std::string_view name)
{
    std::string lower(name);
    // Only A to Z are folded, independent of the locale, so the bytes of UTF-8 characters stay
    // unchanged for the superscript comparison below.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") {
        return true;
    }
    if (lower.size() < 4 || (lower.substr(0, 3) != "com" && lower.substr(0, 3) != "lpt")) {
        return false;
    }
    // What follows the three letters is compared as a whole: "com1" matches, "com10" does not. A
    // superscript digit takes two bytes in UTF-8, hence the comparison with strings and not with a
    // char.
    const std::string_view number = std::string_view(lower).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "¹" || number == "²" ||
           number == "³";
}

// The text as it may stand in an attribute or an element.
std::string html(std::string_view text)
{
    // Each character is replaced once in a single pass, so the "&" of an entity just written is
    // not escaped again. The double quote matters because element_of encloses its attribute values
    // in double quotes.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

const std::vector<Control>& controls()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The ids and options are views of constants that live as long.
    static const std::vector<Control> page = [] {
        const Settings defaults;
        return std::vector<Control>{
            {kFit, Input::List, kFitOptions, value_of(kFitOptions, defaults.fit)},
            {kWidth, Input::Number, {}, std::to_string(defaults.target.width)},
            {kHeight, Input::Number, {}, std::to_string(defaults.target.height)},
            {kScaling, Input::List, kScalingOptions, value_of(kScalingOptions, defaults.scaling)},
            {kTurn, Input::List, kTurnOptions, value_of(kTurnOptions, defaults.orientation.turn)},
            {kMirror, Input::Checkbox, {}, defaults.orientation.mirrored ? "true" : "false"},
            {kPacking, Input::List, kPackingOptions, value_of(kPackingOptions, defaults.packing)},
            {kBackground, Input::Colour, {}, colour_text(defaults.background)},
            {kName, Input::Text, {}, defaults.name},
        };
    }();
    return page;
}

std::string element_of(const Control& control)
{
    const std::string id = "id=\"" + html(control.id) + "\"";
    const std::string value = "value=\"" + html(control.value) + "\"";
    switch (control.input) {
    case Input::List: {
        std::string list = "<select " + id + ">";
        for (const Option& option : control.options) {
            // An option is preselected by comparing its value with the control's default, so a
            // default that is none of the options would leave none selected.
            list += "<option value=\"" + html(option.value) + "\"" + (option.value == control.value ? " selected" : "") +
                    ">" + html(option.name) + "</option>";
        }
        return list + "</select>";
    }
    case Input::Number:
        // These bounds guide the browser's field only; settings_of does not rely on them and
        // applies its own limits through side_of.
        return "<input type=\"number\" " + id + " " + value + " min=\"1\" max=\"" + std::to_string(stores::kMaxPixels) +
               "\" step=\"1\" inputmode=\"numeric\">";
    // The default shows as the checked attribute, not as a value. settings_of takes only the text
    // "true" as mirrored, so the form's text has to carry that for a ticked box.
    case Input::Checkbox:
        return "<input type=\"checkbox\" " + id + (control.value == "true" ? " checked" : "") + ">";
    case Input::Colour:
        return "<input type=\"color\" " + id + " " + value + ">";
    case Input::Text:
        return "<input type=\"text\" " + id + " " + value + " spellcheck=\"false\" autocomplete=\"off\">";
    }
    return {};
}

std::map<std::string, std::string, std::less<>> fields_of(std::string_view form)
{
    std::map<std::string, std::string, std::less<>> fields;
    while (!form.empty()) {
        const std::string_view field = form.substr(0, form.find('&'));
        // Removes the field and its "&"; the minimum covers the last field, which has none. From
        // "a=1&b=2" this takes 4 characters, then 3.
        form.remove_prefix(std::min(form.size(), field.size() + 1));
        // Splitting comes before decoding, so an escaped "&" or "=" stays part of its name or
        // value. Only the first "=" separates: "name=a=b" gives the value "a=b".
        const std::size_t equals = field.find('=');
        fields[decoded(field.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : decoded(field.substr(equals + 1));
    }
    return fields;
}

Settings settings_of(std::string_view form)
{
    const auto fields = fields_of(form);
    const auto field = [&](std::string_view id) {
        const auto found = fields.find(id);
        if (found != fields.end()) {
            return found->second;
        }
        // The result of the search is used without a check, so every id asked for here must stand
        // in controls(). A field sent empty is not missing: "breite=" yields an empty text and
        // thus a side of 0, not 176.
        return std::find_if(controls().begin(), controls().end(), [&](const Control& c) { return c.id == id; })->value;
    };
    Settings settings;
    settings.fit = chosen(kFitOptions, field(kFit), settings.fit);
    settings.target = {side_of(field(kWidth)), side_of(field(kHeight))};
    // One unusable side voids both, so a target is either complete or 0 x 0 and never half set.
    if (settings.target.width == 0 || settings.target.height == 0) {
        settings.target = {};
    }
    settings.scaling = chosen(kScalingOptions, field(kScaling), settings.scaling);
    settings.orientation = {chosen(kTurnOptions, field(kTurn), settings.orientation.turn), field(kMirror) == "true"};
    settings.packing = chosen(kPackingOptions, field(kPacking), settings.packing);
    settings.background = colour_of(field(kBackground), settings.background);
    settings.name = field(kName);
    return settings;
}

std::string name_fault(std::string_view name)
{
    // Characters are code points: every byte of the UTF-8 text but those that continue one.
    const auto length = static_cast<std::size_t>(
        std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
    // Faults are tested in a fixed order and only the first is told. This test also ensures that
    // name.back() further down has a character to read.
    if (length == 0) {
        return "Der Name der Tabelle ist leer.";
    }
    if (length > kMaxNameCharacters) {
        return "Der Name der Tabelle hat " + std::to_string(length) + " Zeichen, höchstens " +
               std::to_string(kMaxNameCharacters) + ".";
    }
    for (std::size_t k = 0; k < name.size(); ++k) {
        const auto byte = static_cast<unsigned char>(name[k]);
        // C0, DEL and C1, the last U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F.
        const bool c1 = byte == 0xC2U && k + 1 < name.size() && static_cast<unsigned char>(name[k + 1]) <= 0x9FU;
        if (byte < 0x20U || byte == 0x7FU || c1) {
            return "Der Name der Tabelle enthält ein Steuerzeichen.";
        }
    }
    // All of these are ASCII, which never occurs within a longer UTF-8 character, so the byte
    // found is a whole character and can be quoted in the message.
    const std::size_t forbidden = name.find_first_of("<>:\"/\\|?*");
    if (forbidden != std::string_view::npos) {
        return "Das Zeichen " + std::string(1, name[forbidden]) + " ist in Windows-Dateinamen verboten.";
    }
    if (name.back() == '.' || name.back() == ' ') {
        return "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden.";
    }
    // The name before its first dot, without the spaces at its end.
    std::string_view device = name.substr(0, name.find('.'));
    // "con .tar.gz" is cut to "con " and then to "con", and so refused. A name beginning with a
    // dot leaves nothing here, which is no device name.
    while (!device.empty() && device.back() == ' ') {
        device.remove_suffix(1);
    }
    if (is_device(device)) {
        return std::string(device) + " ist unter Windows ein Gerätename, kein Dateiname.";
    }
    return {};
}

}  // namespace page
