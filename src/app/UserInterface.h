#pragma once
// What the core reports to whoever shows it (the window, or the console
// front end): notifications that never wait, and questions that wait for an
// answer but can be cancelled. Also the message-box styles and answers and
// the link lamps, which every layer may use.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zr3 {

// Message-box styles and answers, with the Windows values the records and
// logs of this program have always used.
namespace mb {
constexpr unsigned kOk = 0x00;
constexpr unsigned kYesNo = 0x04;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconExclamation = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
// The four styles of the program.
constexpr unsigned kInformation = kOk | kIconInformation;  // caption "Информация"
constexpr unsigned kExclamation = kOk | kIconExclamation;
constexpr unsigned kError = kOk | kIconError;  // caption "Ошибка"
constexpr unsigned kQuestion = kYesNo | kIconQuestion;  // caption "Подтверждение выполнения"
}  // namespace mb

constexpr const char* kCaptionInformation = "Информация";
constexpr const char* kCaptionError = "Ошибка";

// The link lamps of the status line: which device, which way. The core says
// which lamp an exchanged block lights (IUserInterface::OnLamp); the window
// picks its own timers for the blink (windows/LampTimers).
enum class Lamp {
  kDeviceReceive,   // the calculator received
  kDeviceTransmit,  // the calculator transmitted
  kStandReceive,    // the stand received
  kStandTransmit,   // the stand transmitted
};


// --- stop and cancellation -------------------------------------------------------

// A handle on "this work is no longer wanted": the stop of a run, which its
// waits and link reads poll and its questions are withdrawn by. Copyable; a
// default one is never cancelled. Thread-safe.
class CancellationToken {
 public:
  CancellationToken() = default;
  bool IsCancelled() const;
  // Waits up to `ms` for the cancellation, without changing it; true when
  // cancelled. On the virtual clock the wait is a sleep on that clock.
  bool Wait(uint32_t ms) const;
  // Calls `fn` once when the token is cancelled: at once (on this thread) when
  // it already is, else on the thread that cancels. Nothing happens for a
  // token that can never be cancelled.
  void OnCancel(std::function<void()> fn) const;

 private:
  friend class CancellationSource;
  struct State;
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Makes one cancellation and cancels it: every token it hands out, before or
// after Cancel, sees the same state (a question asked after "Стоп" is
// answered at once). Copies share it; new work takes a new source.
// Thread-safe.
class CancellationSource {
 public:
  CancellationSource();
  CancellationToken Token() const;
  void Cancel();
  bool IsCancelled() const;

 private:
  std::shared_ptr<CancellationToken::State> state_;
};

// --- questions and notifications ---------------------------------------------------

// A message box the core waits on: text, caption, mb:: style, and the token
// that withdraws it.
struct Question {
  std::string text;
  std::string caption;
  unsigned style = mb::kInformation;
  CancellationToken cancel;
};

// The answer a withdrawn question gets: "no" for a Yes/No question, Cancel
// otherwise.
int CancelledAnswer(unsigned style);

// For a front end that answers on another thread than the one that asks:
// Wait blocks the asking thread until Answer (from any thread) or the
// question's cancellation, whichever comes first; the first one counts.
class PendingAnswer {
 public:
  explicit PendingAnswer(const Question& question);
  void Answer(int id);
  int Wait();
  bool IsAnswered() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int id = 0;
  };
  std::shared_ptr<State> state_;
  bool waited_ = false;  // Wait is called once, by the asking thread
};

// A row of "Параметры вне диапазона" (reports/OutOfRangeEntry.h), the record
// of a run (storage/ResultsRecord.h), how a verification run ended
// (verification/RunOutcome.h) and how a passport run ended
// (verification/PassportRun.h): the layers that make them define them.
struct OutOfRangeEntry;
struct ResultsRecord;
struct RunOutcome;
struct PassportRunOutcome;

// Where a passport run is (IUserInterface::OnPassportProgress): the step
// begun and the device it is at.
struct PassportProgress {
  int device = 0;       // 1..devices; 0: a step for all of them at once (a converter batch)
  int devices = 0;      // devices of the run
  uint32_t serial = 0;  // the device's serial, 0 with device 0
  std::string step;     // what is being made, as the operator reads it ("паспорт", ...)
};

// The one interface through which the core reports to the operator.
//
// Threads: every method may be called on any thread of the core: the
// calculator's worker (tasks, the verification run), the station's check of
// the results file, the import worker, the passport worker, and the front
// end's own thread; two of them may call at the same moment, so
// implementations are thread-safe. None of the calls may re-enter the
// station or the devices
// except through Station::Stop / IsBusy (or Abort on a device).
//
// Notifications never wait: they hand the text (or a copy of the value) to
// the front end (for a window: post it to the interface thread) and return.
// The verification run's own notifications (OnOutOfRange, OnPassStarted,
// OnPointStarted, OnRunRecord, OnReportReady) come on the calculator's
// main worker, in the run's order, all of them before its OnRunFinished. A
// front end without windows that needs what a window would show (the run's
// records, the report) keeps it itself.
//
// Ask is the only call that waits. It must return when the question's token
// is cancelled (Station::Stop: the run's stop token; closing the program,
// destroying a device or the import worker), with CancelledAnswer(style);
// PendingAnswer does that.
class IUserInterface {
 public:
  virtual ~IUserInterface() = default;

  // --- notifications --------------------------------------------------------
  // One line for the exchange monitor (the text ends in "\r\n").
  virtual void OnLog(const std::string& line) = 0;
  virtual void OnProgress(const std::string& text) = 0;   // the progress line
  virtual void OnStatus(const std::string& text) = 0;     // the status line
  virtual void OnOperation(const std::string& text) = 0;  // the operation line
  // The text of a control of a tool window (kImportWindowTextId).
  virtual void OnControlText(int controlId, const std::string& text) {}
  // The calculator's busy lamp.
  virtual void OnBusy(bool busy) = 0;
  // "Информация о приборе: ..." or empty.
  virtual void OnDeviceInfo(const std::string& text) = 0;
  // A block went over a link: its lamp is to blink once.
  virtual void OnLamp(Lamp lamp) {}
  // The out-of-range rows of the last test point, to be appended to the
  // window's list and the window shown; an empty list clears and hides it.
  virtual void OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) {}
  // A measurement pass of the run begins (1..maxPasses); `why` says why a
  // further pass is needed (empty for the first).
  virtual void OnPassStarted(int pass, int maxPasses, const std::string& why) {}
  // A measuring point of the pass begins: 1 and 2 the temperature points,
  // 3 and 4 the two currents of a model with pressure inputs.
  virtual void OnPointStarted(int point) {}
  // The run reached a verdict: its record (as judged, before it is written
  // to the results file; whether that worked the outcome says) joins this
  // session's run records.
  virtual void OnRunRecord(const ResultsRecord& record) {}
  // The run's report file is written and is to be shown.
  virtual void OnReportReady(const std::filesystem::path& path) {}
  // A queued task ended with a non-zero result.
  virtual void OnTaskDone(uint32_t taskCode) {}
  // A run started with Station::StartRun has ended; the station is idle
  // again when this is called (its worker thread makes the call last).
  virtual void OnRunFinished(const RunOutcome& outcome) {}
  // Records waiting for the production database (-1: the queue is unreadable).
  virtual void OnProductionPending(int count) {}
  // A passport run started with Station::StartPassportRun: a step begins
  // (on the run's worker, in order), and the run has ended (its worker's last
  // call; the station takes a new passport run when this is called). A
  // notification may call Station::StopPassportRun.
  virtual void OnPassportProgress(const PassportProgress& progress) {}
  virtual void OnPassportRunFinished(const PassportRunOutcome& outcome) {}

  // --- the question ---------------------------------------------------------
  // Shows a message box and returns the answer (mb::kIdOk, kIdYes, kIdNo,
  // kIdCancel); see above for cancellation.
  virtual int Ask(const Question& question) = 0;
};


// Shows nothing and answers every question as withdrawn; the base of a user
// interface that keeps only some of the calls (the log lines and messages of
// one piece of work, say).
class QuietUserInterface : public IUserInterface {
 public:
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string&) override {}
  void OnOperation(const std::string&) override {}
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  int Ask(const Question& question) override { return CancelledAnswer(question.style); }
};

// Passes every call on to another user interface; a decorator overrides only
// what it adds to.
class ForwardingUserInterface : public IUserInterface {
 public:
  explicit ForwardingUserInterface(IUserInterface& next) : next_(next) {}

  void OnLog(const std::string& line) override { next_.OnLog(line); }
  void OnProgress(const std::string& text) override { next_.OnProgress(text); }
  void OnStatus(const std::string& text) override { next_.OnStatus(text); }
  void OnOperation(const std::string& text) override { next_.OnOperation(text); }
  void OnControlText(int id, const std::string& text) override { next_.OnControlText(id, text); }
  void OnBusy(bool busy) override { next_.OnBusy(busy); }
  void OnDeviceInfo(const std::string& text) override { next_.OnDeviceInfo(text); }
  void OnLamp(Lamp lamp) override { next_.OnLamp(lamp); }
  void OnOutOfRange(const std::vector<OutOfRangeEntry>& e) override { next_.OnOutOfRange(e); }
  void OnPassStarted(int pass, int maxPasses, const std::string& why) override {
    next_.OnPassStarted(pass, maxPasses, why);
  }
  void OnPointStarted(int point) override { next_.OnPointStarted(point); }
  void OnRunRecord(const ResultsRecord& record) override { next_.OnRunRecord(record); }
  void OnReportReady(const std::filesystem::path& path) override { next_.OnReportReady(path); }
  void OnTaskDone(uint32_t code) override { next_.OnTaskDone(code); }
  void OnRunFinished(const RunOutcome& outcome) override { next_.OnRunFinished(outcome); }
  void OnProductionPending(int count) override { next_.OnProductionPending(count); }
  void OnPassportProgress(const PassportProgress& p) override { next_.OnPassportProgress(p); }
  void OnPassportRunFinished(const PassportRunOutcome& o) override {
    next_.OnPassportRunFinished(o);
  }
  int Ask(const Question& q) override { return next_.Ask(q); }

 protected:
  IUserInterface& next_;
};

}  // namespace zr3
