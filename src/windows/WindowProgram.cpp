#include "windows/WindowProgram.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "program/CompositionRoot.h"
#include "windows/MainWindow.h"

namespace zr3 {

void WindowProgram::PrepareEnvironment() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The final 0 keeps a value set by the user.
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

// Defined here because deleting the unique_ptr members needs the complete CompositionRoot and
// MainWindow types.
WindowProgram::WindowProgram() = default;
WindowProgram::~WindowProgram() = default;

bool WindowProgram::Start(const WindowOptions& o, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path home;
  if (!o.home.empty()) {
    home = fs::absolute(o.home, ec);
    if (ec || !fs::is_directory(home, ec)) {
      if (error) *error = "--home " + o.home + ": каталог не найден";
      return false;
    }
  }
  // The simulators are the training mode: its own files, no production database.
  if (!ctx_.Start({home, o.otk, {}, o.simulate}, error)) return false;
  root_ = CompositionRoot::Make({o.simulate, o.scenario, o.fast, o.stations}, error);
  if (!root_) return false;
  MainWindowOptions mo;
  mo.root = root_.get();
  window_ = std::make_unique<MainWindow>(ctx_, mo);
  return true;
}

namespace {

// Qt aborts when the window system cannot be reached ("could not connect to
// display"); the operator gets a Russian line and exit status 1 instead.
constexpr const char* kNoDisplayMessage =
    "Не удалось открыть дисплей: программе нужен графический сеанс. Без окна работает "
    "консоль: zr3-vestora --headless КОМАНДА";
QtMessageHandler gQtHandler = nullptr;
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::cerr << "zr3-vestora: " << kNoDisplayMessage << "\n";
    std::cerr.flush();
    std::_Exit(1);
  }
  // The platform plugin's English lines before that abort stay unsaid;
  // everything else goes where it went before.
  if (context.category && std::string_view(context.category).rfind("qt.qpa", 0) == 0) return;
  if (gQtHandler) gQtHandler(type, context, text);
}

// Our own arguments: Qt's (single-dash, "-platform offscreen", ...) are left
// to QApplication.
std::vector<std::string> OwnArguments(int argc, char** argv) {
  static const char* kQtWithValue[] = {"-platform",     "-display",    "-style",
                                       "-geometry",     "-title",      "-qwindowgeometry",
                                       "-qwindowtitle", "-stylesheet", "-session",
                                       "-platformtheme"};
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() > 1 && a[0] == '-' && a[1] != '-') {
      for (const char* q : kQtWithValue)
        if (a == q) ++i;
      continue;
    }
    args.push_back(a);
  }
  return args;
}
}  // namespace

void InstallRussianTranslations(QCoreApplication& app) {
  // The interface is Russian; Qt's own dialogs and buttons follow it: the
  // system's language when Qt has it in Russian, else Russian anyway.
  QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Russian) locale = QLocale(QLocale::Russian, QLocale::Russia);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qtwebengine"}) {
    auto* t = new QTranslator(&app);
    if (t->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), dir))
      app.installTranslator(t);
    else
      delete t;
  }
}

int RunWindowProgram(int argc, char** argv, const std::string& consoleUsage) {
  // The command line is checked before Qt starts, so that a usage error or
  // --help needs no display.
  WindowOptions o;
  std::string error;
  if (!ParseWindowArgs(OwnArguments(argc, argv), o, &error)) {
    std::cerr << "error: " << error << "\nСправка: zr3-vestora --help\n";
    return 2;
  }
  if (o.help) {
    std::cout << WindowUsage() << "\n" << consoleUsage;
    return 0;
  }
  std::error_code ec;
  if (!o.home.empty() && !std::filesystem::is_directory(o.home, ec)) {
    std::cerr << "error: --home " << o.home << ": каталог не найден\n";
    return 2;
  }
  WindowProgram::PrepareEnvironment();
  gQtHandler = qInstallMessageHandler(StartupMessageHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(gQtHandler);
  app.setApplicationName(QStringLiteral("zr3-vestora"));
  InstallRussianTranslations(app);
  WindowProgram program;
  if (!program.Start(o, &error)) {
    std::cerr << "error: " << error << "\n";
    return 2;
  }
  program.Window()->show();
  return app.exec();
}

}  // namespace zr3
