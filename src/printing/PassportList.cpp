#include "printing/PassportList.h"

#include <algorithm>

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "app/StringFormat.h"

namespace zr3 {

bool PassportSerialList::Add(std::string_view text) {
  if (text.empty()) return false;
  // Uniqueness is judged on the number and not on the typed text, so "001234" and "1234" are the
  // same entry.
  return AddNumber(static_cast<uint32_t>(DigitsToNumber(text)));
}

bool PassportSerialList::AddNumber(uint32_t number) {
  // A linear search keeps the entry order, which a sorted container would lose.
  if (std::find(serials_.begin(), serials_.end(), number) != serials_.end()) return false;
  serials_.push_back(number);
  return true;
}

bool PassportSerialList::RemoveAt(int row) {
  // The sign is tested before the cast, since -1 as size_t would become a huge index.
  if (row < 0 || static_cast<size_t>(row) >= serials_.size()) return false;
  serials_.erase(serials_.begin() + row);
  return true;
}

// The vector is taken by value, so passing this list's own Serials() works: the copy exists before
// the clear. Repeated numbers keep their first position.
void PassportSerialList::Assign(std::vector<uint32_t> serials) {
  serials_.clear();
  for (uint32_t s : serials) AddNumber(s);
}

std::string PassportSerialList::RowNumberText(size_t row) {
  return gFormat("%.3u", static_cast<unsigned>(row + 1));
}

std::string PassportSerialList::SerialText(uint32_t serial) { return gFormat("%.6u", serial); }

// Day, month and year are accepted or rejected together: a stored 0, 5, 2024 gives today, not a
// mix of stored and current parts.
SystemTime StoredOrToday(int day, int month, int year, const SystemTime& today) {
  if (day >= 1 && day <= 31 && month >= 1 && month <= 12 && year > 0)
    return SystemTime::Make(year, month, day);
  return SystemTime::Make(today.year, today.month, today.day);
}

void LoadPassportListValues(const CProfileStore& store, const SystemTime& today,
                            PassportListValues& v) {
  using namespace settings;
  v.duplicate = ReadSetting(store, kVestoraIsDublicate) != 0;
  if (v.forceDuplicate) v.duplicate = true;
  v.passportPdf = ReadSetting(store, kVestoraCreatePassportsPdf) != 0;
  v.protocolPdf = ReadSetting(store, kVestoraCreateReportsPdf) != 0;
  v.noNextDate = false;
  v.periodical = false;
  v.verifierDate = StoredOrToday(ReadSetting(store, kVestoraDay), ReadSetting(store, kVestoraMonth),
                                 ReadSetting(store, kVestoraYear), today);
  v.engineerDate =
      StoredOrToday(ReadSetting(store, kEngineerDay), ReadSetting(store, kEngineerMonth),
                    ReadSetting(store, kEngineerYear), today);
  v.verifierName = ReadSetting(store, kVestoraFamily);
  v.engineerName = ReadSetting(store, kEngineerFamily);
}

// The verifier's date and name are written although their fields are hidden; they hold what
// loading put there.
void StorePassportListValues(CProfileStore& store, const PassportListValues& v) {
  using namespace settings;
  WriteSetting(store, kVestoraIsDublicate, v.duplicate ? 1 : 0);
  WriteSetting(store, kVestoraCreatePassportsPdf, v.passportPdf ? 1 : 0);
  WriteSetting(store, kVestoraCreateReportsPdf, v.protocolPdf ? 1 : 0);
  WriteSetting(store, kVestoraDay, v.verifierDate.day);
  WriteSetting(store, kVestoraMonth, v.verifierDate.month);
  WriteSetting(store, kVestoraYear, v.verifierDate.year);
  WriteSetting(store, kVestoraFamily, v.verifierName);
  WriteSetting(store, kEngineerDay, v.engineerDate.day);
  WriteSetting(store, kEngineerMonth, v.engineerDate.month);
  WriteSetting(store, kEngineerYear, v.engineerDate.year);
  WriteSetting(store, kEngineerFamily, v.engineerName);
}

}  // namespace zr3
