// zr3-vestora: the verification workstation. With --headless the console
// front end runs in this program, which loads no window libraries (the
// browser engine and its hundred libraries cost every console command tens
// of milliseconds); otherwise (and for passports, which draws documents)
// the window program beside it takes over the process with the same
// arguments.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/ChildProcess.h"
#include "app/ConfigFiles.h"
#include "app/UserDataFolder.h"
#include "console/FrontEnd.h"

namespace {

constexpr const char* kWindowProgram = "zr3-vestora-window";

}  // namespace

int main(int argc, char** argv) {
  // Messages of the libraries in the language of the environment (where
  // they have them); numbers and everything else stay in the C locale.
  std::setlocale(LC_MESSAGES, "");
  // Qt wants a private runtime folder and warns on stderr when the session
  // has none (a console, a service, sudo): give it the one it would take
  // (the window program started below inherits it).
  zr3::EnsureRuntimeFolder();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--version") != args.end()) {
    std::cout << zr3::VersionText("zr3-vestora");
    return 0;
  }
  // The window, and the passports command (it draws the documents with the
  // window program's libraries), run in the window program.
  if (std::find(args.begin(), args.end(), "--headless") == args.end() ||
      zr3::IsPassportsCommandLine(args)) {
    const std::filesystem::path dir = zr3::ExecutableDir();
    std::error_code ec;
    if (!dir.empty() && std::filesystem::exists(dir / kWindowProgram, ec)) {
      const std::string window = (dir / kWindowProgram).string();
      // The same process: its id, its standard streams and its exit status
      // stay what the caller started.
      ::execv(window.c_str(), argv);
      std::cerr << "error: " << window << ": " << std::strerror(errno) << "\n";
      return 2;
    }
    // A build without the window: the front end says so.
  }
  return zr3::RunFrontEnd(args, std::cout, std::cerr);
}
