#pragma once
// The simulated calculator as a USB HID device: output reports in, frames to
// the calculator, answer frames cut into input reports. The link faults of
// the scenarios (silence, wrong CRC, short or split answers, foreign report
// number, delays) live here; transports (socket server, in-process backend)
// only move the 64-byte reports.
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "links/HidBackend.h"
#include "sim/Calculator.h"

namespace zr3::sim {

inline constexpr uint16_t kCalculatorVendorId = 0x2047;
inline constexpr uint16_t kCalculatorProductId = 0x0301;
inline constexpr const char* kCalculatorManufacturer = "Texas Instruments";
inline constexpr const char* kCalculatorProduct = "MSP430-based HID Device";
inline constexpr size_t kCalculatorReportLength = 64;
// Longest frame either side accepts.
inline constexpr size_t kMaxFrame = 2148;

class CalculatorHid {
 public:
  using Report = std::array<uint8_t, kCalculatorReportLength>;
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  // `calc` must outlive this object.
  explicit CalculatorHid(Calculator& calc);

  Calculator& Device() { return calc_; }
  // Identity as the HID layer reports it, with the given path.
  HidDeviceInfo Info(const std::string& path) const;
  // The identification line of the socket protocol, "\n" included.
  std::string IdentityLine() const;

  // A new connection: forget half-received frames and undelivered answers.
  void Reset();
  // One output report from the host (byte 0 the report number).
  void PutReport(const uint8_t* report, size_t n);
  // The next input report due by `nowTick` (zr3::Clock().TickMs()).
  bool TakeReport(uint64_t nowTick, Report& out);
  // Tick at which the next report is due; kNever when none is pending.
  uint64_t NextDueTick() const;
  // The device has dropped off the bus and has nothing left to deliver.
  bool Gone() const;
  // The cable pulled now: answers not yet delivered are lost with the device.
  void Unplug();
  // Complete request frames received since construction.
  size_t FramesSeen() const;

 private:
  void HandleFrame(uint64_t nowTick);
  void Queue(const std::vector<uint8_t>& answer, uint64_t due);

  Calculator& calc_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> inbound_;
  bool discarding_ = false;  // rest of an oversized message is dropped
  struct Pending {
    uint64_t due;
    Report report;
  };
  std::deque<Pending> pending_;
  size_t frames_ = 0;
  size_t answers_ = 0;
};

}  // namespace zr3::sim
