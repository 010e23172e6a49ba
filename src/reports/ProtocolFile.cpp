#include "reports/ProtocolFile.h"

#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "storage/ResultsQuery.h"

namespace zr3 {

bool WriteProtocolFile(ResultsStore& db, int mode, uint32_t serial,
                       const std::filesystem::path& path, const EquipmentList& equipment,
                       bool useHeader, IUserInterface* reporter, std::string* why) {
  std::vector<ResultsRecord> list;
  if (!db.ReadResults(ResultsQuery::LatestOfModeAndSerial(mode, serial), list, reporter) ||
      list.empty()) {
    if (why) *why = kNoProtocolRecordReason;
    return false;
  }
  const std::string page = BuildProtocolDocument({list.front()}, equipment, useHeader);
  if (const int e = WriteFileAtomically(path, cp1251::FromUtf8(page)); e != 0) {
    if (why) *why = SystemErrorText(e);
    return false;
  }
  return true;
}

}  // namespace zr3
