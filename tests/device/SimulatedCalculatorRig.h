#pragma once
// A CHeatMeter wired to a simulated calculator through the real USB HID link
// (in-process backend), on the virtual clock. Operations are called directly
// on the test thread; the workers are not started.
#include <memory>

#include "DeviceObserverRecorder.h"
#include "app/Clock.h"
#include "device/CHeatMeter.h"
#include "links/HidBackend.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/StandState.h"

namespace zr3::test {

class SimulatedCalculatorRig {
 public:
  explicit SimulatedCalculatorRig(const sim::CalculatorOptions& options)
      : calc(std::make_unique<sim::Calculator>(options, &stand)) {
    stand.Update([](sim::StandOutputs& o) { o.resistanceOhm = 125.8; });
    backend.AddDevice("sim:calculator", *calc);
    use = std::make_unique<ScopedHidBackend>(backend);
    dev = std::make_unique<CHeatMeter>(&window);
    dev->SetMode(0);
    auto& ch = dev->m_TransmitChanel;
    ch.m_LinkKind = link::kUsbHid;
    ch.m_Protocol = framing::kRtu;
    ch.m_Attempts = 5;
    ch.m_AnswerTimeout = 2;
    ch.m_ByteSize = 8;
    ch.m_BaudRate = 9600;
    found = ch.UsbDevice().FindDevices(kCalculatorVendorId, kCalculatorProductId,
                                       kCalculatorManufacturer, kCalculatorProduct);
  }
  ~SimulatedCalculatorRig() {
    dev.reset();  // closes the link before the device goes
    use.reset();
  }

  // Opens the link without identification (for single operations).
  bool Open() { return dev->m_TransmitChanel.Connect(); }
  bool LinkOpen() { return dev->m_TransmitChanel.UsbDevice().IsOpen(); }

  VirtualClock clock;
  ScopedClock scoped{clock};
  sim::StandState stand;  // the first temperature point is connected
  std::unique_ptr<sim::Calculator> calc;
  sim::InProcessHidBackend backend;
  std::unique_ptr<ScopedHidBackend> use;
  RecordingObserver window;
  std::unique_ptr<CHeatMeter> dev;
  DeviceImage img;
  int found = 0;
};

}  // namespace zr3::test
