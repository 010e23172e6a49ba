#pragma once
// "Импорт данных...": the file dialog "Открыть...", the import on a worker
// thread of its own, the import window while it runs, and the duration
// message after every import. The command is enabled while the window's
// results file is open and no import runs.
#include <QObject>
#include <memory>
#include <string>

#include "reports/OutOfRangeEntry.h"
#include "storage/ResultsImport.h"
#include "verification/RunOutcome.h"
#include "windows/WindowBridge.h"
#include "windows/WindowSink.h"

class QWidget;

namespace zr3 {

class ImportWindow;

class ImportCommand : public QObject, public IWindowSink {
  Q_OBJECT
 public:
  // `main`: the main window's sink (status, monitor, lamps), `parent`: the
  // window that owns the dialogs.
  ImportCommand(IWindowSink& main, QWidget* parent);
  ~ImportCommand() override;

  // The menu command: choose a file, then Start.
  void Run(const std::string& destinationPath, const std::string& programDir);
  // Starts the import of `source` into the results file at `destination`.
  bool Start(const std::string& destination, const std::string& source);
  bool Running() const { return running_; }
  ImportWindow* Window() const { return window_; }
  const std::string& SourcePath() const { return source_; }
  bool LastResult() const { return worker_.LastResult(); }
  // Program end: the open duration message is cancelled, the worker joined.
  void Shutdown();

  // --- IWindowSink: the worker's reports -------------------------------------
  void ShowStatus(const std::string& text) override;
  void ShowOperation(const std::string& text) override { main_.ShowOperation(text); }
  void ShowProgress(const std::string& text) override { main_.ShowProgress(text); }
  void ShowControlText(int controlId, const std::string& text) override;
  void AppendLog(const std::string& line) override { main_.AppendLog(line); }
  void SetBusy(bool busy) override {}
  void BlinkLamp(Lamp) override {}
  void ShowDeviceInfo(const std::string& text) override {}
  void OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                    unsigned style) override;
  void CloseQuestion(uint64_t id) override;
  int AskModal(const std::string& text, const std::string& caption, unsigned style) override {
    return main_.AskModal(text, caption, style);
  }
  void ShowOutOfRange(const std::vector<OutOfRangeEntry>&) override {}
  void ShowReportFile(const std::filesystem::path&) override {}
  void RunFinished(const RunOutcome&) override {}

 signals:
  void StateChanged();  // started or finished
  void Finished();

 private:
  void Finish();

  IWindowSink& main_;
  QWidget* parent_;
  ImportWindow* window_ = nullptr;
  WindowBridge bridge_;
  ResultsImportWorker worker_;
  std::map<uint64_t, QObject*> boxes_;
  std::string source_;
  bool running_ = false;
  bool cursor_ = false;
};

}  // namespace zr3
