// zr3-vestora: the verification workstation. The console front end runs with
// --headless; the window front end comes later.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "console/FrontEnd.h"

int main(int argc, char** argv) {
  // System error texts in the language of the environment (where the C
  // library has them); numbers and everything else stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  return zr3::RunFrontEnd(args, std::cout, std::cerr);
}
