#pragma once
// The bridge between worker threads and the window: it implements the
// device observer, and every call reaches the window thread as a queued
// call. A worker's question blocks that worker until the operator answers,
// or until it is cancelled (Stop, close, destruction): a cancelled Yes/No
// question is answered "no", any other "Cancel". The window thread never
// waits here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/DeviceObserver.h"
#include "windows/WindowSink.h"

class QObject;

namespace zr3 {

class WindowBridge final : public IDeviceObserver {
 public:
  // `sink` lives on the thread this bridge is created on (the window thread).
  explicit WindowBridge(IWindowSink& sink);
  ~WindowBridge() override;
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  // --- IDeviceObserver (any thread) ----------------------------------------
  int OnMessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  void OnLog(const std::string& line) override;
  void OnProgress(const std::string& text) override;
  void OnStatus(const std::string& text) override;
  void OnOperation(const std::string& text) override;
  void OnControlText(int controlId, const std::string& text) override;
  void OnBusy(bool busy) override;
  void OnDeviceInfo(const std::string& text) override;
  void OnTaskDone(uint32_t taskCode) override {}
  void OnLamp(int timerId, unsigned ms) override;
  bool IsReady() const override { return ready_.load(); }

  // --- the verification's windows (any thread) ------------------------------
  void PostShowOutOfRange();
  void PostHideOutOfRange();
  void PostShowReport(const std::filesystem::path& path);
  void PostRunFinished(const RunSummary& summary);

  // --- window thread ---------------------------------------------------------
  void SetReady(bool ready) { ready_.store(ready); }
  // The operator answered question `id`.
  void Answer(uint64_t id, int answer);
  // Every open question is answered as cancelled; later ones still ask.
  void CancelQuestions();
  // Close and destruction: questions are cancelled and answered at once
  // from now on; queued calls not yet delivered are dropped.
  void Close();
  bool Closed() const { return closed_.load(); }
  // Questions waiting for an answer.
  size_t OpenQuestions() const;

  static int CancelledAnswer(unsigned style);

 private:
  struct Question {
    unsigned style = 0;
    bool done = false;
    int answer = 0;
  };
  template <class F>
  void Post(F&& f);
  bool OnWindowThread() const;

  IWindowSink& sink_;
  std::unique_ptr<QObject> context_;  // receiver of the queued calls
  std::atomic<bool> ready_{false};
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<uint64_t, Question> questions_;
  uint64_t nextId_ = 1;
};

}  // namespace zr3
