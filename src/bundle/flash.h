// The flash a list's tables take, two bytes a pixel, and how an ATmega128 program reaches them:
// lpm addresses the first 64 KB through Z; above that it takes elpm with RAMPZ; past 128 KB the
// tables do not fit, and avra stops with "Segment start above allowed high address". Counts the
// tables alone: the program's code comes on top.
#pragma once

#include <cstdint>
#include <span>

namespace bundle {

struct TableSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

inline constexpr std::int64_t kLpmReach = 65536;         // bytes Z's 16 bits address
inline constexpr std::int64_t kAtmega128Flash = 131072;  // bytes of an ATmega128's flash

enum class Reach {
    Lpm,          // at most 64 KB
    Elpm,         // past 64 KB: RAMPZ and elpm, RAMPZ from byte3() of a table's address
    BeyondFlash,  // past the ATmega128's 128 KB
};

struct Flash {
    std::int64_t bytes = 0;
    Reach reach = Reach::Lpm;
};

// The sum for tables of real sizes (at most 38720 pixels each, as the stores hold).
Flash flash_of(std::span<const TableSize> tables);

}  // namespace bundle
