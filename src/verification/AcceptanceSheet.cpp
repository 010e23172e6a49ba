#include "verification/AcceptanceSheet.h"

#include <algorithm>
#include <cstdio>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Cp1251.h"
#include "app/Identity.h"
#include "reports/Judgement.h"

namespace zr3 {

const std::array<const char*, 17>& AcceptanceCheckList() {
  static const std::array<const char*, 17> list = {
      "Внешний осмотр",
      "Серийный номер",
      "Модель",
      "Работа от батарейки",
      "Работа от внешнего питания",
      "Работа от USB",
      "Подсветка",
      "Индикация",
      "Работа клавиатуры",
      "Индикация внешнего питания",
      "Внутреннее ПО",
      "Внутренний номер",
      "Внутренняя модель",
      "Потребление тока",
      "Работа порта RS-232",
      "Работа USB-порта",
      "Работа SD-слота",
  };
  return list;
}

AcceptanceSheet BuildAcceptanceSheet(const ResultsRecord& record) {
  AcceptanceSheet sheet;
  const std::string family = FamilyDesignation(record.DeviceType());
  const std::string model = ModelText(record.ModelCode(), record.PlatformWord(), false);
  const std::string serial = FormatSerialNumber(record.Serial());
  // The sheet says what the record says: a device judged unfit is not
  // "поверен", and none of its checks is confirmed.
  const Verdict verdict = JudgeRecords(record);
  sheet.passed = verdict.passed;
  sheet.training = TheApp().IsTraining();
  char date[64];
  std::snprintf(date, sizeof date, "%s %.2d.%.2d.%.2d", verdict.passed ? "поверен" : "НЕ ГОДЕН",
                record.date.day, record.date.month, record.date.year);
  sheet.header = family + "-" + model + " №" + serial + "        " + date;
  sheet.verdict = verdict.passed ? std::string("Заключение: ГОДЕН")
                                 : "Заключение: НЕ ГОДЕН (" + verdict.failedText + ")";
  const char* result = verdict.passed ? kSheetConforms : kSheetNotConfirmed;

  const bool noSdSlot = record.version.HardwareVersion() == kHardwareWithoutSdSlot;
  int n = 0;
  for (const char* check : AcceptanceCheckList()) {
    if (noSdSlot && std::string_view(check) == "Работа SD-слота") continue;
    char number[16];
    std::snprintf(number, sizeof number, "%.2d", ++n);
    sheet.rows.push_back({number, check, result});
  }
  return sheet;
}

uint32_t ParseSheetSerial(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c == '-') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value stays far from wrapping: "12-345678" gives
    // 12345678, while "4294967296" stops at 4294967295.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

std::string AcceptanceSheetText(const AcceptanceSheet& sheet) {
  size_t width = cp1251::CharCount("Операция");
  for (const auto& r : sheet.rows) width = std::max(width, cp1251::CharCount(r.operation));
  auto pad = [](const std::string& s, size_t w) {
    const size_t n = cp1251::CharCount(s);
    return s + std::string(n < w ? w - n : 0, ' ');
  };
  std::string out;
  if (sheet.training) out += std::string(kTrainingMark) + "\n";
  out += sheet.header + "\n";
  if (!sheet.verdict.empty()) out += sheet.verdict + "\n";
  out += pad("№", 4) + pad("Операция", width + 2) + "Результат\n";
  for (const auto& r : sheet.rows)
    out += pad(r.number, 4) + pad(r.operation, width + 2) + r.result + "\n";
  return out;
}

}  // namespace zr3
