#pragma once
// The window front end: start-up steps, the main window, the event loop.
#include <memory>
#include <string>

#include "windows/WindowOptions.h"

class QApplication;

namespace zr3 {

class MainWindow;

class WindowProgram {
 public:
  // Before the QApplication exists: the browser engine's needs (shared GL
  // contexts; no sandbox when running as root, which it refuses otherwise).
  static void PrepareEnvironment();
  // After it: the start-up steps and the main window (not shown yet).
  // False with a reason for an unusable --home.
  bool Start(const WindowOptions& options, std::string* error);
  MainWindow* Window() const { return window_.get(); }
  ~WindowProgram();

 private:
  std::unique_ptr<MainWindow> window_;
};

// zr3-vestora without --headless. Returns the exit code.
int RunWindowProgram(int argc, char** argv);

}  // namespace zr3
