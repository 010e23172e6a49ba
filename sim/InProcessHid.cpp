/*
 * Connects the HID layer to simulated calculators by direct calls. Every added device has a slot,
 * shared between the backend and the device object opened on it; Open claims the slot and the
 * device's destructor frees it. Writes go straight into the slot's report layer, which queues the
 * answer, and reads take it from there, passing any waiting time on Clock().
 */
#include "sim/InProcessHid.h"

#include <algorithm>
#include <cstring>

#include "app/Clock.h"

namespace zr3::sim {

// The mutex guards only the open flag; the port does its own locking.
struct InProcessHidBackend::Slot {
  Slot(const std::string& p, Calculator& c) : path(p), port(c) {}
  std::string path;
  CalculatorHid port;
  std::mutex mutex;
  bool open = false;
};

namespace {

class InProcessDevice final : public IHidDevice {
 public:
  // info_ is built from slot_, so slot_ must stay declared before it.
  explicit InProcessDevice(std::shared_ptr<InProcessHidBackend::Slot> slot)
      : slot_(std::move(slot)), info_(slot_->port.Info(slot_->path)) {}
  ~InProcessDevice() override {
    std::lock_guard lock(slot_->mutex);
    slot_->open = false;
    slot_->port.Reset();
  }

  const HidDeviceInfo& Info() const override { return info_; }

  // The answer is already queued when this returns, so waitMs has no use here. A report that
  // PutReport ignores still gives kOk.
  int WriteReport(const uint8_t* report, size_t n, uint32_t waitMs) override {
    if (slot_->port.Gone()) return hid::kFailed;
    slot_->port.PutReport(report, n);
    return hid::kOk;
  }

  int ReadReport(uint8_t* buf, size_t room, uint32_t waitMs, size_t* got) override {
    if (got) *got = 0;
    CalculatorHid& port = slot_->port;
    if (port.Gone()) return hid::kFailed;
    IClock& clock = Clock();
    uint64_t now = clock.TickMs();
    const uint64_t due = port.NextDueTick();
    // With now 1000 and due 1150, a wait of 200 sleeps 150 and delivers; a wait of 100 skips this,
    // sleeps its 100 below and times out.
    if (due != CalculatorHid::kNever && due > now && due - now <= waitMs) {
      clock.SleepMs(static_cast<uint32_t>(due - now));
      now = clock.TickMs();
    }
    CalculatorHid::Report r;
    if (!port.TakeReport(now, r)) {
      clock.SleepMs(waitMs);
      return port.Gone() ? hid::kFailed : hid::kTimeout;
    }
    // The report has already left the queue, so bytes beyond room are lost.
    const size_t n = std::min(room, r.size());
    if (buf) std::memcpy(buf, r.data(), n);
    if (got) *got = n;
    return hid::kOk;
  }

 private:
  std::shared_ptr<InProcessHidBackend::Slot> slot_;
  HidDeviceInfo info_;
};

}  // namespace

InProcessHidBackend::InProcessHidBackend() = default;
InProcessHidBackend::~InProcessHidBackend() = default;

void InProcessHidBackend::AddDevice(const std::string& path, Calculator& calc) {
  std::lock_guard lock(mutex_);
  slots_.push_back(std::make_shared<Slot>(path, calc));
}

std::vector<HidDeviceInfo> InProcessHidBackend::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<HidDeviceInfo> list;
  for (const auto& s : slots_) {
    if (!s->port.Gone()) list.push_back(s->port.Info(s->path));
  }
  return list;
}

std::unique_ptr<IHidDevice> InProcessHidBackend::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& s : slots_) {
    if (s->path != path) continue;
    // Lock order is backend, then slot. The device made below must not lock the slot in its
    // constructor, as it is still held here.
    std::lock_guard slotLock(s->mutex);
    if (s->open || s->port.Gone()) return nullptr;  // one open connection at a time
    s->open = true;
    s->port.Reset();
    return std::make_unique<InProcessDevice>(s);
  }
  return nullptr;
}

CalculatorHid* InProcessHidBackend::Port(const std::string& path) {
  std::lock_guard lock(mutex_);
  for (const auto& s : slots_) {
    if (s->path == path) return &s->port;
  }
  return nullptr;
}

}  // namespace zr3::sim
