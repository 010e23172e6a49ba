#pragma once
// The stats command: the statistics of the stored records of a mode over a
// period, per quantity of the tolerance tables, as text, tsv or csv.
#include <functional>
#include <ostream>
#include <string>

#include "storage/ResultsStore.h"

namespace zr3 {

// `from`/`to` as typed ("YYYY-MM-DD", checked by the argument parser; empty:
// open ends), `format` "text", "tsv" or "csv". Nothing found: `say` gets
// "Не найдено ни одной записи!" and the result is 1; else 0.
int RunStatsCommand(ResultsStore& db, int mode, const std::string& from, const std::string& to,
                    const std::string& format, std::ostream& out,
                    const std::function<void(const std::string&)>& say, IUserInterface* reporter);

}  // namespace zr3
