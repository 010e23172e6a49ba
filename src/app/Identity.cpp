#include "app/Identity.h"

#include <cstdio>

namespace zr3 {

std::string FamilyDesignation(uint32_t deviceType) {
  switch (deviceType) {
    case 0x3003: return "ЗР4";
    case 0x1706: return "ЗР3Т";
    default: return "ЗР3";
  }
}

std::string FormatSerialNumber(uint32_t serial) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(serial));
  const std::string digits(buf);
  // "%08u" gives at least eight ASCII characters, so both cuts are in range; the largest serial,
  // 4294967295, gives "42-94967295".
  return digits.substr(0, 2) + "-" + digits.substr(2);
}

std::string ModelText(uint16_t modelCode, uint16_t platformWord, bool withEdition) {
  char buf[16];
  if (modelCode < 4) {
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(modelCode) + 1);
  } else if (modelCode == 4) {
    std::snprintf(buf, sizeof buf, "09.3");
  } else {
    std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(modelCode));
  }
  std::string text(buf);
  if (platformWord >= 0x0500) {
    text += kModificationLetter;
    // Code 2 on 0x0502 with withEdition gives "03М Мелис"; on 0x0503 it stays "03М".
    if (withEdition && platformWord == 0x0502) text += " Мелис";
  }
  return text;
}

std::string EditionTextForHardware(uint16_t hardwareVersion) {
  return hardwareVersion == 0x0502 ? "Мелис" : "Ордина";
}

std::string EditionText(std::span<const uint8_t> versionBlock) {
  // 0 stands in for the word that cannot be read; being other than 0x0502, it selects "Ордина".
  if (versionBlock.size() < 6) return EditionTextForHardware(0);
  // Low byte first: bytes 02 05 give 0x0502.
  const uint16_t hw = static_cast<uint16_t>(versionBlock[4] | (versionBlock[5] << 8));
  return EditionTextForHardware(hw);
}

}  // namespace zr3
