#pragma once
// The history command: every change of the stored records of a serial after
// their runs, oldest first.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "storage/ResultsStore.h"

namespace zr3 {

// One line per changed field: when, who, record index, field, old and new
// value, as aligned text after a header.
std::vector<std::string> HistoryLines(const std::vector<HistoryRow>& rows);

// No history: `say` gets that the records were not changed; the result is
// 0 (1 when the file could not be read).
int RunHistoryCommand(ResultsStore& db, uint32_t serial, std::ostream& out,
                      const std::function<void(const std::string&)>& say, IUserInterface* reporter);

}  // namespace zr3
