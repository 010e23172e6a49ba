#pragma once
// What the simulated stand currently feeds into the simulated calculator.
// The stand simulator writes it when it accepts a command; the calculator
// simulator reads it when it measures. One object is shared by both devices
// of one simulator instance.
#include <array>
#include <cstdint>
#include <mutex>

namespace zr3::sim {

struct PulseTrain {
  int count = 0;             // pulses in the train (SetN)
  double durationMs = 0;     // pulse duration
  double periodMs = 0;       // pulse period
  bool running = false;      // started and not stopped
  uint64_t startTickMs = 0;  // Clock().TickMs() when started
};

struct StandOutputs {
  double resistanceOhm = 0;            // reference resistance (SetR), as seen by channel 3
  std::array<double, 4> currentMa{};   // I0..I3 (SetI)
  std::array<PulseTrain, 2> pulses{};  // N0, N1
};

class StandState {
 public:
  StandOutputs Get() const {
    std::lock_guard lock(mutex_);
    return outputs_;
  }
  template <class F>
  void Update(F&& change) {
    std::lock_guard lock(mutex_);
    change(outputs_);
  }

  // Pulses of train n delivered by the given tick (all of them once the
  // train has run its course; none when it was never started).
  int PulsesDelivered(int n, uint64_t tickMs) const {
    std::lock_guard lock(mutex_);
    const PulseTrain& p = outputs_.pulses.at(static_cast<std::size_t>(n));
    if (!p.running || p.count <= 0 || tickMs < p.startTickMs) return 0;
    if (p.periodMs <= 0) return p.count;
    const double elapsed = static_cast<double>(tickMs - p.startTickMs);
    const int done = static_cast<int>(elapsed / p.periodMs) + 1;
    return done < p.count ? done : p.count;
  }

 private:
  mutable std::mutex mutex_;
  StandOutputs outputs_;
};

}  // namespace zr3::sim
