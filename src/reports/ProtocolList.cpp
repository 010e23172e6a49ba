#include "reports/ProtocolList.h"

#include "app/Identity.h"

#include <algorithm>

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "app/StringFormat.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"

namespace zr3 {

bool SerialEntryList::AddEntry(std::string_view text) {
  if (text.empty()) return false;
  const uint64_t n = DigitsToNumber(text);
  // A number too big for 32 bits is clamped before the duplicate check, so 4294967296 is stored as
  // 4294967295 and is refused if that number is already listed.
  const uint32_t number = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  if (std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end()) return false;
  numbers_.push_back(number);
  return true;
}

bool SerialEntryList::Remove(int row) {
  if (row < 0 || row >= static_cast<int>(numbers_.size())) return false;
  numbers_.erase(numbers_.begin() + row);
  return true;
}

void SerialEntryList::SetNumbers(std::vector<uint32_t> numbers) {
  numbers_.clear();
  // The first occurrence keeps its place and later ones are dropped: 7, 3, 7 becomes 7, 3.
  for (uint32_t n : numbers)
    if (std::find(numbers_.begin(), numbers_.end(), n) == numbers_.end()) numbers_.push_back(n);
}

std::string SerialEntryList::RowNumberText(size_t row) {
  // The precision is a minimum width, so row 0 gives "001" and row 999 gives "1000" uncut.
  return gFormat("%.3u", static_cast<unsigned>(row + 1));
}

std::string SerialEntryList::SerialText(uint32_t serial) {
  // As the device, its passport and every protocol print it: "10-000001".
  return FormatSerialNumber(serial);
}

ProtocolListChoices ProtocolListChoices::Load(const CProfileStore& p, const SystemTime& today) {
  using namespace settings;
  ProtocolListChoices c;
  const int d = ReadSetting(p, kReportsDay), m = ReadSetting(p, kReportsMonth),
            y = ReadSetting(p, kReportsYear);
  // One part out of range rejects the whole stored date, so a stored day is never combined with
  // today's month or year.
  if (d >= 1 && d <= 31 && m >= 1 && m <= 12 && y > 0)
    c.date = SystemTime::Make(y, m, d);
  else
    c.date = SystemTime::Make(today.year, today.month, today.day);
  c.changeData = ReadSetting(p, kReportsChangeData) != 0;
  c.familyInd = ReadSetting(p, kReportsFamilyInd);
  c.maker = ReadSetting(p, kReportsManufacturer) == 1 ? 1 : 0;
  c.periodical = 1;
  return c;
}

bool ProtocolListChoices::Save(CProfileStore& p) const {
  using namespace settings;
  bool ok = WriteSetting(p, kReportsDay, date.day);
  // The write stands left of the && so that it still runs after an earlier one has failed.
  ok = WriteSetting(p, kReportsMonth, date.month) && ok;
  ok = WriteSetting(p, kReportsYear, date.year) && ok;
  ok = WriteSetting(p, kReportsFamilyInd, familyInd) && ok;
  ok = WriteSetting(p, kReportsChangeData, changeData ? 1 : 0) && ok;
  ok = WriteSetting(p, kReportsManufacturer, maker) && ok;
  ok = WriteSetting(p, kReportsPeriodical, periodical) && ok;
  return ok;
}

std::vector<ResultsRecord> NewestResults(ResultsStore& db, const std::vector<uint32_t>& serials,
                                         IUserInterface* reporter) {
  std::vector<ResultsRecord> found;
  for (uint32_t serial : serials) {
    std::vector<ResultsRecord> rows;
    db.ReadResults(ResultsQuery::LatestOfSerialByPrintDate(serial), rows, reporter);
    if (!rows.empty()) {
      found.push_back(rows.front());
    } else if (reporter) {
      reporter->Ask(Question{gFormat("Для прибора №%u не найдены результаты поверки!",
                                     static_cast<unsigned>(serial)),
                             kCaptionInformation,
                             mb::kExclamation,
                             {}});
    }
  }
  return found;
}

ProtocolListOutcome RunProtocolList(ResultsStore& db, const std::vector<uint32_t>& serials,
                                    const ProtocolListChoices& choices,
                                    const ReportDataTargets& targets) {
  ProtocolListOutcome out;
  if (serials.empty()) return out;
  out.records = NewestResults(db, serials, targets.reporter);
  if (out.records.empty()) {
    if (targets.reporter)
      targets.reporter->Ask(
          Question{kNoDataForAnyDevice, kCaptionInformation, mb::kInformation, {}});
    return out;
  }
  for (const ResultsRecord& r : out.records) out.serials.push_back(r.Serial());
  if (choices.changeData) {
    ReportDataChange change;
    change.verifier = choices.verifier;
    change.date = SystemTime::Make(choices.date.year, choices.date.month, choices.date.day);
    change.maker = choices.maker;
    change.periodical = choices.periodical;
    UpdateReportData(change, out.records, false, targets, nullptr);
  }
  static const EquipmentList kNone;
  out.page = BuildProtocolDocument(out.records, targets.header ? *targets.header : kNone,
                                   targets.useHeader);
  if (!targets.reportPath.empty()) gWriteTxtFile(targets.reportPath, out.page);
  out.shown = true;
  return out;
}

}  // namespace zr3
