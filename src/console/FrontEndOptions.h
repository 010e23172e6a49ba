#pragma once
// The console front end's command line:
//   zr3-vestora --headless [--home DIR] [--otk] [--yes] [--verifier NAME] [--log FILE] COMMAND
//     verify [--simulate[=SCENARIO]] | import FILE | protocol SERIAL [--out FILE] | sheet SERIAL
//     | passports SERIAL... [options] | export --from DATE --to DATE [options]
#include <string>
#include <vector>

#include "console/ExportCommand.h"
#include "console/PassportsCommand.h"

namespace zr3 {

enum class FrontEndCommand {
  kNone,
  kVerify,
  kImport,
  kProtocol,
  kSheet,
  kList,
  kPassports,
  kExport,
  kStats,
  kHistory,
  kSync
};

struct FrontEndOptions {
  bool headless = false;
  std::string home;  // empty: the executable's folder
  bool otk = false;  // acceptance control, as the "/OTK" switch
  // The training file and folders (verify --simulate is training always).
  bool training = false;
  bool yes = false;      // answer every question Yes
  std::string verifier;  // empty: the stored choice
  std::string logFile;   // empty: log lines only to the terminal
  FrontEndCommand command = FrontEndCommand::kNone;
  bool simulate = false;
  std::string scenario;  // with simulate; empty: the default scenario
  // verify --stations 1,2,3: these stations at once (numbers from 1); with
  // --simulate one number N stands for 1..N. Empty: the one station as ever.
  std::vector<int> stations;
  bool allStations = false;  // verify --all-stations
  std::string file;          // import FILE
  std::string serial;        // protocol / sheet SERIAL, as typed
  std::string out;           // protocol --out FILE
  bool help = false;         // --help: print the usage and stop
  // --- console additions (parsed in console/ConsoleArgs.cpp) ---
  bool no = false;                              // answer every question No
  int level = 1;                                // 0 --quiet, 1 default, 2 --verbose
  std::string temperature, pressure, humidity;  // verify: conditions as typed
  std::string date;                             // protocol --date YYYY-MM-DD
  std::string index;                            // protocol --index N
  std::string listSerial, from, to, limit;      // list filters, as typed
  bool tsv = false;                             // list --format tsv
  std::string statsFormat = "text";             // stats --format text|tsv|csv
  PassportsCommandOptions passports;            // passports SERIAL... and its options
  ExportCommandOptions exportRange;             // export --from --to and its options
};

// Exit codes of the front end.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// False with a one-line reason in *error for anything the grammar does not
// allow. Without "--headless" the parse succeeds with headless false and
// nothing else looked at (the window front end takes the command line then).
bool ParseFrontEndArgs(const std::vector<std::string>& args, FrontEndOptions& options,
                       std::string* error);

std::string FrontEndUsage();

}  // namespace zr3
