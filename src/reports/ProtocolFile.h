#pragma once
// The protocol of the newest record of a device written to a file, as the
// passport run keeps it beside its PDF.
#include <cstdint>
#include <filesystem>
#include <string>

#include "reports/Protocol.h"
#include "storage/ResultsStore.h"

namespace zr3 {

// Newest record of the serial in the mode by print date; its protocol page
// (header equipment, header flag, no verdict) written in Windows-1251, the
// file replaced as a whole. False when there is no such record (nothing is
// written) or the write failed; *why (when given) then says which, without
// a message of its own: the passport run lists its failures together.
bool WriteProtocolFile(ResultsStore& db, int mode, uint32_t serial,
                       const std::filesystem::path& path, const EquipmentList& equipment,
                       bool useHeader, IUserInterface* reporter, std::string* why = nullptr);

inline constexpr const char* kNoProtocolRecordReason = "нет записи этого режима";

}  // namespace zr3
