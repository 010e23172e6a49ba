#include "app/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace zr3 {
namespace {
std::atomic<IClock*> g_clock{nullptr};
thread_local IClock* t_clock = nullptr;
}  // namespace

uint64_t RealClock::TickMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

SystemTime RealClock::LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  return SystemTime::FromTm(tm, static_cast<uint16_t>(ms));
}

void RealClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

RealClock& RealClock::Instance() {
  static RealClock clock;
  return clock;
}

SystemTime VirtualClock::DefaultStart() {
  SystemTime t;
  SystemTime::FromIsoText("2026-01-15 10:00:00", t);
  return t;
}

VirtualClock::VirtualClock(const SystemTime& start) { SetLocalTime(start); }

uint64_t VirtualClock::TickMs() {
  std::lock_guard lock(mutex_);
  return tick_;
}

SystemTime VirtualClock::LocalNow() {
  std::lock_guard lock(mutex_);
  const int64_t ms = localBaseMs_ + static_cast<int64_t>(tick_);
  int64_t sec = ms / 1000;
  int64_t rem = ms % 1000;
  // Division truncates toward zero, so a time before the epoch needs this correction: -1 ms gives
  // sec 0 and rem -1, which become -1 and 999.
  if (rem < 0) {
    rem += 1000;
    --sec;
  }
  return SystemTime::FromEpochSeconds(sec, static_cast<uint16_t>(rem));
}

void VirtualClock::SleepMs(uint32_t ms) {
  std::lock_guard lock(mutex_);
  tick_ += ms;
  slept_ += ms;
}

void VirtualClock::SetLocalTime(const SystemTime& t) {
  std::lock_guard lock(mutex_);
  // Taking off the current tick makes LocalNow return t at once, however much was slept before.
  localBaseMs_ = t.ToEpochSeconds() * 1000 + t.milliseconds - static_cast<int64_t>(tick_);
}

IClock& Clock() {
  if (t_clock) return *t_clock;
  IClock* c = g_clock.load();
  return c ? *c : RealClock::Instance();
}

ThreadClockScope::ThreadClockScope(IClock* clock) : previous_(t_clock) {
  if (clock) t_clock = clock;
}
ThreadClockScope::~ThreadClockScope() { t_clock = previous_; }

ScopedClock::ScopedClock(IClock& clock) : previous_(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(previous_); }

}  // namespace zr3
