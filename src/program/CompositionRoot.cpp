#include "program/CompositionRoot.h"

#include <cstdlib>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Clock.h"
#include "app/Settings.h"
#include "links/HidBackend.h"
#include "links/SerialBackend.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/Scenarios.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "verification/VerifySession.h"

namespace zr3 {

namespace {

// The folder of simulated HID devices (zr3-sim --hid-dir) for real-time training.
constexpr const char* kHidSimDirVariable = "ZR3_HID_SIM_DIR";

StationConfig BaseConfig() {
  StationConfig c;
  c.productionDb = TheApp().DbConnection();
  const int retry = ReadSetting(settings::kProductionRetryMinutes);
  c.productionRetryMinutes = retry > 0 ? static_cast<unsigned>(retry) : 0;
  return c;
}

// Real devices: hidapi, or the sockets of zr3-sim when the variable names a
// folder; the stand's port from settings.ini.
class DeviceRoot final : public CompositionRoot {
 public:
  DeviceRoot() {
    const char* dir = std::getenv(kHidSimDirVariable);
    hid_ = dir && *dir ? MakeSocketHidBackend(dir) : MakeHidapiBackend();
  }
  StationConfig MakeStationConfig() const override {
    StationConfig c = BaseConfig();
    c.hidBackend = hid_.get();
    return c;
  }
  VerificationSettings RunSettings(const StartupContext& ctx) const override {
    return SettingsFromStartup(ctx);
  }
  int StandPort() const override { return -1; }
  bool Simulated() const override { return false; }

 private:
  std::unique_ptr<IHidBackend> hid_;
};

constexpr const char* kSimCalculatorPath = "sim:calculator";
constexpr const char* kSimStandPath = "sim:pln5";
constexpr int kSimStandPort = 1;

// A simulated calculator on USB and a simulated stand on COM1, sharing what
// the stand feeds, on a virtual clock (or the real one).
class SimulatedRoot final : public CompositionRoot {
 public:
  SimulatedRoot(const sim::CalculatorOptions& options, sim::StandFault fault, bool virtualClock)
      : clock_(RealClock::Instance().LocalNow()),
        scoped_(virtualClock ? static_cast<IClock&>(clock_) : RealClock::Instance()),
        virtualClock_(virtualClock),
        calc_(options, &state_),
        stand_(&state_, fault),
        port_(kSimStandPath, &stand_) {
    backend_.AddDevice(kSimCalculatorPath, calc_);
  }
  StationConfig MakeStationConfig() const override {
    StationConfig c = BaseConfig();
    c.hidBackend = &backend_;
    c.serialPaths = [](int n) {
      return n == kSimStandPort ? std::string(kSimStandPath) : DefaultSerialPortPath(n);
    };
    return c;
  }
  VerificationSettings RunSettings(const StartupContext& ctx) const override {
    VerificationSettings s = SettingsFromStartup(ctx);
    s.standPort = kSimStandPort;
    // The virtual time never reaches a stored record.
    if (virtualClock_) s.recordClock = &RealClock::Instance();
    return s;
  }
  int StandPort() const override { return kSimStandPort; }
  bool Simulated() const override { return true; }

 private:
  VirtualClock clock_;
  ScopedClock scoped_;
  bool virtualClock_;
  sim::StandState state_;
  sim::Calculator calc_;
  sim::StandSimulator stand_;
  sim::InProcessStandPort port_;
  mutable sim::InProcessHidBackend backend_;
};

}  // namespace

bool CompositionRoot::ScenarioKnown(const std::string& scenario, std::string* error) {
  if (scenario.empty() || sim::FindScenario(scenario, nullptr) ||
      sim::FindStandFault(scenario, nullptr))
    return true;
  if (error) *error = "Неизвестный сценарий имитатора: " + scenario;
  return false;
}

std::unique_ptr<CompositionRoot> CompositionRoot::Make(const ProgramChoice& choice,
                                                       std::string* error) {
  if (!choice.simulate) return std::make_unique<DeviceRoot>();
  sim::CalculatorOptions options;
  sim::StandFault fault = sim::StandFault::kNone;
  if (!choice.scenario.empty()) {
    if (sim::FindScenario(choice.scenario, nullptr)) {
      options.scenario = choice.scenario;
    } else if (!sim::FindStandFault(choice.scenario, &fault)) {
      if (error) *error = "Неизвестный сценарий имитатора: " + choice.scenario;
      return nullptr;
    }
  }
  return std::make_unique<SimulatedRoot>(options, fault, choice.virtualClock);
}

std::unique_ptr<Station> CompositionRoot::MakeStation(IUserInterface& ui) const {
  return std::make_unique<Station>(ui, MakeStationConfig());
}

}  // namespace zr3
