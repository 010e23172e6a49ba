#pragma once
// The window front end's command line (what Qt leaves of it):
//   zr3-vestora [--home DIR] [--otk | /OTK] [--simulate[=SCENARIO]] [--fast] [--stations N]
#include <string>
#include <vector>

namespace zr3 {

struct WindowOptions {
  std::string home;       // empty: the executable's folder
  bool otk = false;       // acceptance control
  bool simulate = false;  // the in-process simulators instead of real devices
  std::string scenario;   // with simulate; empty: a sound device
  bool fast = false;      // with simulate: the virtual clock
  int stations = 1;       // with simulate: this many stations (simulated pairs)
  bool help = false;
};

// False with a one-line reason for anything else.
bool ParseWindowArgs(const std::vector<std::string>& args, WindowOptions& o, std::string* error);
// The window's own lines (the program's usage adds the console's).
std::string WindowUsage();

}  // namespace zr3
