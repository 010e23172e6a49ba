#pragma once
// The console front end of the program: argument parsing, start-up, and the
// commands verify, import, protocol and sheet. main() only forwards to it.
#include <ostream>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "verification/StartupContext.h"

namespace zr3 {

// args: the arguments after the program name. Returns the exit code.
int RunFrontEnd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The start-up state of this process (filled by RunFrontEnd before any
// command runs; the verification command reads the verifier, conditions and
// folders from it).
StartupContext& TheStartupContext();

// The passports command draws documents with Qt: a program that links the
// drawing sets its run here (RunPassportsCommand); without it the command
// is refused as missing from this program.
struct PassportsCommandOptions;
using PassportsCommandFunction = int (*)(const PassportsCommandOptions&, StartupContext&,
                                         IUserInterface&, std::ostream& out, std::ostream& err);
void SetPassportsCommand(PassportsCommandFunction run);
// The command of a command line (kNone when it does not parse): whether a
// program without the drawing can run it.
bool IsPassportsCommandLine(const std::vector<std::string>& args);

}  // namespace zr3
