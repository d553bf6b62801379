/*
 * Turns the fault and flash values into German sentences. bundle_fault_text is the entry point for
 * a refused download: it resolves the fault's entry index to a name, then words the fault itself
 * or hands it to the label or ZIP text. Faults carry indices and views instead of copies, so the
 * list passed in must be the one that was judged, with its names still alive.
 */
#include "bundle/bundle_texts.h"

#include <cstdint>
#include <initializer_list>

namespace bundle {
namespace {

// The tail of a sentence: it brings its own comma and full stop, so nothing may follow it.
constexpr std::string_view kNoZip64 = ", mehr als eine ZIP-Datei ohne ZIP64 fasst.";
constexpr std::string_view kCase = "avra unterscheidet nicht zwischen Groß- und Kleinbuchstaben";

// The parts may view temporaries, such as the string from ordinal(): those live until the calling
// expression ends, and by then their bytes are copied into the result.
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// With a point between each three digits: 46464 gives "46.464".
std::string grouped(std::uint64_t number)
{
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A point goes before a digit when the digits left, this one included, are a multiple of
        // three. For 46464 that is k = 2, with three left; k > 0 keeps 123 from becoming ".123".
        if (k > 0 && (digits.size() - k) % 3 == 0) {
            text += '.';
        }
        text += digits[k];
    }
    return text;
}

// Entries count from 0, the reader from 1: entry 0 gives "1.".
std::string ordinal(std::size_t entry)
{
    return std::to_string(entry + 1) + ".";
}

// Names that are empty, not UTF-8 or too long are not quoted; the last two are told by their
// position in the list. A fault of None gives an empty text.
std::string zip_fault_text(const ZipFault& fault, std::string_view name)
{
    switch (fault.problem) {
    case ZipProblem::None:
        break;
    case ZipProblem::NameEmpty:
        return "Eine Tabelle hat keinen Namen.";
    case ZipProblem::NameNotUtf8:
        return joined({"Der Name der ", ordinal(fault.entry), " Tabelle ist kein UTF-8."});
    case ZipProblem::NameWithFolder:
        return joined({"Der Name ", name, " nennt einen Ordner; ", kBundleName, " hält nur Dateien."});
    case ZipProblem::NameTooLong:
        return joined({"Der Name der ", ordinal(fault.entry), " Tabelle ist länger als ", grouped(kMaxZipName),
                       " Bytes."});
    case ZipProblem::TooManyEntries:
        return joined({kBundleName, " hielte mehr als ", grouped(kMaxZipEntries), " Dateien", kNoZip64});
    case ZipProblem::EntryTooLarge:
        return joined({name, " ist größer als 4 GiB", kNoZip64});
    case ZipProblem::ArchiveTooLarge:
        return joined({kBundleName, " würde größer als 4 GiB", kNoZip64});
    }
    return {};
}

}  // namespace

// otherTable is used for Taken alone, so callers may pass anything for the other problems.
std::string label_fault_text(const LabelFault& fault, std::string_view otherTable)
{
    switch (fault.problem) {
    case LabelProblem::None:
        break;
    case LabelProblem::Empty:
        return "Das Label ist leer.";
    case LabelProblem::Character:
        return joined({"Das Zeichen \"", fault.name,
                       "\" ist in einem Label nicht erlaubt: nur A bis Z, a bis z, Ziffern und _."});
    case LabelProblem::DigitFirst:
        return "Ein Label darf nicht mit einer Ziffer beginnen.";
    case LabelProblem::Reserved:
        return joined({"Der Name ", fault.name, " ist in ",
                       fault.reserved.definer == Definer::DeviceFile ? "m128def.inc" : "avra", " schon vergeben (",
                       fault.reserved.spelling, ")."});
    case LabelProblem::Taken:
        // Same spelling needs no explanation. When the two differ only in case, such as Bild and
        // BILD, the other spelling is shown with the reason they clash.
        if (fault.otherName == fault.name) {
            return joined({"Der Name ", fault.name, " gehört schon zur Tabelle ", otherTable, "."});
        }
        return joined({"Der Name ", fault.name, " gehört schon zur Tabelle ", otherTable, " (dort ", fault.otherName,
                       "; ", kCase, ")."});
    }
    return {};
}

std::string flash_text(const Flash& flash)
{
    // The sum opens the text for every reach; the cases below only add what a larger size means.
    const std::string sum =
        joined({"Alle Tabellen zusammen: ", grouped(static_cast<std::uint64_t>(flash.bytes)), " Bytes Flash."});
    switch (flash.reach) {
    case Reach::Lpm:
        break;
    case Reach::Elpm:
        return joined({sum, " Mehr als 64 KB: lpm erreicht nur die ersten 64 KB, darüber liest das Programm mit "
                            "elpm, RAMPZ auf byte3() der Adresse."});
    case Reach::BeyondFlash:
        return joined({sum, " Mehr als die 128 KB Flash eines ATmega128: avra bricht mit "
                            "\"Segment start above allowed high address\" ab."});
    }
    return sum;
}

std::string bundle_fault_text(const BundleFault& fault, std::span<const Entry> entries)
{
    const auto name_of = [entries](std::size_t entry) {
        // An index past the entries stands for bilder.inc. This also keeps the lookup below in
        // range for NoEntries, where entry is 0 and the list is empty.
        return entry < entries.size() ? entries[entry].name : kIncludeName;
    };
    const std::string_view name = name_of(fault.entry);
    switch (fault.problem) {
    case BundleProblem::None:
        break;
    case BundleProblem::NoEntries:
        return "Keine Tabelle zum Herunterladen.";
    case BundleProblem::Name:
        // The character is a view into the entry's name and is set for this problem only; the
        // sentence after it covers NotInLine, which has none to show.
        if (fault.include.problem == IncludeProblem::NotWindows1252) {
            return joined({"Der Name ", name, " enthält das Zeichen \"", fault.include.character, "\", das ",
                           kIncludeName, " in Windows-1252 nicht schreiben kann."});
        }
        return joined({"Der Name ", name, " enthält \" oder ein Steuerzeichen, das in ", kIncludeName,
                       " nicht stehen kann."});
    case BundleProblem::NameTaken:
        // Tested before name_of(fault.other), so that a clash with bilder.inc is told as a
        // reserved name and not as two entries of one name.
        if (fault.other == entries.size()) {
            return joined({"Der Name ", name, " ist für ", kIncludeName, " vergeben."});
        }
        return joined({"Die Namen ", name, " und ", name_of(fault.other),
                       " sind für Windows derselbe: es unterscheidet nicht zwischen Groß- und Kleinbuchstaben."});
    case BundleProblem::Label:
        return joined({name, ": ", label_fault_text(fault.label, name_of(fault.label.other))});
    case BundleProblem::Zip:
        return zip_fault_text(fault.zip, name);
    }
    return {};
}

}  // namespace bundle
