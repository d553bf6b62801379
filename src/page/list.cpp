/*
 * Turns the page's form into a list of pictures, settles a table name and label for each and packs
 * the finished tables into one download. list_of leaves the tables' bytes empty, so the caller has
 * to attach them before bundle_of, which skips an entry without them. bundle_of calls naming_of
 * itself, so the download and the page get the same names from the same list. Names, labels and
 * namings are tied to the entries by index alone and must keep the list's order and length.
 */
#include "page/list.h"

#include "bundle/bundle.h"
#include "bundle/bundle_texts.h"
#include "bundle/flash.h"
#include "bundle/labels.h"
#include "bundle/windows_1252.h"
#include "page/settings.h"

#include <algorithm>
#include <set>
#include <ostream>

namespace page {
namespace {

constexpr std::string_view kNoStem = "bild";
constexpr std::string_view kDevicePrefix = "bild_";
constexpr std::string_view kExtension = ".h";

// A character a table's name may hold and bilder.inc can write: no control character, none that
// Windows forbids in a file name, one of Windows-1252.
bool holds(char32_t character)
{
    const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
    // The bound comes before the cast, which would cut U+203A, a character of Windows-1252, to
    // 0x3A and take it for a colon.
    const bool forbidden = character < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(character)) !=
                                                   std::string_view::npos;
    return !control && !forbidden && bundle::windows_1252_byte(character).has_value();
}

// The picture's name without its extension, each character a name may not hold as "_".
std::string stem_of(std::string_view file)
{
    const std::size_t dot = file.rfind('.');
    // A dot at the very start begins no extension: ".png" stays whole, while "a.b.png" gives
    // "a.b".
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
    std::string kept;
    for (std::size_t at = 0; at < stem.size();) {
        const std::size_t from = at;
        // The loop has no step of its own: next_character has to move `at` on, also where it finds
        // no valid character.
        const std::optional<char32_t> character = bundle::next_character(stem, at);
        kept += character && holds(*character) ? stem.substr(from, at - from) : "_";
    }
    return kept;
}

// The stem cut to at most `characters` characters, and then without dots or spaces at its end.
std::string cut(std::string stem, std::size_t characters)
{
    // `end` is a byte offset that moves by whole characters, so the cut never splits a UTF-8
    // sequence.
    std::size_t end = 0;
    for (std::size_t count = 0; end < stem.size() && count < characters; ++count) {
        bundle::next_character(stem, end);
    }
    stem.resize(end);
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) {
        stem.pop_back();
    }
    return stem;
}

// The name of number `number` (1 for the first, which takes no number) for a stem.
std::string numbered(const std::string& stem, int number)
{
    std::string suffix;
    if (number > 1) {
        suffix = '_' + std::to_string(number);
    }
    // The suffix and extension are ASCII, so their bytes count as characters. Number 12 takes
    // three for "_12" and two for ".h", which leaves the stem five fewer than the limit.
    std::string kept = cut(stem, kMaxNameCharacters - suffix.size() - kExtension.size());
    if (kept.empty()) {
        // A stem of nothing but dots and spaces is empty after the cut.
        kept = kNoStem;
    }
    return kept + suffix + std::string(kExtension);
}

// A name as Windows compares it: case folded, in Windows-1252 where the name is.
std::string folded(std::string_view name)
{
    // The result serves for comparison alone. A typed name that Windows-1252 cannot hold is folded
    // as its UTF-8 bytes.
    std::string fold = bundle::to_windows_1252(name).value_or(std::string(name));
    std::transform(fold.begin(), fold.end(), fold.begin(), bundle::fold_case);
    return fold;
}

std::vector<std::string> names_of(std::span<const ListEntry> list)
{
    if (list.size() == 1) {
        return {list[0].name.value_or(Settings{}.name)};
    }
    // Typed names are reserved before any is derived, so a derived name gives way even to one
    // typed further down. With "start.png", "START.jpg" and a typed "start_2.h", the first gets
    // "start.h" and the second "START_3.h".
    std::set<std::string> taken = {folded(bundle::kIncludeName)};
    for (const ListEntry& entry : list) {
        if (entry.name) {
            taken.insert(folded(*entry.name));
        }
    }
    std::vector<std::string> names;
    for (const ListEntry& entry : list) {
        if (entry.name) {
            names.push_back(*entry.name);
            continue;
        }
        std::string stem = stem_of(entry.file);
        // Judged with its extension and after the cut, as the name would be used. The prefix goes
        // before the uncut stem, so numbered still keeps the length within the limit.
        if (!name_fault(numbered(stem, 1)).empty()) {
            stem = std::string(kDevicePrefix) + stem;  // a device's name, such as CON
        }
        std::string name = numbered(stem, 1);
        // Ends because each number gives a new suffix and `taken` is finite; the stem is cut
        // afresh for each, since a longer suffix leaves it less room.
        for (int number = 2; taken.contains(folded(name)); ++number) {
            name = numbered(stem, number);
        }
        taken.insert(folded(name));
        names.push_back(std::move(name));
    }
    return names;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

}  // namespace

std::vector<ListEntry> list_of(std::string_view form)
{
    const auto fields = fields_of(form);
    const auto field = [&fields](std::string_view id, std::size_t k) -> std::optional<std::string> {
        const auto found = fields.find(std::string(id) + std::to_string(k));
        // A field present with an empty value still counts as typed; a missing one is nullopt.
        return found == fields.end() ? std::nullopt : std::optional(found->second);
    };
    const auto side = [&field](std::string_view id, std::size_t k) {
        const std::string text = field(id, k).value_or("0");
        // Anything but digits, or more than nine of them, counts as 0, so stoll cannot overflow.
        // The "0" in front lets an empty field read as 0 instead of throwing.
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) && text.size() <= 9
                   ? std::stoll("0" + text)
                   : 0;
    };
    std::vector<ListEntry> list;
    // The first missing number ends the list: with "datei0" and "datei2" just the first is taken.
    for (std::size_t k = 0; const std::optional<std::string> file = field("datei", k); ++k) {
        list.push_back({*file, field("name", k), field("label", k), {side("breite", k), side("hoehe", k)}, {}});
    }
    return list;
}

std::vector<Naming> naming_of(std::span<const ListEntry> list)
{
    const std::vector<std::string> names = names_of(list);
    std::vector<bundle::LabelRequest> requests;
    for (std::size_t k = 0; k < list.size(); ++k) {
        requests.push_back({names[k], list[k].label});
    }
    // Needs the final names, as a label that was not typed is made from its table's name.
    const std::vector<std::string> labels = bundle::labels_for(requests);
    std::vector<Naming> naming;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const bundle::LabelFault fault = bundle::check_label(labels, k);
        // `other` is the index of a second entry involved in the fault; out of range, there is
        // none to name.
        naming.push_back({names[k], name_fault(names[k]), labels[k],
                          bundle::label_fault_text(fault, fault.other < names.size() ? names[fault.other] : "")});
    }
    return naming;
}

Bundle bundle_of(std::span<const ListEntry> list, std::ostream& zip)
{
    // Named over the whole list, before entries are left out: a picture without a table still
    // holds its name, so the others keep theirs once it gets one.
    const std::vector<Naming> naming = naming_of(list);
    std::vector<bundle::Entry> entries;
    std::vector<bundle::TableSize> sizes;
    std::vector<std::string> leftOut;
    std::string nameFault;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].table.empty()) {
            leftOut.push_back(list[k].file);
            continue;
        }
        // The first bad name is kept, and just among entries with a table; one left out cannot
        // hold back the download.
        if (nameFault.empty() && !naming[k].nameFault.empty()) {
            nameFault = list[k].file + ": " + naming[k].nameFault;
        }
        entries.push_back({naming[k].name, naming[k].label, {list[k].size.width, list[k].size.height}, list[k].table});
        sizes.push_back(entries.back().size);
    }
    Bundle made;
    if (!entries.empty()) {
        const bundle::Flash flash = bundle::flash_of(sizes);
        made.flash = bundle::flash_text(flash);
        made.beyondFlash = flash.reach == bundle::Reach::BeyondFlash;
    }
    // Set before the outcome is known, so the left-out pictures are told after a success too.
    if (!leftOut.empty()) {
        made.said = "Ohne Tabelle, nicht in " + std::string(bundle::kBundleName) + ": " + joined(leftOut) + "\n";
    }
    std::string refusal = nameFault;
    // A bad name skips write_bundle altogether, so nothing reaches the stream.
    if (refusal.empty()) {
        const bundle::BundleFault fault = bundle::write_bundle(zip, entries);
        if (fault.problem == bundle::BundleProblem::None) {
            made.written = true;
            return made;
        }
        refusal = bundle::bundle_fault_text(fault, entries);
    }
    made.said += "!! Kein " + std::string(bundle::kBundleName) + ": " + refusal + " !!\n";
    made.alarm = true;
    return made;
}

}  // namespace page
