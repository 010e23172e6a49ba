#include "sim/StandSimulator.h"

#include "app/Clock.h"
#include "model/Pln5Tables.h"

namespace zr3::sim {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Length of the command that starts with `first`, 0 for a byte no command
// starts with.
size_t CommandLength(uint8_t first) {
  // Lengths include the closing CR and LF: W carries a register and a value, P and C one argument
  // byte.
  switch (first) {
    case 'W': return 5;
    case 'P':
    case 'C': return 4;
    default: return 0;
  }
}

void Append(std::vector<uint8_t>* out, const char* text) {
  for (const char* p = text; *p; ++p) out->push_back(static_cast<uint8_t>(*p));
}

}  // namespace

const std::vector<StandFaultInfo>& AllStandFaults() {
  static const std::vector<StandFaultInfo> kAll = {
      {StandFault::kNone, "stand-sound", "стенд исправен"},
      {StandFault::kSilent, "stand-silent", "стенд не отвечает"},
      {StandFault::kNoOk, "stand-no-ok", "стенд повторяет команду, но не отвечает \"Ok\""},
      {StandFault::kNoOkOnce, "stand-no-ok-once", "первая команда остаётся без \"Ok\""},
      {StandFault::kNoEcho, "stand-no-echo", "стенд отвечает \"Ok\" без повтора команды"},
      {StandFault::kVanish, "stand-vanish", "стенд пропадает после первого пуска импульсов"},
      {StandFault::kFallsSilent, "stand-falls-silent",
       "стенд перестаёт отвечать после первого пуска импульсов, линия остаётся подключённой"},
  };
  return kAll;
}

bool FindStandFault(std::string_view name, StandFault* out) {
  for (const auto& f : AllStandFaults()) {
    if (name == f.name) {
      if (out) *out = f.id;
      return true;
    }
  }
  return false;
}

const char* StandFaultName(StandFault fault) {
  for (const auto& f : AllStandFaults())
    if (f.id == fault) return f.name;
  return "?";
}

StandSimulator::StandSimulator(StandState* state, StandFault fault)
    : state_(state), fault_(fault) {}

bool StandSimulator::Vanished() const {
  std::lock_guard lock(mutex_);
  return vanished_;
}

void StandSimulator::Vanish() {
  std::lock_guard lock(mutex_);
  vanished_ = true;
}

std::vector<std::vector<uint8_t>> StandSimulator::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

size_t StandSimulator::CommandCount() const {
  std::lock_guard lock(mutex_);
  return commands_.size();
}

void StandSimulator::ClearCommands() {
  std::lock_guard lock(mutex_);
  commands_.clear();
}

void StandSimulator::ResetInput() {
  std::lock_guard lock(mutex_);
  // Drops only a partly received command; the recorded commands and the programmed registers stay.
  input_.clear();
}

void StandSimulator::Receive(const uint8_t* data, size_t n, std::vector<uint8_t>* reply) {
  std::lock_guard lock(mutex_);
  // vanished_ is tested before each byte, so whatever follows the fatal command in the same buffer
  // is ignored.
  for (size_t i = 0; i < n && !vanished_; ++i) Feed(data[i], reply);
}

void StandSimulator::Feed(uint8_t byte, std::vector<uint8_t>* reply) {
  // Resynchronise on the next byte a command can start with.
  if (input_.empty() && CommandLength(byte) == 0) return;
  input_.push_back(byte);
  const size_t want = CommandLength(input_[0]);
  if (input_.size() < want) return;
  if (input_[want - 2] != kCr || input_[want - 1] != kLf) {
    // Not a command after all: drop its first byte and look again (at most
    // four bytes go round again).
    std::vector<uint8_t> rest(input_.begin() + 1, input_.end());
    input_.clear();
    for (uint8_t b : rest) Feed(b, reply);
    return;
  }
  std::vector<uint8_t> command;
  command.swap(input_);
  commands_.push_back(command);
  if (fault_ == StandFault::kSilent || silenced_) return;
  const bool ok = Execute(command.data(), command.size());
  const bool withhold =
      fault_ == StandFault::kNoOk || (fault_ == StandFault::kNoOkOnce && !firstAnswered_);
  firstAnswered_ = true;
  if (reply) {
    if (fault_ != StandFault::kNoEcho) reply->insert(reply->end(), command.begin(), command.end());
    Append(reply, ok && !withhold ? "Ok\r\n" : "Er\r\n");
  }
  if (fault_ == StandFault::kVanish && command[0] == 'C' && ok) vanished_ = true;
  if (fault_ == StandFault::kFallsSilent && command[0] == 'C' && command[1] == 1 && ok)
    silenced_ = true;
}

bool StandSimulator::Execute(const uint8_t* c, size_t n) {
  switch (c[0]) {
    case 'W': return Write(c[1], c[2]);
    case 'P':
      if (c[1] != 1) return false;
      // Stays set from here on; Start refuses to switch pulses on until it is.
      nSelected_ = true;
      return true;
    case 'C':
      if (c[1] > 1) return false;
      return Start(c[1] == 1);
    default: return false;
  }
}

bool StandSimulator::Write(uint8_t reg, uint8_t value) {
  if (reg == 'd') {
    if (value >= kPln5ReferenceCount) return false;
    // The value is an index into the reference table, not a resistance, hence the range check
    // before it.
    if (state_) state_->Update([&](StandOutputs& o) { o.resistanceOhm = kPln5Resistances[value]; });
    return true;
  }
  if (reg >= 0x60 && reg < 0x60 + kPln5CurrentOutputs) {
    if (value >= kPln5ReferenceCount) return false;
    // The register's offset from 0x60 selects the current output, so 0x61 stands for index 1.
    const size_t k = reg - 0x60u;
    if (state_) state_->Update([&](StandOutputs& o) { o.currentMa[k] = kPln5Currents[value]; });
    return true;
  }
  // Pulse registers: count low/high and timing low/high of N0 and N1. A
  // train being reprogrammed stops.
  int n = -1;
  // Each write replaces one byte of a 16-bit register and keeps the other. Writing 0x2C to j and
  // then 0x01 to k gives 0x012C, a count of 300, in either order.
  switch (reg) {
    case 'j':
      n = 0;
      count_[0] = static_cast<uint16_t>((count_[0] & 0xFF00) | value);
      break;
    case 'k':
      n = 0;
      count_[0] = static_cast<uint16_t>((count_[0] & 0x00FF) | value << 8);
      break;
    case 'l':
      n = 1;
      count_[1] = static_cast<uint16_t>((count_[1] & 0xFF00) | value);
      break;
    case 'm':
      n = 1;
      count_[1] = static_cast<uint16_t>((count_[1] & 0x00FF) | value << 8);
      break;
    case 'e':
      n = 0;
      timing_[0] = static_cast<uint16_t>((timing_[0] & 0xFF00) | value);
      break;
    case 'f':
      n = 0;
      timing_[0] = static_cast<uint16_t>((timing_[0] & 0x00FF) | value << 8);
      break;
    case 'g':
      n = 1;
      timing_[1] = static_cast<uint16_t>((timing_[1] & 0xFF00) | value);
      break;
    case 'h':
      n = 1;
      timing_[1] = static_cast<uint16_t>((timing_[1] & 0x00FF) | value << 8);
      break;
    default: return false;
  }
  UpdateTrain(n);
  return true;
}

// Publishes the registers after each byte written. While the timing code is invalid, the previous
// duration and period stay in the outputs.
void StandSimulator::UpdateTrain(int n) {
  if (!state_) return;
  int p = 0, d = 0;
  // Between the low and the high byte the code may be no valid code yet.
  const bool valid = gPln5DecodeTiming(timing_[n], &p, &d);
  state_->Update([&](StandOutputs& o) {
    PulseTrain& t = o.pulses[static_cast<size_t>(n)];
    t.running = false;
    t.count = count_[n];
    if (valid) {
      t.durationMs = gPln5Duration(d);
      t.periodMs = gPln5Period(p);
    }
  });
}

bool StandSimulator::Start(bool on) {
  if (on && !nSelected_) return false;
  // All outputs are checked before anything is changed, so a refused start leaves every train as
  // it was. An output with a zero count needs no valid timing, as it will not be started.
  if (on) {
    for (int n = 0; n < kPln5PulseOutputs; ++n)
      if (count_[n] > 0 && !gPln5DecodeTiming(timing_[n], nullptr, nullptr)) return false;
  }
  if (!state_) return true;
  // Read once, so that trains started together share the same start tick.
  const uint64_t now = Clock().TickMs();
  state_->Update([&](StandOutputs& o) {
    for (int n = 0; n < kPln5PulseOutputs; ++n) {
      PulseTrain& t = o.pulses[static_cast<size_t>(n)];
      // On a start, an output with count 0 is left alone; a stop clears running on all of them.
      if (on && count_[n] > 0) {
        t.running = true;
        t.startTickMs = now;
      } else if (!on) {
        t.running = false;
      }
    }
  });
  return true;
}

}  // namespace zr3::sim
