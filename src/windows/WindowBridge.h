#pragma once
// The bridge between worker threads and the window: it implements the user
// interface, and every notification reaches the window thread as a queued
// call and returns at once. A worker's question blocks only that worker
// until the operator answers, or until the question's token is cancelled
// (Стоп) or the bridge is closed (close, destruction): a cancelled Yes/No
// question is answered "no", any other "Cancel", and its box goes away. A
// question asked on the window thread itself is shown modally. The window
// thread never waits here.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/UserInterface.h"
#include "reports/OutOfRangeEntry.h"
#include "verification/RunOutcome.h"
#include "windows/WindowSink.h"

class QObject;

namespace zr3 {

class WindowBridge final : public IUserInterface {
 public:
  // `sink` lives on the thread this bridge is created on (the window thread).
  explicit WindowBridge(IWindowSink& sink);
  ~WindowBridge() override;
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // --- IUserInterface (any thread) ---------------------------------------------
  int Ask(const Question& question) override;
  void OnLog(const std::string& line) override;
  void OnProgress(const std::string& text) override;
  void OnStatus(const std::string& text) override;
  void OnOperation(const std::string& text) override;
  void OnControlText(int controlId, const std::string& text) override;
  void OnBusy(bool busy) override;
  void OnDeviceInfo(const std::string& text) override;
  void OnLamp(Lamp lamp) override;
  void OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) override;
  void OnPassStarted(int pass, int maxPasses, const std::string& why) override;
  void OnPointStarted(int point) override;
  void OnRunRecord(const ResultsRecord& record) override;
  void OnReportReady(const std::filesystem::path& path) override;
  void OnRunFinished(const RunOutcome& outcome) override;
  void OnProductionPending(int count) override;
  void OnPassportProgress(const PassportProgress& progress) override;
  void OnPassportRunFinished(const PassportRunOutcome& outcome) override;

  // A question without a token of its own (the window's helpers, storage
  // messages): only closing withdraws it.
  int Ask(const std::string& text, const std::string& caption, unsigned style) {
    return Ask(Question{text, caption, style, {}});
  }
  // --- window thread ---------------------------------------------------------
  // The operator answered question `id`.
  void Answer(uint64_t id, int answer);
  // "Стоп": every open question is answered as cancelled and its box goes
  // away, also those without a token of the run's (a helper's message asked
  // by the run's worker); later questions still ask.
  void CancelQuestions();
  // Close and destruction: every open question is answered as cancelled and
  // its box goes away; later questions are answered so at once, and queued
  // calls not yet delivered are dropped.
  void Close();
  bool Closed() const { return closed_.load(); }
  // Questions waiting for an answer.
  size_t OpenQuestions() const;

 private:
  struct Open;
  struct Shared;
  template <class F>
  void Post(F&& f);
  bool OnWindowThread() const;

  IWindowSink& sink_;
  std::unique_ptr<QObject> context_;  // receiver of the queued calls
  std::atomic<bool> closed_{false};
  // What the questions' cancellation callbacks reach; they may run after the
  // bridge is gone (a token outlives its question), so they hold it weakly.
  std::shared_ptr<Shared> shared_;
};

}  // namespace zr3
