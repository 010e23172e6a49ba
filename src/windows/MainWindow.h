#pragma once
// "ЗР3 Поверка": the program's main window (CHeatMeterVestoraDlg). The
// browser with the current report fills it; the toolbar has "  Начать
// поверку  " and "Стоп"; the status line below shows the status, operation,
// progress and verifier texts, the busy lamp and the four link lamps. It
// starts and stops verifications, turns the workers' reports into texts,
// lamps, message boxes and monitor lines, and dispatches the menu commands.
#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reports/OutOfRangeEntry.h"
#include "reports/OutOfRangeList.h"
#include "storage/ResultsStore.h"
#include "verification/RunOutcome.h"
#include "windows/ClosingRules.h"
#include "windows/CommandTable.h"
#include "windows/HelpPages.h"
#include "windows/LampTimers.h"
#include "windows/QuestionBox.h"
#include "windows/RunProgress.h"
#include "windows/StandPortDialog.h"
#include "windows/StartSteps.h"
#include "windows/WindowBridge.h"
#include "windows/WindowPlacement.h"
#include "windows/WindowSink.h"

class QAction;
class QLabel;
class QMessageBox;
class QProgressBar;
class QTimer;
class QWebEngineView;

namespace zr3 {

class ExchangeMonitor;
class HelpWindow;
class IStartDialogs;
class IUserInterface;
class ImportCommand;
class OperatorCommands;
class OutOfRangeWindow;
class CompositionRoot;
class ReportViewer;
class RunController;
class StartupContext;
class StationsView;

struct MainWindowOptions {
  // What the station runs on (the training mode's simulators, a test's
  // bench); not owned, it outlives the window. nullptr: the real devices,
  // through a root the window makes.
  const CompositionRoot* root = nullptr;
  // Probe the COM ports for the stand port dialog.
  bool probePorts = true;
  // The start-up one-shot timer (1500 ms).
  int startupDelayMs = 1500;
};

class MainWindow : public QMainWindow, public IWindowSink {
  Q_OBJECT
 public:
  static constexpr int kStartupTimerId = 1043;
  static constexpr const char* kAbortAndExitQuestion = "Прервать поверку и выйти?";
  static constexpr const char* kStopPassportsAndExitQuestion =
      "Печать паспортов не закончена. Остановить её и выйти?";

  MainWindow(StartupContext& ctx, const MainWindowOptions& options, QWidget* parent = nullptr);
  ~MainWindow() override;

  // --- IWindowSink (window thread) ------------------------------------------
  void ShowStatus(const std::string& text) override;
  void ShowOperation(const std::string& text) override;
  void ShowProgress(const std::string& text) override;
  void ShowControlText(int controlId, const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void SetBusy(bool busy) override;
  void BlinkLamp(zr3::Lamp lamp) override;
  void ShowDeviceInfo(const std::string& text) override {}
  void OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                    unsigned style) override;
  void CloseQuestion(uint64_t id) override;
  int AskModal(const std::string& text, const std::string& caption, unsigned style) override;
  void ShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) override;
  void ShowReportFile(const std::filesystem::path& path) override;
  void AddRunRecord(const ResultsRecord& record) override;
  void RunFinished(const RunOutcome& outcome) override;
  void ShowPass(int pass, int maxPasses) override;
  void ShowPoint(int point) override;

  // The verdict banner above the report goes (another report is shown).
  void ClearVerdict();
  QLabel* VerdictBanner() const { return verdictBanner_; }
  QProgressBar* RunProgress() const { return runProgress_; }
  void ShowProductionPending(int count) override;
  void ShowPassportProgress(const PassportProgress& progress) override;
  void PassportRunFinished(const PassportRunOutcome& outcome) override;

  // --- commands ----------------------------------------------------------------
  void Execute(int commandId);
  QAction* Action(int commandId) const;
  WindowSituation Situation() const;
  // A command whose window another part of the program provides; without a
  // handler the command does nothing. OperatorCommands registers the
  // operator's dialogs and tool windows at construction.
  void SetCommandHandler(int commandId, std::function<void()> handler);
  // The verifier and conditions dialogs (StartDialogs unless replaced).
  void SetStartDialogs(std::unique_ptr<IStartDialogs> dialogs);
  // Verifier selection (commands 32783, 32775 and the start steps); a
  // chosen name is shown in 1037. `done(chosen)` may be empty.
  void ChooseVerifier(bool editMode, std::function<void(bool chosen)> done);
  // "Условия поверки..." (32793).
  void EditConditions();
  // The results file was reopened (or closed): its verifier list is read again.
  void ResultsChanged();

  // --- state, for the tool windows and tests -----------------------------------
  ReportViewer* Viewer() const { return viewer_; }
  ExchangeMonitor* Monitor() const { return monitor_; }
  OutOfRangeWindow* OutOfRange() const { return outOfRangeWindow_; }
  ImportCommand* Import() const { return import_.get(); }
  RunController& Runs() const { return *run_; }
  // The stations' panels when the composition root has more than one
  // station (nullptr with one: the window as it has always been).
  StationsView* Stations() const { return stations_; }
  QAction* StartAllAction() const { return startAll_; }
  QAction* StopAllAction() const { return stopAll_; }
  WindowBridge& Bridge() { return bridge_; }
  ResultsStore& Results() { return results_; }
  // The verifier names of the current mode (the list the dialogs offer).
  const std::vector<std::string>& VerifierNames() const { return verifierNames_; }
  OperatorCommands& Commands() const { return *commands_; }
  QLabel* StatusControl(int controlId) const;
  QLabel* Lamp(Lamp lamp) const;
  bool LampLit(zr3::Lamp lamp) const;
  // Times each lamp was lit since start (blinks).
  int LampBlinks(zr3::Lamp lamp) const;
  bool Busy() const { return busy_; }
  bool StartupDone() const { return startupDone_; }
  int StandPort() const { return standPort_; }
  const std::string& Verifier() const { return verifier_; }
  const StartSteps& Steps() const { return steps_; }
  int RunsQueued() const { return runsQueued_; }
  const std::vector<RunOutcome>& Finished() const { return finished_; }
  const PortTable& Ports() const { return ports_; }
  bool HelpOpen() const;
  void UpdateCommands();

 signals:
  // The browser finished loading its first page ("about:blank").
  void FirstPageLoaded();
  void RunEnded();
  // A status-line text changed (1012, 1034, 1032, 1037).
  void StatusTextChanged(int controlId, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildCommands();
  QWidget* BuildStatusLine(QWidget* parent);
  void StartupTimer();
  void SetStatusText(int controlId, const std::string& text);
  void OnLampTimer(int timerId);
  // The steps of "  Начать поверку  ".
  void StartVerification();
  void Drive(StartSteps::Step step);
  void OpenPortDialog(std::function<void(bool ok, int port)> done);
  void VerifierChosen(const std::string& name);
  void ReadVerifierList();
  void ToggleMonitor();
  // The help at `page` (empty: the contents), `mark` marked on it; over
  // `owner` when a dialog asked, so that its modality does not shut the
  // help out.
  void Help(const std::string& page = {}, QWidget* owner = nullptr, const std::string& mark = {});
  void About();
  void ShutDown();
  // The report's zoom moved by `step` (0: back to 100 %).
  void ZoomReport(double step);
  void ResetRunProgress();

  StartupContext& ctx_;
  MainWindowOptions options_;
  std::unique_ptr<CompositionRoot> ownRoot_;  // when the options name none
  const CompositionRoot* root_ = nullptr;
  WindowBridge bridge_;
  OutOfRangeList outOfRange_;
  std::unique_ptr<RunController> run_;
  std::unique_ptr<IStartDialogs> startDialogs_;
  std::unique_ptr<ImportCommand> import_;
  ResultsStore results_;
  std::vector<std::string> verifierNames_;
  std::unique_ptr<OperatorCommands> commands_;

  ReportViewer* viewer_ = nullptr;
  QLabel* verdictBanner_ = nullptr;
  QProgressBar* runProgress_ = nullptr;
  // The position of the run (pass, point) and the countdown of its wait.
  RunProgressBar progressState_;
  ExchangeMonitor* monitor_ = nullptr;
  OutOfRangeWindow* outOfRangeWindow_ = nullptr;
  QPointer<HelpWindow> help_;
  std::map<int, QAction*> actions_;
  std::map<int, std::function<void()>> handlers_;
  std::map<int, QLabel*> statusControls_;
  std::map<int, QLabel*> lamps_;
  std::map<int, QTimer*> lampTimers_;
  std::map<int, int> blinks_;
  OpenQuestions questions_{[this](uint64_t id, int answer) { bridge_.Answer(id, answer); }};

  ClosingRules closing_;
  StartSteps steps_;
  PlacementKeeper placement_;
  HelpPages helpPages_;
  PortTable ports_;
  std::string verifier_;
  int standPort_ = -1;
  bool busy_ = false;
  int productionPending_ = 0;
  bool startupDone_ = false;
  bool shutDown_ = false;
  bool closeConfirmed_ = false;
  QPointer<QMessageBox> closeQuestion_;
  int runsQueued_ = 0;
  std::vector<RunOutcome> finished_;
  StationsView* stations_ = nullptr;
  QAction* startAll_ = nullptr;
  QAction* stopAll_ = nullptr;
  bool startAllAsked_ = false;  // the start steps were begun by "Начать все"
};

}  // namespace zr3
