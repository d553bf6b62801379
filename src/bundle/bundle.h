// The download of a list's tables, bilder.zip: each entry's table under its name, in the list's
// order, and then bilder.inc, which includes them all. The list is judged whole first: where
// anything in it would not assemble or unpack, nothing is written.
#pragma once

#include "bundle/flash.h"
#include "bundle/include_list.h"
#include "bundle/labels.h"
#include "bundle/zip_writer.h"

#include <iosfwd>
#include <span>
#include <string_view>

namespace bundle {

inline constexpr std::string_view kBundleName = "bilder.zip";

enum class BundleProblem {
    None,
    NoEntries,
    Name,       // bilder.inc cannot hold the name: `include`
    NameTaken,  // the name is another entry's, or bilder.inc, to Windows, which folds case
    Label,      // `label`
    Zip,        // `zip`
};

struct BundleFault {
    BundleProblem problem = BundleProblem::None;
    std::size_t entry = 0;
    std::size_t other = 0;  // NameTaken: the entry of that name, or the number of entries for bilder.inc
    IncludeFault include;
    LabelFault label;
    ZipFault zip;  // its entry the bundle's, or the number of entries for bilder.inc
};

// The first fault of the list: its names, then its labels, then the archive's limits.
BundleFault check_bundle(std::span<const Entry> entries);

// Writes bilder.zip, or nothing at all when check_bundle finds a fault, which it returns. A failed
// write sets the stream's badbit.
BundleFault write_bundle(std::ostream& out, std::span<const Entry> entries);

}  // namespace bundle
