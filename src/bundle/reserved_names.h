// The names an ATmega128 program has before it defines its own, which no label may take: those its
// definitions file m128def.inc defines (with .equ, .def and #define, as avra 1.4.2 ships the file;
// the tests check the table against it), and those avra defines itself. The table is built in:
// nothing reads the file when a label is made.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace bundle {

enum class Definer { DeviceFile, Assembler };  // m128def.inc, avra

struct ReservedName {
    std::string_view spelling;  // as m128def.inc or avra writes it
    Definer definer = Definer::DeviceFile;
};

// The names of m128def.inc, sorted without regard to case.
std::span<const std::string_view> device_names();

// PC, the address being assembled, and the sizes .device sets: __DEVICE__, __FLASH_SIZE__,
// __EEPROM_SIZE__, __RAM_SIZE__.
std::span<const std::string_view> assembler_names();

// The reserved name that `name` is to avra, which folds case; nothing when it is free.
std::optional<ReservedName> reserved_name(std::string_view name);

}  // namespace bundle
