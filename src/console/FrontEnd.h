#pragma once
// The console front end of the program: argument parsing, start-up, and the
// commands verify, import, protocol and sheet. main() only forwards to it.
#include <ostream>
#include <string>
#include <vector>

#include "verification/StartupContext.h"

namespace zr3 {

// args: the arguments after the program name. Returns the exit code.
int RunFrontEnd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The start-up state of this process (filled by RunFrontEnd before any
// command runs; the verification command reads the verifier, conditions and
// folders from it).
StartupContext& TheStartupContext();

}  // namespace zr3
