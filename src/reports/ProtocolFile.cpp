/*
 * Fetches the newest record for a mode and serial, renders it alone as a protocol page and writes
 * that out; a failed or empty read returns before the path is touched.
 */
#include "reports/ProtocolFile.h"

#include "app/FileHelpers.h"
#include "storage/ResultsQuery.h"

namespace zr3 {

bool WriteProtocolFile(ResultsDatabase& db, int mode, uint32_t serial,
                       const std::filesystem::path& path, const EquipmentList& equipment,
                       bool useHeader, IStorageReporter* reporter) {
  std::vector<ResultsRecord> list;
  if (!db.ReadResults(ResultsQuery::LatestOfModeAndSerial(mode, serial), list, reporter) ||
      list.empty())
    return false;
  const std::string page = BuildProtocolDocument({list.front()}, equipment, useHeader);
  return gWriteTxtFile(path, page) != 0;
}

}  // namespace zr3
