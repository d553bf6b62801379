/*
 * Judges a list of tables in a fixed order and, when no step finds a fault, passes the archive on
 * to be written. Checking and writing share judge(), so both give the same verdict on the same
 * entries. Each step leans on the ones before it: names are compared in Windows-1252 only after
 * the include check has accepted them, and the text of bilder.inc must exist before the archive's
 * limits can be counted.
 */
#include "bundle/bundle.h"

#include "bundle/windows_1252.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bundle {
namespace {

BundleFault fault_of(BundleProblem problem, std::size_t entry = 0)
{
    BundleFault fault;
    fault.problem = problem;
    fault.entry = entry;
    return fault;
}

// The archive's entries: the tables, then bilder.inc.
std::vector<ZipEntry> zip_entries(std::span<const Entry> entries, std::string_view includeList)
{
    std::vector<ZipEntry> list;
    for (const Entry& entry : entries) {
        list.push_back({entry.name, entry.table});
    }
    // Last, so that a fault at index entries.size() means bilder.inc; the message text looks its
    // name up by that rule.
    list.push_back({kIncludeName, includeList});
    return list;
}

// The fault of names the same to Windows; the names are Windows-1252 by now.
std::optional<BundleFault> name_taken(std::span<const Entry> entries)
{
    std::vector<std::string> names;
    for (const Entry& entry : entries) {
        names.push_back(to_windows_1252(entry.name).value_or(""));
    }
    names.emplace_back(kIncludeName);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Runs over all names, not just the later ones, because bilder.inc stands behind the
        // entries. Since k rises from 0, a pair is reported with its earlier entry first: for
        // a.inc, b.inc, A.inc the fault is entry 0, other 2.
        for (std::size_t other = 0; other < names.size(); ++other) {
            if (other != k && same_without_case(names[k], names[other])) {
                BundleFault fault = fault_of(BundleProblem::NameTaken, k);
                fault.other = other;
                return fault;
            }
        }
    }
    return std::nullopt;
}

// Judges the list; makes bilder.inc on the way, which the archive's limits count.
BundleFault judge(std::span<const Entry> entries, std::string& includeList)
{
    if (entries.empty()) {
        // Without this, an empty list would go on to an archive of bilder.inc alone.
        return fault_of(BundleProblem::NoEntries);
    }
    const IncludeFault include = check_include_list(entries);
    if (include.problem != IncludeProblem::None) {
        BundleFault fault = fault_of(BundleProblem::Name, include.entry);
        fault.include = include;
        return fault;
    }
    if (const std::optional<BundleFault> taken = name_taken(entries)) {
        return *taken;
    }
    std::vector<std::string> labels;
    for (const Entry& entry : entries) {
        labels.emplace_back(entry.label);
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        BundleFault fault = fault_of(BundleProblem::Label, k);
        fault.label = check_label(labels, k);
        if (fault.label.problem != LabelProblem::None) {
            return fault;
        }
    }
    std::ostringstream text;
    // The returned fault can be dropped: check_include_list has already passed these same entries.
    write_include_list(text, entries);
    includeList = std::move(text).str();
    const ZipFault zip = check_zip(zip_entries(entries, includeList));
    if (zip.problem != ZipProblem::None) {
        BundleFault fault = fault_of(BundleProblem::Zip, zip.entry);
        fault.zip = zip;
        return fault;
    }
    return {};
}

}  // namespace

BundleFault check_bundle(std::span<const Entry> entries)
{
    std::string includeList;
    return judge(entries, includeList);
}

BundleFault write_bundle(std::ostream& out, std::span<const Entry> entries)
{
    std::string includeList;
    const BundleFault fault = judge(entries, includeList);
    if (fault.problem == BundleProblem::None) {
        // Built from the string judge() filled, so the archive gets the very bytes whose size was
        // checked.
        write_zip(out, zip_entries(entries, includeList));
    }
    return fault;
}

}  // namespace bundle
