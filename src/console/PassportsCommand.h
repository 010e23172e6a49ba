#pragma once
// The console command for the passport run, for batch use and tests:
//   passports SERIAL[=STICKER]... [--stickers FIRST] [--engineer NAME] [--date YYYY-MM-DD]
//   [--duplicate]
//             [--no-next-date] [--passport-pdf] [--protocol-pdf]
//             [--metrologist NAME] [--print]
// It does what "Печать паспортов (списком)..." does with those dialog
// values and prints one line per file written ("passport: PATH", ...).
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "verification/StartupContext.h"

namespace zr3 {

struct PassportsCommandOptions {
  std::vector<uint32_t> serials;             // in order, each once
  std::map<uint32_t, std::string> stickers;  // SERIAL=STICKER: 11 digits
  std::string firstSticker;                  // --stickers FIRST
  std::optional<std::string> engineer;       // default: the stored "Инженер ОТК"
  std::optional<SystemTime> date;            // default: the stored date, else today
  bool duplicate = false;
  bool noNextDate = false;
  bool passportPdf = false;
  bool protocolPdf = false;
  std::string metrologist;  // empty: no registry export (nobody to ask)
  bool print = false;       // without it no printer is used
};

inline constexpr const char* kPassportsNothingAskedMessage =
    "passports: не задано, что сделать: --passport-pdf, --protocol-pdf, --print или "
    "--metrologist ИМЯ";

// Parses the arguments after "passports". False with a one-line reason
// (also when none of the outputs is asked for).
bool ParsePassportsArgs(const std::vector<std::string>& args, size_t first,
                        PassportsCommandOptions& options, std::string* error);

// Usage lines of the command for the front end's help text.
std::string PassportsUsage();

// Runs the command in the started context of the front end. The files
// written go to out; every output asked for and not made (and every serial
// without results, every record not exported and every sticker number not
// stored) is an "error:" line on err. 0 when every output asked
// for was written for every device, else 1.
int RunPassportsCommand(const PassportsCommandOptions& options, StartupContext& context,
                        IUserInterface& ui, std::ostream& out, std::ostream& err);

}  // namespace zr3
