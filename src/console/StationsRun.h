#pragma once
// verify --stations / --all-stations: the named stations run at once, each
// reporting through an observer of its own whose every line (terminal and
// log file) starts with the station's name; then one summary line per
// station and one exit code for all.
#include <ostream>

#include "console/ConsoleObserver.h"
#include "console/ConsolePrompt.h"
#include "console/FrontEndOptions.h"

namespace zr3 {

// `observer`: the front end's own (the lines before and after the runs).
// Ctrl+C stops every station. The exit code as StationsExitCode; 1 before
// any run when a station named is not there.
int RunStationsVerification(const FrontEndOptions& o, ConsoleObserver& observer,
                            ConsolePrompt& prompt, std::ostream& out, std::ostream& err);

}  // namespace zr3
