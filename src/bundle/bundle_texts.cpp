#include "bundle/bundle_texts.h"

namespace bundle {
namespace {

constexpr std::string_view kNoZip64 = ", mehr als eine ZIP-Datei ohne ZIP64 fasst.";

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// With a point between each three digits: 46464 gives "46.464".
std::string grouped(std::int64_t number)
{
    std::string digits = std::to_string(number);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > (number < 0 ? 1 : 0); at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ".");
    }
    return digits;
}

std::string zip_fault_text(const ZipFault& fault, std::string_view name)
{
    switch (fault.problem) {
    case ZipProblem::None:
        break;
    case ZipProblem::NameEmpty:
        return "Eine Tabelle hat keinen Namen.";
    case ZipProblem::NameNotUtf8:
        return "Der Name der " + std::to_string(fault.entry + 1) + ". Tabelle ist kein UTF-8.";
    case ZipProblem::NameWithFolder:
        return "Der Name " + std::string(name) + " nennt einen Ordner; bilder.zip hält nur Dateien.";
    case ZipProblem::NameTooLong:
        return "Der Name der " + std::to_string(fault.entry + 1) + ". Tabelle ist länger als " +
               grouped(kMaxZipName) + " Bytes.";
    case ZipProblem::TooManyEntries:
        return std::string(kBundleName) + " hielte mehr als " + grouped(kMaxZipEntries) + " Dateien" +
               std::string(kNoZip64);
    case ZipProblem::EntryTooLarge:
        return std::string(name) + " ist größer als 4 GiB" + std::string(kNoZip64);
    case ZipProblem::ArchiveTooLarge:
        return std::string(kBundleName) + " würde größer als 4 GiB" + std::string(kNoZip64);
    }
    return {};
}

}  // namespace

std::string label_fault_text(const LabelFault& fault, std::string_view otherTable)
{
    switch (fault.problem) {
    case LabelProblem::None:
        break;
    case LabelProblem::Empty:
        return "Das Label ist leer.";
    case LabelProblem::Character:
        return "Das Zeichen " + quoted(fault.name) +
               " ist in einem Label nicht erlaubt: nur A bis Z, a bis z, Ziffern und _.";
    case LabelProblem::DigitFirst:
        return "Ein Label darf nicht mit einer Ziffer beginnen.";
    case LabelProblem::Reserved:
        return "Der Name " + fault.name + " ist in " +
               (fault.reserved.definer == Definer::DeviceFile ? "m128def.inc" : "avra") + " schon vergeben (" +
               std::string(fault.reserved.spelling) + ").";
    case LabelProblem::Taken:
        return "Der Name " + fault.name + " gehört schon zur Tabelle " + std::string(otherTable) +
               (fault.otherName == fault.name
                    ? "."
                    : " (dort " + fault.otherName + "; avra unterscheidet nicht zwischen Groß- und Kleinbuchstaben).");
    }
    return {};
}

std::string flash_text(const Flash& flash)
{
    const std::string sum = "Alle Tabellen zusammen: " + grouped(flash.bytes) + " Bytes Flash.";
    switch (flash.reach) {
    case Reach::Lpm:
        break;
    case Reach::Elpm:
        return sum + " Mehr als 64 KB: lpm erreicht nur die ersten 64 KB, darüber liest das Programm mit elpm, "
                     "RAMPZ auf byte3() der Adresse.";
    case Reach::BeyondFlash:
        return sum + " Mehr als die 128 KB Flash eines ATmega128: avra bricht mit "
                     "\"Segment start above allowed high address\" ab.";
    }
    return sum;
}

std::string bundle_fault_text(const BundleFault& fault, std::span<const Entry> entries)
{
    const auto name_of = [entries](std::size_t entry) {
        return std::string(entry < entries.size() ? entries[entry].name : kIncludeName);
    };
    const std::string name = name_of(fault.entry);
    switch (fault.problem) {
    case BundleProblem::None:
        break;
    case BundleProblem::NoEntries:
        return "Keine Tabelle zum Herunterladen.";
    case BundleProblem::Name:
        if (fault.include.problem == IncludeProblem::NotWindows1252) {
            return "Der Name " + name + " enthält das Zeichen " + quoted(fault.include.character) + ", das " +
                   std::string(kIncludeName) + " in Windows-1252 nicht schreiben kann.";
        }
        return "Der Name " + name + " enthält \" oder ein Steuerzeichen, das in " + std::string(kIncludeName) +
               " nicht stehen kann.";
    case BundleProblem::NameTaken:
        if (fault.other == entries.size()) {
            return "Der Name " + name + " ist für " + std::string(kIncludeName) + " vergeben.";
        }
        return "Die Namen " + name + " und " + name_of(fault.other) +
               " sind für Windows derselbe: es unterscheidet nicht zwischen Groß- und Kleinbuchstaben.";
    case BundleProblem::Label:
        return name + ": " + label_fault_text(fault.label, name_of(fault.label.other));
    case BundleProblem::Zip:
        return zip_fault_text(fault.zip, name);
    }
    return {};
}

}  // namespace bundle
