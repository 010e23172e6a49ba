// zr3-vestora: the verification workstation. With --headless the console
// front end runs; otherwise the window.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "console/FrontEnd.h"
#include "console/FrontEndOptions.h"
#include "windows/WindowProgram.h"
#include "app/UserDataFolder.h"

int main(int argc, char** argv) {
  // System error texts in the language of the environment (where the C
  // library has them); numbers and everything else stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  // Qt wants a private runtime folder and warns on stderr when the session
  // has none (a console, a service, sudo): give it the one it would take.
  zr3::EnsureRuntimeFolder();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--headless") != args.end())
    return zr3::RunFrontEnd(args, std::cout, std::cerr);
  return zr3::RunWindowProgram(argc, argv, zr3::FrontEndUsage());
}
