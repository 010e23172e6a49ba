#pragma once
// Helpers of the window tests: a program directory with its settings.ini, a
// bounded wait that keeps the event loop running, the boxes and dialogs a
// test answers, and a bench of in-process simulators the test can look into.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "app/ProfileStore.h"
#include "links/HidBackend.h"
#include "links/SerialBackend.h"
#include "program/CompositionRoot.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "support/TestSupport.h"
#include "windows/StartDialogs.h"

namespace zr3::test {

// One test class of the window suite; main() runs the one named on the command line.
using SuiteRunner = std::function<int(int argc, char** argv)>;
bool RegisterSuite(const char* name, SuiteRunner runner);
#define ZR3_WINDOW_SUITE(Class)                                      \
  static const bool registered_##Class =                             \
      ::zr3::test::RegisterSuite(#Class, [](int argc, char** argv) { \
        Class t;                                                     \
        return QTest::qExec(&t, argc, argv);                         \
      })

// A program directory: settings.ini (Windows-1251, written through the
// profile store), the help pages copied from the build.
class ProgramHome {
 public:
  ProgramHome();
  const std::filesystem::path& Path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& n) const { return dir_ / n; }
  CProfileStore& Settings() { return store_; }
  // Port 1 and a verifier chosen, as a station that verified before.
  void ChooseStandAndVerifier(const std::string& verifier = "Иванов И.И.");
  void CopyHelp();

 private:
  TempDir dir_;
  CProfileStore store_;
};

// Keeps the event loop running until `cond` holds; false when it did not
// within the bound (the bound only keeps a broken test from hanging).
bool WaitUntil(const std::function<bool()>& cond, int boundMs = 30000);
// Visible message boxes, oldest first.
std::vector<QMessageBox*> OpenBoxes();
// Visible dialog of this object name, or nullptr.
QDialog* OpenDialog(const QString& objectName);
// Clicks the box's button with this text ("Да", "Нет", "OK").
bool Click(QMessageBox* box, const QString& text);

// Start dialogs that open nothing: the operator confirms the preselected
// verifier (the stored choice; none stored: not chosen) and the conditions.
class NoStartDialogs final : public IStartDialogs {
 public:
  void ChooseVerifier(QWidget*, bool, VerifierDone done) override;
  void EditConditions(QWidget*, VerificationConditions&, ConditionsDone done) override {
    done(true);
  }
};

// The calculator and the stand in-process on a virtual clock, for as long
// as the object lives: the composition root of a window under test
// (MainWindowOptions::root), whose station runs on them. Make it before the
// window and let it go after.
class TestBench final : public CompositionRoot {
 public:
  static constexpr int kStandPort = 1;
  explicit TestBench(const sim::CalculatorOptions& options = {});

  StationConfig MakeStationConfig() const override;
  VerificationSettings RunSettings(const StartupContext& ctx) const override;
  int StandPort() const override { return kStandPort; }
  bool Simulated() const override { return true; }

  VirtualClock clock;
  ScopedClock scoped;
  sim::StandState state;
  sim::Calculator calc;
  sim::StandSimulator stand;
  sim::InProcessStandPort port;
  mutable sim::InProcessHidBackend backend;
};

}  // namespace zr3::test
