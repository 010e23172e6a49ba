#pragma once
// The console program's command line (the grammar --help shows). Fills the
// front end's options; every refusal is one Russian line for stderr.
#include <string>
#include <vector>

#include "console/FrontEndOptions.h"

namespace zr3 {

// False with the reason in *error for anything the grammar does not allow.
// Without "--headless" the parse succeeds with headless false and nothing
// else looked at (the window takes the command line then).
bool ParseConsoleArgs(const std::vector<std::string>& args, FrontEndOptions& options,
                      std::string* error);

// "YYYY-MM-DD" with a real calendar day.
bool ParseIsoDate(const std::string& text, int* year, int* month, int* day);

}  // namespace zr3
