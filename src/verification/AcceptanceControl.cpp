#include "verification/AcceptanceControl.h"

#include <vector>

#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"

namespace zr3 {

std::string RequiredTextMessage(const std::string& label, std::string_view text, bool required) {
  if (!required || !text.empty()) return {};
  return "Введите \"" + label + "\"";
}

bool FindAcceptanceRecord(ResultsStore& db, std::string_view typed, ResultsRecord& record,
                          IUserInterface* reporter) {
  std::vector<ResultsRecord> rows;
  if (!db.ReadResults(ResultsQuery::LatestOfSerialByIndex(ParseSheetSerial(typed)), rows,
                      reporter) ||
      rows.empty()) {
    if (reporter)
      reporter->Ask(Question{kNoDeviceDataMessage, kCaptionInformation, mb::kInformation, {}});
    return false;
  }
  record = rows.front();
  return true;
}

}  // namespace zr3
