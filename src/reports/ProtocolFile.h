#pragma once
// The protocol of the newest record of a device written to a file, as the
// passport run keeps it beside its PDF.
#include <cstdint>
#include <filesystem>

#include "reports/Protocol.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

// Newest record of the serial in the mode by print date; its protocol page
// (header equipment, header flag, no verdict) written in Windows-1251.
// False when there is no such record (nothing is written) or the write failed.
bool WriteProtocolFile(ResultsDatabase& db, int mode, uint32_t serial,
                       const std::filesystem::path& path, const EquipmentList& equipment,
                       bool useHeader, IStorageReporter* reporter);

}  // namespace zr3
