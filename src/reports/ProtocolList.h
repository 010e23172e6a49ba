#pragma once
// The protocol list: the serial numbers the operator enters (typed, or
// scanned by a barcode scanner acting as a keyboard), the choices of the
// dialog kept in Settings\ReportsVestora, and the command itself: the
// newest result of each serial as one page, with the protocol data changed
// first when asked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProfileStore.h"
#include "app/SystemTime.h"
#include "reports/ReportData.h"

namespace zr3 {

// An ordered list of serial numbers, each at most once.
class SerialEntryList {
 public:
  // The field's text becomes a number by its digits alone (a scanner's
  // separators drop out; no digits gives 0). Empty text adds nothing.
  // True when a number was appended (false also for one already listed).
  bool AddEntry(std::string_view text);
  // Removes the row; false when the index is no row.
  bool Remove(int row);
  void Clear() { numbers_.clear(); }
  const std::vector<uint32_t>& Numbers() const { return numbers_; }
  void SetNumbers(std::vector<uint32_t> numbers);

  // The two columns of row i: "%.3u" of i + 1 and the number as printed
  // everywhere ("10-000001", FormatSerialNumber).
  static std::string RowNumberText(size_t row);
  static std::string SerialText(uint32_t serial);

 private:
  std::vector<uint32_t> numbers_;
};

// The dialog's choices besides the serial numbers.
struct ProtocolListChoices {
  SystemTime date;       // day, month, four-digit year; other fields zero
  int familyInd = 0;     // index of the chosen verifier
  std::string verifier;  // its name (the dialog fills it)
  bool changeData = false;
  int maker = 0;
  int periodical = 1;  // the box is always ticked

  // Reads Settings\ReportsVestora; a stored date with day 1..31, month
  // 1..12 and a year above 0 is kept, otherwise `today` (at 00:00:00).
  static ProtocolListChoices Load(const CProfileStore& store, const SystemTime& today);
  // Writes day, month, year, FamilyInd, changedata, manufacturer, periodical.
  bool Save(CProfileStore& store) const;
};

inline constexpr const char* kNoDataForAnyDevice = "Не найдено данных ни для одного прибора!";

// What the command leaves for the main window.
struct ProtocolListOutcome {
  bool shown = false;
  std::vector<ResultsRecord> records;  // the report records of the page
  std::vector<uint32_t> serials;       // pre-fill of the passport list
  std::string page;                    // the current report text
};

// Steps after the dialog's OK: the newest result of each serial (a serial
// without one is reported and skipped), the data changed when asked, the
// page built and written to the report path (targets.reportPath).
ProtocolListOutcome RunProtocolList(ResultsStore& db, const std::vector<uint32_t>& serials,
                                    const ProtocolListChoices& choices,
                                    const ReportDataTargets& targets);

// The newest result by print date of each serial, in list order; each
// serial without one gives "Для прибора №%u не найдены результаты поверки!".
std::vector<ResultsRecord> NewestResults(ResultsStore& db, const std::vector<uint32_t>& serials,
                                         IUserInterface* reporter);

}  // namespace zr3
