#pragma once
// One station's panel of the main window when several stations run: its
// status line (status, operation, progress and verifier texts, the busy
// lamp and the four link lamps), where its run is (pass, point, countdown),
// the verdict banner and the station's report. Its WindowBridge is the
// station's user interface: every report of the station's workers reaches
// this panel on the window thread, and its questions open boxes of their
// own (captions naming the station), and the run's pass, point, record and
// report come here too.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "verification/RunOutcome.h"
#include "verification/VerificationRun.h"
#include "windows/LampTimers.h"
#include "windows/QuestionBox.h"
#include "windows/RunProgress.h"
#include "windows/WindowBridge.h"
#include "windows/WindowSink.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QTimer;

namespace zr3 {

class ReportViewer;

class StationPanel final : public QWidget, public IWindowSink {
  Q_OBJECT
 public:
  StationPanel(std::string name, bool training, QWidget* parent = nullptr);
  ~StationPanel() override;

  const std::string& Name() const { return name_; }
  WindowBridge& Bridge() { return bridge_; }
  // The station's exchange lines (with its name before each) go here.
  void SetLogSink(std::function<void(const std::string&)> sink) { logSink_ = std::move(sink); }
  void SetVerifier(const std::string& name);
  // A run of this panel's station was started.
  void RunStarted();
  bool Running() const { return running_; }

  QLabel* StatusControl(int controlId) const;
  QLabel* VerdictBanner() const { return banner_; }
  QProgressBar* RunProgress() const { return progress_; }
  ReportViewer* Viewer() const { return viewer_; }
  const std::vector<RunOutcome>& Finished() const { return finished_; }
  std::vector<ResultsRecord> RunRecords() const;

  // --- IWindowSink (window thread) ---------------------------------------------
  void ShowStatus(const std::string& text) override;
  void ShowOperation(const std::string& text) override;
  void ShowProgress(const std::string& text) override;
  void ShowControlText(int controlId, const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void SetBusy(bool busy) override;
  void BlinkLamp(zr3::Lamp lamp) override;
  void ShowDeviceInfo(const std::string&) override {}
  void OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                    unsigned style) override;
  void CloseQuestion(uint64_t id) override;
  int AskModal(const std::string& text, const std::string& caption, unsigned style) override;
  void ShowOutOfRange(const std::vector<OutOfRangeEntry>&) override {}
  void ShowReportFile(const std::filesystem::path& path) override;
  void AddRunRecord(const ResultsRecord& record) override;
  void ShowPass(int pass, int maxPasses) override;
  void ShowPoint(int point) override;
  void RunFinished(const RunOutcome& outcome) override;

 signals:
  void RunEnded(const QString& station);
  void BusyChanged();

 private:
  void SetText(int controlId, const std::string& text);
  void OnLampTimer(int timerId);

  std::string name_;
  bool training_;
  QLabel* title_ = nullptr;
  QLabel* banner_ = nullptr;
  ReportViewer* viewer_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::map<int, QLabel*> texts_;
  std::map<int, QLabel*> lamps_;
  std::map<int, QTimer*> lampTimers_;
  OpenQuestions questions_{[this](uint64_t id, int answer) { bridge_.Answer(id, answer); }};
  std::function<void(const std::string&)> logSink_;
  RunProgressBar progressState_;
  bool running_ = false;
  std::vector<RunOutcome> finished_;
  mutable std::mutex recordsMutex_;
  std::vector<ResultsRecord> records_;
  // Last: closed and destroyed first, so no queued call reaches a half-gone panel.
  WindowBridge bridge_;
};

}  // namespace zr3
