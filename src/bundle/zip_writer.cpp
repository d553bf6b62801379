#include "bundle/zip_writer.h"

#include "bundle/windows_1252.h"
#include "checksum/crc32.h"

#include <array>
#include <ostream>
#include <vector>

namespace bundle {
namespace {

constexpr std::uint16_t kVersion = 10;          // 1.0: stored files, nothing newer needed to read them
// 6.3 on Unix (3 in the high byte), each entry a plain file of mode rw-r--r--. Info-ZIP's unzip
// reads the names of an archive made on MS-DOS in that system's code page, whatever bit 11 says.
constexpr std::uint16_t kMadeBy = 3U << 8U | 63U;
constexpr std::uint32_t kPlainFile = 0100644U << 16U;
constexpr std::uint16_t kUtf8Names = 1U << 11;  // general purpose bit 11
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kTime = 0;                          // 00:00:00
constexpr std::uint16_t kDate = (0U << 9) | (1U << 5) | 1;  // 1980-01-01, years counted from 1980

constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;

// Little-endian fields, as every number of the format is stored.
template <std::size_t Size>
class Record {
public:
    explicit Record(std::uint32_t signature) { put32(signature); }

    void put16(std::uint64_t value) { put(value, 2); }
    void put32(std::uint64_t value) { put(value, 4); }

    void write(std::ostream& out) const { out.write(bytes_.data(), static_cast<std::streamsize>(at_)); }

private:
    void put(std::uint64_t value, std::size_t count)
    {
        for (std::size_t k = 0; k < count; ++k) {
            bytes_[at_++] = static_cast<char>((value >> (8 * k)) & 0xFFU);
        }
    }

    std::array<char, Size> bytes_{};
    std::size_t at_ = 0;
};

// What a local header and its central copy have in common, from the version needed on.
template <std::size_t Size>
void put_common(Record<Size>& record, const ZipEntry& entry, std::uint32_t crc)
{
    record.put16(kVersion);
    record.put16(kUtf8Names);
    record.put16(kStored);
    record.put16(kTime);
    record.put16(kDate);
    record.put32(crc);
    record.put32(entry.bytes.size());  // compressed
    record.put32(entry.bytes.size());
    record.put16(entry.name.size());
    record.put16(0);  // no extra field
}

void put_text(std::ostream& out, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

ZipFault check_zip(std::span<const ZipEntry> entries)
{
    std::uint64_t size = kEndRecord;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto [name, bytes] = entries[k];
        const auto fault = [k](ZipProblem problem) { return ZipFault{problem, k}; };
        if (k == kMaxZipEntries) {
            return fault(ZipProblem::TooManyEntries);
        }
        if (name.empty()) {
            return fault(ZipProblem::NameEmpty);
        }
        if (!is_utf8(name)) {
            return fault(ZipProblem::NameNotUtf8);
        }
        if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
            return fault(ZipProblem::NameWithFolder);
        }
        if (name.size() > kMaxZipName) {
            return fault(ZipProblem::NameTooLong);
        }
        if (bytes.size() > kMaxZipBytes) {
            return fault(ZipProblem::EntryTooLarge);
        }
        // Each size below 2^32 and at most 65534 of them: the sum cannot overflow.
        size += kLocalHeader + kCentralHeader + 2 * name.size() + bytes.size();
        if (size > kMaxZipBytes) {
            return fault(ZipProblem::ArchiveTooLarge);
        }
    }
    return {};
}

ZipFault write_zip(std::ostream& out, std::span<const ZipEntry> entries)
{
    const ZipFault fault = check_zip(entries);
    if (fault.problem != ZipProblem::None) {
        return fault;
    }
    std::vector<std::uint32_t> crcs;
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (const ZipEntry& entry : entries) {
        crcs.push_back(checksum::crc32(entry.bytes));
        offsets.push_back(offset);
        Record<kLocalHeader> local(0x04034B50U);
        put_common(local, entry, crcs.back());
        local.write(out);
        put_text(out, entry.name);
        put_text(out, entry.bytes);
        offset += kLocalHeader + entry.name.size() + entry.bytes.size();
    }
    const std::uint64_t directory = offset;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Record<kCentralHeader> central(0x02014B50U);
        central.put16(kMadeBy);
        put_common(central, entries[k], crcs[k]);
        central.put16(0);  // no comment
        central.put16(0);  // disk 0
        central.put16(0);  // internal attributes
        central.put32(kPlainFile);  // external attributes
        central.put32(offsets[k]);
        central.write(out);
        put_text(out, entries[k].name);
        offset += kCentralHeader + entries[k].name.size();
    }
    Record<kEndRecord> end(0x06054B50U);
    end.put16(0);  // this disk
    end.put16(0);  // the directory's disk
    end.put16(entries.size());
    end.put16(entries.size());
    end.put32(offset - directory);
    end.put32(directory);
    end.put16(0);  // no comment
    end.write(out);
    return {};
}

}  // namespace bundle
