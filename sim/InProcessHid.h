#pragma once
// In-process HID backend: plugs simulated calculators into the links' HID
// layer without sockets, for tests and the training mode. Works on the
// virtual clock: a read with nothing due sleeps on zr3::Clock().
//
//   sim::StandState stand;
//   sim::Calculator calc(options, &stand);
//   sim::InProcessHidBackend backend;
//   backend.AddDevice("sim:calculator", calc);
//   ScopedHidBackend use(backend);
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/HidBackend.h"
#include "sim/CalculatorHid.h"

namespace zr3::sim {

class InProcessHidBackend final : public IHidBackend {
 public:
  InProcessHidBackend();
  ~InProcessHidBackend() override;

  // Adds a device at `path` (enumerated in the order added). `calc` must
  // outlive the backend and every device opened through it.
  void AddDevice(const std::string& path, Calculator& calc);

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;

  // The report layer of a device (for tests); nullptr for an unknown path.
  CalculatorHid* Port(const std::string& path);

  struct Slot;  // one device; shared with the devices opened on it

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace zr3::sim
