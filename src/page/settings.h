// The web page's choices, defined once: each control of the page's form with its id, its options
// (each a value and the name the page shows) and its default, and its element, which the build
// writes into the page; the settings a filled-in form stands for; and the rules for the name of
// the table.
#pragma once

#include "conversion/conversion.h"
#include "framing/fit.h"

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace page {

// "Anpassen": how the picture meets the target.
enum class Fit {
    Auto,      // a bitmap bmp2s65 converts as bmp2s65 does, any other picture as Cover
    Original,  // the picture's own size after the turn
    Cover,
    Contain,
    Stretch,
};

// The display's size, the target unless another is typed.
inline constexpr framing::Size kDisplay = {176, 132};

struct Settings {
    Fit fit = Fit::Auto;
    framing::Size target = kDisplay;  // 0 x 0 where a side was typed as no whole number of at least 1
    framing::Scaling scaling = framing::Scaling::Area;
    framing::Orientation orientation;
    conversion::Packing packing = conversion::Packing::Plain;
    framing::Colour background;
    std::string name = "S65.h";  // of the table's download, UTF-8
};

struct Option {
    std::string_view value;  // what the form sends
    std::string_view name;   // what the page shows
};

enum class Input { List, Number, Checkbox, Colour, Text };

struct Control {
    std::string_view id;  // the element's id and the form field's name
    Input input = Input::Text;
    std::span<const Option> options;  // of a list, in the order of the values they stand for
    std::string value;                // the default, as the form holds it
};

// The page's controls in the order they stand, with the defaults of Settings.
const std::vector<Control>& controls();

// The control's element in the page's HTML: a select with its options, or an input.
std::string element_of(const Control& control);

// The settings of the page's form as URLSearchParams writes it ("anpassen=auto&breite=176&...").
// A field missing, or a list's value that is none of its options, takes the default; a side that
// is no whole number of at least 1 (as JavaScript's Number reads it) is 0, one above 2^30 is 2^30.
Settings settings_of(std::string_view form);

// The fields of a form as URLSearchParams writes it, decoded: "+" a space, "%XX" a byte; a field
// named twice keeps its last value.
std::map<std::string, std::string, std::less<>> fields_of(std::string_view form);

// The most characters (code points) a table's name may have, as bmp2s65 takes a typed name.
inline constexpr std::size_t kMaxNameCharacters = 39;

// Why a download may not take this name on every system, Windows' rules included (no control
// characters, none of < > : " / \ | ? *, no dot or space at the end, no device name such as CON or
// COM1, also before an extension), nor be empty or longer than 39 characters; empty when it may.
std::string name_fault(std::string_view name);

}  // namespace page
