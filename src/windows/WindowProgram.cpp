#include "windows/WindowProgram.h"

#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "verification/FrontEnd.h"
#include "windows/MainWindow.h"

namespace zr3 {

void WindowProgram::PrepareEnvironment() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

WindowProgram::~WindowProgram() = default;

bool WindowProgram::Start(const WindowOptions& o, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path home;
  if (!o.home.empty()) {
    home = fs::absolute(o.home, ec);
    if (ec || !fs::is_directory(home, ec)) {
      if (error) *error = "--home " + o.home + ": no such folder";
      return false;
    }
  }
  StartupContext& ctx = TheStartupContext();
  ctx.Start({home, o.otk, {}});
  MainWindowOptions mo;
  mo.simulate = o.simulate;
  mo.scenario = o.scenario;
  mo.fast = o.fast;
  window_ = std::make_unique<MainWindow>(ctx, mo);
  return true;
}

int RunWindowProgram(int argc, char** argv) {
  WindowProgram::PrepareEnvironment();
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("zr3-vestora"));
  std::vector<std::string> args;
  for (const QString& a : app.arguments().mid(1)) args.push_back(a.toStdString());
  WindowOptions o;
  std::string error;
  if (!ParseWindowArgs(args, o, &error)) {
    std::cerr << "zr3-vestora: " << error << "\n" << WindowUsage();
    return 2;
  }
  if (o.help) {
    std::cout << WindowUsage();
    return 0;
  }
  WindowProgram program;
  if (!program.Start(o, &error)) {
    std::cerr << "zr3-vestora: " << error << "\n";
    return 2;
  }
  program.Window()->show();
  return app.exec();
}

}  // namespace zr3
