#pragma once
// Simulated ПЛН5 stand: takes the bytes the workstation sends, executes every
// complete command, writes what the stand now feeds into StandState and
// answers with the echo of the command followed by "Ok" CR LF. A command the
// real stand would not take (value out of its tables, unknown register) is
// echoed and answered "Er" CR LF. Transports (pty, in-process port) sit on top.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim/StandState.h"

namespace zr3::sim {

enum class StandFault {
  kNone,
  kSilent,       // never answers, changes nothing
  kNoOk,         // echoes every command but never acknowledges it
  kNoOkOnce,     // the first command goes unacknowledged, then all is well
  kNoEcho,       // answers "Ok" without the echo
  kVanish,       // the link goes away right after the first pulse start
  kFallsSilent,  // answers up to the first pulse start, then never again; the line stays open
};

struct StandFaultInfo {
  StandFault id;
  const char* name;
  const char* description;  // one line, Russian
};
const std::vector<StandFaultInfo>& AllStandFaults();
bool FindStandFault(std::string_view name, StandFault* out);
const char* StandFaultName(StandFault f);

// Line settings the stand listens at; anything else is noise to it.
inline constexpr int kStandBaud = 2400;

class StandSimulator {
 public:
  // `state` may be null (nothing attached); it must outlive the simulator.
  explicit StandSimulator(StandState* state, StandFault fault = StandFault::kNone);

  // Bytes from the workstation; what the stand sends back is appended to
  // `reply`. Partial commands wait for the rest.
  void Receive(const uint8_t* data, size_t n, std::vector<uint8_t>* reply);
  // Drops a partial command (the line was purged or reconfigured).
  void ResetInput();

  // True once the vanish fault has struck (or Vanish was called).
  bool Vanished() const;
  // Goes away now: the line is dead from here on (tests make the stand
  // vanish at a chosen step of a run).
  void Vanish();
  StandFault Fault() const { return fault_; }

  // Every complete command received so far, CR LF included.
  std::vector<std::vector<uint8_t>> Commands() const;
  size_t CommandCount() const;
  void ClearCommands();

 private:
  void Feed(uint8_t byte, std::vector<uint8_t>* reply);
  // Executes one complete command; false when the stand refuses it.
  bool Execute(const uint8_t* c, size_t n);
  bool Write(uint8_t reg, uint8_t value);
  bool Start(bool on);
  void UpdateTrain(int n);

  StandState* state_;
  StandFault fault_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> input_;
  std::vector<std::vector<uint8_t>> commands_;
  bool vanished_ = false;
  bool silenced_ = false;  // the falls-silent fault has struck
  bool firstAnswered_ = false;
  bool nSelected_ = false;
  uint16_t count_[2] = {};
  uint16_t timing_[2] = {};
};

}  // namespace zr3::sim
