// zr3-vestora-window: the verification workstation's window, started by
// zr3-vestora (which keeps the console front end). Run directly, it is the
// same program, --headless included.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/ConfigFiles.h"
#include "app/UserDataFolder.h"
#include "console/FrontEnd.h"
#include "console/FrontEndOptions.h"
#include "console/PassportsCommand.h"
#include "windows/WindowProgram.h"

int main(int argc, char** argv) {
  std::setlocale(LC_MESSAGES, "");
  // Started directly, without zr3-vestora: Qt's runtime folder as there.
  zr3::EnsureRuntimeFolder();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << zr3::VersionText("zr3-vestora");
    return 0;
  }
  zr3::SetPassportsCommand(&zr3::RunPassportsCommand);
  if (std::find(args.begin(), args.end(), "--headless") != args.end())
    return zr3::RunFrontEnd(args, std::cout, std::cerr);
  return zr3::RunWindowProgram(argc, argv, zr3::FrontEndUsage());
}
