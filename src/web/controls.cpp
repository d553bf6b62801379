// Writes the page's controls as the core defines them (page/settings.h), for the build to put into
// bmp2s65.html: a JSON object from each control's mark, "@BMP2S65_CONTROL:<id>@", to its element.
// Run by node at build time.
#include "page/settings.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

// The text as a JSON string; it holds no control characters.
std::string json(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main()
{
    std::string marks;
    for (const page::Control& control : page::controls()) {
        marks += (marks.empty() ? "{\n" : ",\n") + json("@BMP2S65_CONTROL:" + std::string(control.id) + "@") + ": " +
                 json(page::element_of(control));
    }
    std::cout << marks << "\n}\n";
    return 0;
}
