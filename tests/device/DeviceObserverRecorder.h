/*
 * Stands in for the user interface and keeps what a device object reports, so that a test can
 * check it afterwards. The On... callbacks and Ask go through Add, which appends to one history
 * under the mutex and then wakes WaitFor. Readers get copies taken under the same lock, so they
 * can go through them while another thread still reports.
 */
#pragma once
// An observer that records every report of a device object as "kind:text"
// events, thread-safe, with a bounded wait for an event to arrive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/UserInterface.h"

namespace zr3::test {

class RecordingObserver : public IUserInterface {
 public:
  struct Box {
    std::string text, caption;
    unsigned style;
  };
  // Ask returns this for every question and reads it without the lock, so set it before another
  // thread can ask.
  int answer = mb::kIdYes;
  // Called (on the reporting thread) for every progress text.
  std::function<void(const std::string&)> onProgress;
  std::function<void(const std::string&)> onLog;

  int Ask(const Question& question) override {
    const std::string& t = question.text;
    const std::string& c = question.caption;
    const unsigned s = question.style;
    // The box is stored under the same lock as its event, so whoever sees "box:" in the history
    // also finds the entry in Boxes().
    Add("box:" + t, [&] { boxes.push_back({t, c, s}); });
    return answer;
  }
  void OnLog(const std::string& line) override {
    // Runs before the line is recorded and outside the lock, so the callback may call Events() or
    // Count() without a deadlock, but will not find this line there yet.
    if (onLog) onLog(line);
    Add("log:" + line);
  }
  void OnProgress(const std::string& t) override {
    if (onProgress) onProgress(t);
    Add("progress:" + t);
  }
  void OnStatus(const std::string& t) override { Add("status:" + t); }
  void OnOperation(const std::string& t) override { Add("operation:" + t); }
  void OnBusy(bool b) override { Add(b ? "busy:1" : "busy:0"); }
  void OnDeviceInfo(const std::string& t) override { Add("info:" + t); }
  void OnTaskDone(uint32_t code) override { Add("done:" + std::to_string(code)); }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes;
  }
  std::vector<std::string> Of(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.rfind(kind + ":", 0) == 0) out.push_back(e.substr(kind.size() + 1));
    return out;
  }
  size_t Count(const std::string& event) {
    size_t n = 0;
    for (const auto& e : Events()) n += e == event;
    return n;
  }
  // Waits (real time, bounded) until `event` has been seen `times` times.
  bool WaitFor(const std::string& event, size_t times = 1,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts over the whole history at each wake-up, so events that came before the call count
    // too; call Clear() first to wait for a new one. Returns false if the limit passes first.
    return cv_.wait_for(lock, limit, [&] {
      size_t n = 0;
      for (const auto& e : events_) n += e == event;
      return n >= times;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    boxes.clear();
  }

 private:
  // `more` runs with mutex_ held and must not call a method that locks it again.
  void Add(const std::string& e, const std::function<void()>& more = {}) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
      if (more) more();
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<Box> boxes;
};

}  // namespace zr3::test
