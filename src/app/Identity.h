#pragma once
// The texts by which a calculator is named on screens, in protocols, on
// passports and in exports. Stateless; every result is UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zr3 {

// Device type word of the calculators this station verifies.
constexpr uint16_t kZr3DeviceType = 0x1702;  // 5890

// Family designations. Kept as plain text (the older stations built them at
// run time from masked constants; nothing depends on that):
//   0x3003        -> "ЗР4"
//   0x1706        -> "ЗР3Т"
//   anything else -> "ЗР3"   (so type 5890 gives "ЗР3" and the title "ЗР3 Поверка")
std::string FamilyDesignation(uint32_t deviceType);

// Letter appended to the model text of devices on platform word 0x0500 and later.
inline constexpr const char* kModificationLetter = "М";

// At least eight digits with leading zeros and "-" after the second character:
// 0 -> "00-000000", 1234567 -> "01-234567", 123456789 -> "12-3456789".
std::string FormatSerialNumber(uint32_t serial);

// Model code < 4: "01".."04"; 4: "09.3"; > 4: the code itself in two digits.
// Platform word >= 0x0500 appends the modification letter; with withEdition set
// and platform word 0x0502 " Мелис" follows as well.
std::string ModelText(uint16_t modelCode, uint16_t platformWord, bool withEdition);

// Edition by the version block's hardware version word (little-endian word at
// offset 4): 0x0502 -> "Мелис", every other value (or a block too short to hold
// the word) -> "Ордина".
std::string EditionText(std::span<const uint8_t> versionBlock);
std::string EditionTextForHardware(uint16_t hardwareVersion);

}  // namespace zr3
