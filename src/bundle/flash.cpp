/*
 * Adds up the tables' bytes and classes the sum; both limits are inclusive, so 65536 bytes is
 * still Lpm and 65538 is Elpm.
 */
#include "bundle/flash.h"

namespace bundle {

Flash flash_of(std::span<const TableSize> tables)
{
    Flash flash;
    for (const TableSize& table : tables) {
        flash.bytes += 2 * table.width * table.height;
    }
    flash.reach = flash.bytes <= kLpmReach         ? Reach::Lpm
                  : flash.bytes <= kAtmega128Flash ? Reach::Elpm
                                                   : Reach::BeyondFlash;
    return flash;
}

}  // namespace bundle
