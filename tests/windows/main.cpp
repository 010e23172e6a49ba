// The window suites: `test_windows <Suite> [Qt Test options]`, without a
// display (offscreen) and, as root, without the browser's sandbox.
#include <unistd.h>

#include <QApplication>
#include <cstdlib>

#include "windows/WindowProgram.h"

namespace zr3::test {
int RunSuites(int argc, char** argv);
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  zr3::WindowProgram::PrepareEnvironment();
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("zr3-vestora-tests"));
  return zr3::test::RunSuites(argc, argv);
}
