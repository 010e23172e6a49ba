#pragma once
// Acceptance control: the mode value its records carry, and the acceptance
// sheet of a stored record (identification, verification date and the fixed
// list of checks, each conforming).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ResultsRecord.h"

namespace zr3 {

// The Mode field of records: 1 in acceptance control, 0 in verification.
inline constexpr int kVerificationMode = 0;
inline constexpr int kAcceptanceControlMode = 1;
inline constexpr int ModeValue(bool acceptanceControl) {
  return acceptanceControl ? kAcceptanceControlMode : kVerificationMode;
}

// Shown when the serial has no stored result.
inline constexpr const char* kNoDeviceDataMessage = "Не удалось получить данные о приборе!";
inline constexpr const char* kSheetConforms = "соответствует";
// The checks of a device whose record is НЕ ГОДЕН: nothing is confirmed.
inline constexpr const char* kSheetNotConfirmed = "не подтверждено";
// Devices of this hardware version have no SD slot.
inline constexpr uint16_t kHardwareWithoutSdSlot = 0x0502;

// The fixed checks, in order.
const std::array<const char*, 17>& AcceptanceCheckList();

struct AcceptanceSheetRow {
  std::string number;  // "01", "02", ...
  std::string operation;
  std::string result;

  bool operator==(const AcceptanceSheetRow&) const = default;
};

struct AcceptanceSheet {
  // "ЗР3-02М №12-345678        поверен 05.03.2024", or "... НЕ ГОДЕН
  // 05.03.2024" for a device whose record failed.
  std::string header;
  bool passed = false;
  // "Заключение: ГОДЕН" / "Заключение: НЕ ГОДЕН (failed parameters)".
  std::string verdict;
  // Made from a record of the training file.
  bool training = false;
  std::vector<AcceptanceSheetRow> rows;
};

AcceptanceSheet BuildAcceptanceSheet(const ResultsRecord& record);

// The serial number as typed or scanned: every "-" removed, then the leading
// decimal digits (0 when there are none; saturates at the largest serial).
uint32_t ParseSheetSerial(std::string_view text);

// The sheet as plain text: the header, then one line per row with the
// columns aligned ("№  Операция  Результат").
std::string AcceptanceSheetText(const AcceptanceSheet& sheet);

}  // namespace zr3
