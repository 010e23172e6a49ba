// The registry export of stored records. No document drawing: the console's
// export command links it without the drawing libraries.
#pragma once

#include <string>
#include <vector>

#include "export/ArshinExport.h"
#include "storage/ResultsStore.h"

namespace zr3 {

// The registry files' name prefix: zr3_YYYYMMDD.xml.
inline constexpr const char* kArshinPrefix = "zr3";

// The registry export of stored records (the range export, the archive
// search's ticked records): each record with its stored sticker number and
// its own production year, records the export does not take left out.
ArshinExportOutcome ExportStoredToArshin(ResultsStore& db, std::vector<ResultsRecord> records,
                                         const ArshinParameters& parameters, bool primary,
                                         const std::string& metrologist,
                                         const ArshinExportSetup& setup, IUserInterface& reporter);

// Records the export takes: version block byte 24 with bit 1 clear.
bool IsExportedToArshin(const ResultsRecord& record);

}  // namespace zr3
