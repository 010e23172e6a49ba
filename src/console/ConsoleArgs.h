#pragma once
// The console program's command line (the grammar --help shows). Fills the
// front end's options; every refusal is one Russian line for stderr.
#include <string>
#include <vector>

#include "app/StationSettings.h"
#include "console/FrontEndOptions.h"

namespace zr3 {

// False with the reason in *error for anything the grammar does not allow.
// Without "--headless" the parse succeeds with headless false and nothing
// else looked at (the window takes the command line then).
bool ParseConsoleArgs(const std::vector<std::string>& args, FrontEndOptions& options,
                      std::string* error);

// verify --stations: "1,3,4" (numbers 1..kMaxStations, no repeats); with
// `simulate` one number N stands for 1..N. False for anything else.
bool ParseStationList(const std::string& text, bool simulate, std::vector<int>* stations);

// "YYYY-MM-DD" with a real calendar day.
bool ParseIsoDate(const std::string& text, int* year, int* month, int* day);

}  // namespace zr3
