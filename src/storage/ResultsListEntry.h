#pragma once
// What a list of found records shows of each row (the archive search): read
// from an index alone, without the row's hex blocks. The whole record is
// read by its key when it is needed.
#include <cstdint>
#include <string>

#include "app/SystemTime.h"

namespace zr3 {

struct ResultsListEntry {
  int32_t index = 0;     // the row's key ("Index")
  uint32_t serial = 0;   // from VersionInfo, as the whole record gives it
  SystemTime printDate;  // DatePrint
  int32_t mode = 0;
  std::string verifier;  // Poveritel

  bool operator==(const ResultsListEntry&) const = default;
};

}  // namespace zr3
