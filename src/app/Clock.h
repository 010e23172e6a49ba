#pragma once
// The one source of time. Every sleep, wait, timeout and "local time now" of
// the program goes through Clock() so that a whole verification can also run
// on a virtual clock (tests, training mode with the in-process simulators).
//
// The real clock sleeps. The virtual clock never blocks: a sleep moves its
// time forward at once, so virtual time passes only while somebody sleeps.
// Waits that only poll for work (an idle worker's queue) use real waits and
// are no part of the measured time.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/SystemTime.h"

namespace zr3 {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds of a monotonic counter (GetTickCount analogue).
  virtual uint64_t TickMs() = 0;
  // Local date and time now.
  virtual SystemTime LocalNow() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual bool IsVirtual() const = 0;
};

class RealClock final : public IClock {
 public:
  uint64_t TickMs() override;
  SystemTime LocalNow() override;
  void SleepMs(uint32_t ms) override;
  bool IsVirtual() const override { return false; }
  static RealClock& Instance();
};

class VirtualClock final : public IClock {
 public:
  // Starts at the given local time (by default 2026-01-15 10:00:00).
  explicit VirtualClock(const SystemTime& start = DefaultStart());
  uint64_t TickMs() override;
  SystemTime LocalNow() override;
  void SleepMs(uint32_t ms) override;
  bool IsVirtual() const override { return true; }

  // Sets the local time without moving the tick counter.
  void SetLocalTime(const SystemTime& t);
  // Total milliseconds slept on this clock since construction.
  uint64_t SleptMs() const { return slept_.load(); }
  static SystemTime DefaultStart();

 private:
  mutable std::mutex mutex_;
  uint64_t tick_ = 0;
  int64_t localBaseMs_ = 0;  // local time (epoch-like ms) at tick 0
  std::atomic<uint64_t> slept_{0};
};

// The clock in force for the calling thread: its ThreadClockScope's, else
// the process's: the real clock unless a ScopedClock replaced it. Replace
// that only while no worker thread runs.
IClock& Clock();

// A clock for the calling thread only, in force over the process's one
// while the scope lives: several stations on virtual clocks run each
// station's workers on a clock of its own, so that one station's waits do
// not pass time for another. nullptr: the process's clock.
class ThreadClockScope {
 public:
  explicit ThreadClockScope(IClock* clock);
  ~ThreadClockScope();
  ThreadClockScope(const ThreadClockScope&) = delete;
  ThreadClockScope& operator=(const ThreadClockScope&) = delete;

 private:
  IClock* previous_;
};

class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  IClock* previous_;
};

}  // namespace zr3
