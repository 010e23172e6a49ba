#pragma once
// The window front end: start-up steps, the main window, the event loop.
#include <memory>
#include <string>

#include "verification/StartupContext.h"
#include "windows/WindowOptions.h"

class QApplication;
class QCoreApplication;

namespace zr3 {

class CompositionRoot;
class MainWindow;

class WindowProgram {
 public:
  // Before the QApplication exists: the browser engine's needs (shared GL
  // contexts; no sandbox when running as root, which it refuses otherwise).
  static void PrepareEnvironment();
  // After it: the start-up steps, the composition root (real devices, or
  // the simulators: on the real clock, on the virtual one with --fast) and
  // the main window (not shown yet). False with a reason for an unusable
  // --home or an unknown scenario.
  bool Start(const WindowOptions& options, std::string* error);
  MainWindow* Window() const { return window_.get(); }
  WindowProgram();
  ~WindowProgram();

 private:
  StartupContext ctx_;
  std::unique_ptr<CompositionRoot> root_;
  // Last: goes first, before the root its station runs on.
  std::unique_ptr<MainWindow> window_;
};

// Qt's own texts (standard buttons, print, page setup, file dialogs) in
// Russian, from the system's Qt translations.
void InstallRussianTranslations(QCoreApplication& app);

// zr3-vestora without --headless. Returns the exit code; `consoleUsage`
// follows the window's own lines in the usage text.
int RunWindowProgram(int argc, char** argv, const std::string& consoleUsage);

}  // namespace zr3
