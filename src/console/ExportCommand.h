#pragma once
// The daily upload to the state register from the console:
//   export --from YYYY-MM-DD --to YYYY-MM-DD [--metrologist NAME]
//          [--type primary|periodical] [--otk]
// Every stored verification of the print-date range (mode of the program,
// --otk: acceptance control) with its stored sticker number, one XML file
// per day (packets past the upload limit), one "arshin: FILE" line per file
// (out) and one "error: ..." line per record not exported (err).
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "verification/StartupContext.h"

namespace zr3 {

struct ExportCommandOptions {
  SystemTime from, to;      // print dates, whole days
  std::string metrologist;  // empty: the records go without one
  bool primary = false;     // --type primary; periodical otherwise
};

// Parses the arguments after "export"; --otk sets *otk. False with a
// one-line reason.
bool ParseExportArgs(const std::vector<std::string>& args, size_t first,
                     ExportCommandOptions& options, bool* otk, std::string* error);

std::string ExportUsage();

// 0 when every record of the range was exported, else 1 (nothing found
// included).
int RunExportCommand(const ExportCommandOptions& options, const StartupContext& context,
                     IUserInterface& ui, std::ostream& out, std::ostream& err);

}  // namespace zr3
