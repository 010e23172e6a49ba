#pragma once
// The abort event of a device: auto-reset, created unsignalled. Abort signals
// it from another thread; every wait and link read polls it. The stand's
// protocol engine polls the calculator's event, so one "Стоп" stops both.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/Clock.h"

namespace zr3 {

class CAbortEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }
  // True while signalled; does not reset (a peek).
  bool IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
  }
  // Waits up to `ms` for the event; a successful wait resets it (auto-reset).
  // On the virtual clock the wait is a sleep on that clock.
  bool Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!signalled_ && ms > 0) {
      if (Clock().IsVirtual()) {
        lock.unlock();
        Clock().SleepMs(ms);
        lock.lock();
      } else {
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; });
      }
    }
    if (!signalled_) return false;
    signalled_ = false;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace zr3
