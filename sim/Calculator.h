#pragma once
// Simulated heat calculator: its register map, clock, hourly archive, totals,
// current values and service commands, measuring what the simulated stand
// feeds it. Frames in, frames out: the HID report layer (CalculatorHid.h) and
// the transports (socket server, in-process backend) sit on top.
//
// Time comes from zr3::Clock() and is evaluated lazily on every request, so
// the device runs in real time in zr3-sim and in virtual time in tests
// (construct it after the virtual clock is in force: its clock starts at the
// clock's local time). Thread-safe: the transports and the stand may call it
// from their own threads.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/SystemTime.h"
#include "links/ProtocolCodes.h"
#include "model/DeviceLayouts.h"
#include "model/Modification.h"
#include "sim/Scenarios.h"

namespace zr3::sim {

class StandState;

// Which sum the stored calibration checksum (tune block) matches.
enum class ChecksumCase {
  kMatch,     // the sum the host computes first: 240 bytes compact, 294 full
  kMatch198,  // the 198-byte sum (accepted on the compact platform only)
  kMismatch,  // neither
};
bool ParseChecksumCase(std::string_view text, ChecksumCase* out);  // "match", "198", "none"
const char* ChecksumCaseName(ChecksumCase c);

// Everything that makes one simulated calculator; zr3-sim's options map onto
// it one to one.
struct CalculatorOptions {
  int model = 2;                   // 0..5 (0..4 on the compact platform)
  uint16_t platformWord = 0x0500;  // below 0x0500: compact layouts
  uint16_t firmware = 0x0501;
  uint16_t hardware = 0x0300;
  uint32_t serial = 10000001;
  bool calibrationLocked = true;
  ChecksumCase checksum = ChecksumCase::kMatch;
  uint16_t deviceType = kZr3DeviceType;
  std::string scenario = "sound";

  // False with a reason for a configuration the simulator cannot be.
  bool Validate(std::string* why) const;
};

// Exception and service-command codes: links/ProtocolCodes.h (exc::, cmd::).

// Volume of one N0 pulse, m3.
inline constexpr double kVerificationPulseM3 = 2.0;
inline constexpr double kWorkingPulseM3 = 0.01;
// Offset of the drifted channels in the drift scenarios, K.
inline constexpr double kDriftK = 0.2;

class Calculator {
 public:
  // `stand` may be null (nothing connected); it must outlive the calculator.
  // Invalid options are used as given where possible; check Validate() first.
  Calculator(const CalculatorOptions& options, StandState* stand);

  const CalculatorOptions& Options() const { return options_; }
  Scenario ActiveScenario() const { return scenario_; }
  bool IsCompact() const { return compact_; }

  // One request frame (CRC included). Returns false when the device stays
  // silent (bad CRC, garbage); otherwise `answer` holds the answer frame.
  bool HandleFrame(const uint8_t* frame, size_t n, std::vector<uint8_t>& answer);

  // The device has dropped off the bus (disappear scenario, or Vanish).
  bool Vanished() const;
  // Drops off the bus now: no request is answered from here on (tests make
  // a device vanish at a chosen step of a run).
  void Vanish();

  // Identification for the HID layer.
  std::string SerialText() const;  // "%.8u"

  // Introspection (tests, training display).
  SystemTime DeviceNow();
  int PassNumber() const;        // verification commands 3 since the last identification
  int VerificationMode() const;  // 0 working, 1..4 verification
  bool CalibrationLocked() const;
  bool Prepared() const;
  size_t HourlyRecordCount();
  // The full-layout hourly record of the hour that starts at `hourStart`.
  bool HourlyRecord(const SystemTime& hourStart, ArchiveRecord* out);
  uint16_t StoredChecksum() const;

 private:
  struct Measurement {
    std::array<double, kChannelCount> t{};
    std::array<double, kChannelCount> p{};
    std::array<double, kHeatInputMax> tn{};
  };
  struct Accumulator {
    std::array<double, kChannelCount> v{}, m{};
    std::array<double, kHeatInputMax> q12{}, qg{}, qtv{};
    double dp = 0;
    double seconds = 0;
  };
  struct HourRecord {
    ArchiveRecord archive;
    TotalsArchiveRecord totals;
  };

  // Register map refresh and answers.
  void RefreshMap();
  void BuildCurrent();
  void BuildArchiveRegions(uint8_t* requiredException);
  bool ReadRegisters(uint32_t first, uint32_t count, std::vector<uint8_t>& data,
                     uint8_t* exception);
  uint8_t WriteRegisters(uint32_t first, uint32_t count, const uint8_t* data, size_t bytes);
  uint8_t ExecuteServiceCommand();

  // Clock and measurement.
  int64_t DeviceNowMs(uint64_t tick) const;
  uint64_t TickNow();
  void SetDeviceClock(const SystemTime& t);
  void Advance();
  void AccumulateTo(uint64_t tick);
  void CloseHour(int64_t hourStartSec);
  Measurement Measure();
  double DriftK(int channel, double trueT) const;
  bool OpenSystem(int heatInput) const;
  int PulsesSince(uint64_t tick);
  void FillArchiveRecord(ArchiveRecord& r, const Accumulator& a, const Measurement& m,
                         int64_t hourStartSec) const;
  void FillTotalsRecord(TotalsArchiveRecord& r, int64_t hourStartSec) const;
  bool AggregateArchive(uint16_t type, const SystemTime& at, ArchiveRecord* out,
                        TotalsArchiveRecord* totals);

  void BuildCalibration();
  uint16_t ComputeStoredChecksum() const;

  CalculatorOptions options_;
  StandState* stand_;
  Scenario scenario_ = Scenario::kSound;
  bool compact_ = false;
  ModificationDescriptor desc_;

  mutable std::mutex mutex_;
  std::vector<uint8_t> map_;
  RequestBlock request_;
  std::vector<uint8_t> calibration_;  // 294 full / 256 compact (flash record 2)
  uint32_t adjustmentFlags_ = 0;
  uint16_t storedChecksum_ = 0;
  int mode_ = 0;
  bool prepared_ = false;
  int passNumber_ = 0;
  bool vanished_ = false;
  bool tempCalibrated_ = false;
  bool tempCalPending_ = false;

  // Device clock: device time (ms) at tick tickBase_.
  int64_t deviceBaseMs_ = 0;
  uint64_t tickBase_ = 0;
  int64_t nextBoundarySec_ = 0;  // next full hour the device clock will pass
  int64_t segmentStartSec_ = 0;
  uint64_t lastTick_ = 0;  // measurements accumulated up to this tick
  Accumulator segment_;
  Accumulator totals_;
  uint64_t operatingSeconds_ = 0;
  uint32_t recordsClosed_ = 0;

  // Pulse counting on N0: the train last seen and how many of its pulses count.
  struct TrainId {
    bool running = false;
    uint64_t start = 0;
    int count = 0;
    bool operator==(const TrainId&) const = default;
  };
  TrainId train_;
  int trainCounted_ = 0;

  std::map<int64_t, HourRecord> hours_;  // by hour start (epoch-like seconds)
};

}  // namespace zr3::sim
