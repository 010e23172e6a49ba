#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Settings.h"
#include "verification/VerifySession.h"

namespace zr3::test {

namespace {
// A function-local static is built on first use, so registration works whichever source file's
// initializers run first.
std::map<std::string, SuiteRunner>& Suites() {
  static std::map<std::string, SuiteRunner> s;
  return s;
}
}  // namespace

bool RegisterSuite(const char* name, SuiteRunner runner) {
  Suites()[name] = std::move(runner);
  return true;
}

int RunSuites(int argc, char** argv) {
  // argv[1]: the suite; the rest goes to Qt Test.
  std::vector<char*> rest{argv[0]};
  // argv[1] is dropped: `test_windows Foo -v2` hands Qt Test the program name and `-v2`.
  for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
  if (argc >= 2 && Suites().count(argv[1]))
    return Suites()[argv[1]](static_cast<int>(rest.size()), rest.data());
  // Runs in name order; each suite gets just the program name, and the sum of the results is 0
  // when none failed.
  int failed = 0;
  for (auto& [name, run] : Suites()) failed += run(1, argv);
  return failed;
}

// dir_ is declared before store_, so the directory exists when the path is built from it.
ProgramHome::ProgramHome() : store_(dir_ / "settings.ini") {}

void ProgramHome::ChooseStandAndVerifier(const std::string& verifier) {
  WriteSetting(store_, settings::kComPln5, 1);
  WriteSetting(store_, settings::kPoveritelFamily, verifier);
}

void ProgramHome::CopyHelp() {
  const auto from = std::filesystem::path(ZR3_BINARY_DIR) / "Service" / "help";
  std::filesystem::create_directories(dir_ / "Service");
  std::filesystem::copy(from, dir_ / "Service" / "help", std::filesystem::copy_options::recursive);
}

void NoStartDialogs::ChooseVerifier(QWidget*, bool, VerifierDone done) {
  const std::string stored = ReadSetting(AppProfile(), settings::kPoveritelFamily);
  done(!stored.empty(), stored);
}

bool WaitUntil(const std::function<bool()>& cond, int boundMs) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the time, so one that already holds returns true without
  // handling any event.
  while (!cond()) {
    if (t.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

std::vector<QMessageBox*> OpenBoxes() {
  std::vector<QMessageBox*> out;
  for (QWidget* w : QApplication::allWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible()) out.push_back(box);
  }
  return out;
}

QDialog* OpenDialog(const QString& name) {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (d && d->isVisible() && d->objectName() == name) return d;
  }
  return nullptr;
}

bool Click(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) {
      b->click();
      return true;
    }
  }
  return false;
}

TestBench::TestBench(const sim::CalculatorOptions& options)
    : clock(RealClock::Instance().LocalNow()),
      scoped(clock),
      calc(options, &state),
      stand(&state, sim::StandFault::kNone),
      port("wintest:pln5", &stand) {
  backend.AddDevice("wintest:calculator", calc);
}

StationConfig TestBench::MakeStationConfig() const {
  StationConfig c;
  c.productionDb = TheApp().DbConnection();
  c.hidBackend = &backend;
  c.serialPaths = [](int n) {
    return n == kStandPort ? std::string("wintest:pln5") : DefaultSerialPortPath(n);
  };
  return c;
}

VerificationSettings TestBench::RunSettings(const StartupContext& ctx) const {
  VerificationSettings s = SettingsFromStartup(ctx);
  // Replaces whatever port the startup settings carried, matching the one serialPaths maps to the
  // stand.
  s.standPort = kStandPort;
  return s;
}

}  // namespace zr3::test
