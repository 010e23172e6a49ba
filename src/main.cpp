// zr3-vestora: the verification workstation. With --headless the console
// front end runs; otherwise the window.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/ConfigFiles.h"
#include "console/FrontEnd.h"
#include "console/FrontEndOptions.h"
#include "windows/WindowProgram.h"

int main(int argc, char** argv) {
  // Messages of the libraries in the language of the environment (where
  // they have them); numbers and everything else stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << zr3::VersionText("zr3-vestora");
    return 0;
  }
  if (std::find(args.begin(), args.end(), "--headless") != args.end())
    return zr3::RunFrontEnd(args, std::cout, std::cerr);
  return zr3::RunWindowProgram(argc, argv, zr3::FrontEndUsage());
}
