#include "windows/WindowOptions.h"

namespace zr3 {

bool ParseWindowArgs(const std::vector<std::string>& args, WindowOptions& o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--home") {
      if (i + 1 >= args.size()) return fail("--home needs a folder");
      o.home = args[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      o.home = a.substr(7);
    } else if (a == "--otk" || a == "/OTK") {
      o.otk = true;
    } else if (a == "--simulate") {
      o.simulate = true;
    } else if (a.rfind("--simulate=", 0) == 0) {
      o.simulate = true;
      o.scenario = a.substr(11);
    } else if (a == "--fast") {
      o.fast = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else {
      return fail("unknown argument: " + a);
    }
  }
  if (o.fast && !o.simulate) return fail("--fast needs --simulate");
  return true;
}

std::string WindowUsage() {
  return "usage: zr3-vestora [--home DIR] [--otk | /OTK] [--simulate[=SCENARIO]] [--fast]\n"
         "       zr3-vestora --headless ... (the console front end; --headless --help)\n"
         "  --simulate  the in-process simulators of the calculator and the stand (training);\n"
         "              the countdowns are real\n"
         "  --fast      with --simulate: on the virtual clock (a whole run in about a second)\n";
}

}  // namespace zr3
