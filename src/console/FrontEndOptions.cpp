#include "console/FrontEndOptions.h"

#include "console/ConsoleArgs.h"
#include "console/UsageText.h"

namespace zr3 {

// The grammar and the usage text live with the console front end.
bool ParseFrontEndArgs(const std::vector<std::string>& args, FrontEndOptions& o,
                       std::string* error) {
  return ParseConsoleArgs(args, o, error);
}

std::string FrontEndUsage() { return ConsoleUsageText(); }

}  // namespace zr3
