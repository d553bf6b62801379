// What the page says of a list's labels, of the flash its tables take and of a download refused:
// German, UTF-8, without a line end. Computes the words and nothing else.
#pragma once

#include "bundle/bundle.h"
#include "bundle/flash.h"
#include "bundle/labels.h"

#include <span>
#include <string>
#include <string_view>

namespace bundle {

// "Das Label ist leer.", "Ein Label darf nicht mit einer Ziffer beginnen.", ...; a name another
// entry defines is named with that entry's table, `otherTable`.
std::string label_fault_text(const LabelFault& fault, std::string_view otherTable);

// "Alle Tabellen zusammen: 46.464 Bytes Flash.", and past 64 KB or 128 KB what that means.
std::string flash_text(const Flash& flash);

// Why bilder.zip was not written, naming the entry by its name.
std::string bundle_fault_text(const BundleFault& fault, std::span<const Entry> entries);

}  // namespace bundle
