// Writes a ZIP archive of files given as names and bytes, in the order given, with the store
// method: the bytes as they are. A table is at most about 700 KB of text, and storing it keeps the
// page one small file with no compressor in it. Every entry is a plain file (rw-r--r--) with the
// same fixed time, 1980-01-01 00:00, the format's first, and nothing else of the moment, so that
// the same files give the same archive byte for byte; names are flagged as UTF-8 (general purpose
// bit 11).
// No ZIP64: at most 65534 entries, and each entry and the whole archive below 4 GiB (0xFFFF and
// 0xFFFFFFFF stay ZIP64's marks). The tables of a few hundred pictures stay far below that; past
// it the writer refuses and writes nothing, never a damaged archive.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace bundle {

inline constexpr std::size_t kMaxZipEntries = 0xFFFE;
inline constexpr std::uint64_t kMaxZipBytes = 0xFFFFFFFE;  // of an entry and of the archive
inline constexpr std::size_t kMaxZipName = 0xFFFF;         // bytes

struct ZipEntry {
    std::string_view name;  // UTF-8, a plain file name
    std::string_view bytes;
};

enum class ZipProblem {
    None,
    NameEmpty,
    NameNotUtf8,
    NameWithFolder,  // a '/' or '\', or "." or "..": the archive holds files, no folders
    NameTooLong,
    TooManyEntries,
    EntryTooLarge,
    ArchiveTooLarge,  // the entry from which on the archive would reach 4 GiB
};

struct ZipFault {
    ZipProblem problem = ZipProblem::None;
    std::size_t entry = 0;  // TooManyEntries: the first one too many
};

// The first fault of the archive of these entries.
ZipFault check_zip(std::span<const ZipEntry> entries);

// Writes the archive, or nothing at all when check_zip finds a fault, which it returns. A failed
// write sets the stream's badbit.
ZipFault write_zip(std::ostream& out, std::span<const ZipEntry> entries);

}  // namespace bundle
