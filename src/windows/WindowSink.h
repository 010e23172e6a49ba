#pragma once
// What the main window shows for the workers, called on the window thread
// only (WindowBridge brings every call there). Nothing here waits: a
// question is opened, and its answer comes back through the bridge.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "reports/OutOfRangeEntry.h"
#include "storage/ResultsRecord.h"
#include "verification/RunOutcome.h"

namespace zr3 {

// The main window's lines that the user interface's texts go to.
enum ControlId : int {
  kStatusTextControl = 1012,     // OnStatus
  kProgressTextControl = 1032,   // OnProgress
  kOperationTextControl = 1034,  // OnOperation
};

class IWindowSink {
 public:
  virtual ~IWindowSink() = default;
  virtual void ShowStatus(const std::string& text) = 0;     // kStatusTextControl
  virtual void ShowOperation(const std::string& text) = 0;  // kOperationTextControl
  virtual void ShowProgress(const std::string& text) = 0;   // kProgressTextControl
  virtual void ShowControlText(int controlId, const std::string& text) = 0;
  virtual void AppendLog(const std::string& line) = 0;  // exchange monitor
  virtual void SetBusy(bool busy) = 0;
  // A block went over a link: the lamp blinks once (on timers of the window's choosing).
  virtual void BlinkLamp(Lamp lamp) = 0;
  virtual void ShowDeviceInfo(const std::string& text) = 0;
  // Opens a message box without waiting; the box's answer goes to
  // WindowBridge::Answer(id, ...).
  virtual void OpenQuestion(uint64_t id, const std::string& text, const std::string& caption,
                            unsigned style) = 0;
  // The question was cancelled (Стоп, close): its box goes away unanswered.
  virtual void CloseQuestion(uint64_t id) = 0;
  // A message box asked on the window thread itself: shown modally.
  virtual int AskModal(const std::string& text, const std::string& caption, unsigned style) = 0;

  // The verification's own windows.
  // The rows of the last test point appended and the window shown; an empty
  // list clears and hides it.
  virtual void ShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) = 0;
  virtual void ShowReportFile(const std::filesystem::path& path) = 0;
  // The run's record (OnRunRecord), before its RunFinished.
  virtual void AddRunRecord(const ResultsRecord& record) {}
  // Where the run is: a pass begins (1..maxPasses), a point of it begins
  // (1, 2 temperature; 3, 4 the currents).
  virtual void ShowPass(int pass, int maxPasses) {}
  virtual void ShowPoint(int point) {}
  virtual void RunFinished(const RunOutcome& outcome) = 0;
  // Records waiting for the production database (-1: the queue is unreadable).
  virtual void ShowProductionPending(int count) {}
  // The passport run's step and its end (Station::StartPassportRun).
  virtual void ShowPassportProgress(const PassportProgress& progress) {}
  virtual void PassportRunFinished(const PassportRunOutcome& outcome) {}
};

}  // namespace zr3
