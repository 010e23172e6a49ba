#include "program/CompositionRoot.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Clock.h"
#include "app/Settings.h"
#include "app/StationSettings.h"
#include "links/HidBackend.h"
#include "links/SerialBackend.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/Scenarios.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "verification/StationSet.h"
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
    // Station 1 of settings.ini: its calculator by path or serial when named
    // there, never one another station claims. Its stand port stays the
    // run's (the window's port choice).
    const std::vector<StationSettings> stations = ConfiguredStations(AppProfile());
    c.identity = stations.front();
    c.identity.standPort = -1;
    c.otherStations.assign(stations.begin() + 1, stations.end());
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

// One simulated pair: a calculator on USB and a stand on COM1 of its
// station, sharing what the stand feeds. The first pair's device paths are
// the ones training has always had; the others are numbered.
struct SimulatedPair {
  // `start`: the local time of a clock of the pair's own (several pairs on
  // virtual clocks); nullptr: the process's clock.
  SimulatedPair(int number, const sim::CalculatorOptions& options, sim::StandFault fault,
                const SystemTime* start)
      : ownClock(start ? std::make_unique<VirtualClock>(*start) : nullptr),
        calcPath(number == 1 ? std::string(kSimCalculatorPath)
                             : std::string(kSimCalculatorPath) + "-" + std::to_string(number)),
        standPath(number == 1 ? std::string(kSimStandPath)
                              : std::string(kSimStandPath) + "-" + std::to_string(number)),
        calc(WithSerial(options, number), &state),
        stand(&state, fault),
        port(standPath, &stand) {
    backend.AddDevice(calcPath, calc);
  }
  static sim::CalculatorOptions WithSerial(sim::CalculatorOptions o, int number) {
    o.serial += static_cast<uint32_t>(number - 1);
    return o;
  }
  StationConfig Config(StationConfig c) {
    c.hidBackend = &backend;
    c.clock = ownClock.get();
    c.serialPaths = [path = standPath](int n) {
      return n == kSimStandPort ? path : DefaultSerialPortPath(n);
    };
    return c;
  }

  std::unique_ptr<VirtualClock> ownClock;
  std::string calcPath, standPath;
  sim::StandState state;
  sim::Calculator calc;
  sim::StandSimulator stand;
  sim::InProcessStandPort port;
  sim::InProcessHidBackend backend;
};

// The simulated pairs, on a virtual clock (or the real one).
class SimulatedRoot final : public CompositionRoot {
 public:
  SimulatedRoot(const sim::CalculatorOptions& options, sim::StandFault fault, bool virtualClock,
                int pairs)
      : start_(RealClock::Instance().LocalNow()),
        clock_(start_),
        scoped_(virtualClock ? static_cast<IClock&>(clock_) : RealClock::Instance()),
        virtualClock_(virtualClock) {
    // One pair runs on the process's clock, as training always has; several
    // on virtual clocks each on its own, all starting where the process's
    // does (a wait of one station passes no time for another).
    const bool own = virtualClock && pairs > 1;
    for (int n = 1; n <= std::max(pairs, 1); ++n)
      pairs_.push_back(std::make_unique<SimulatedPair>(n, options, fault, own ? &start_ : nullptr));
  }
  StationConfig MakeStationConfig() const override {
    return pairs_.front()->Config(BaseConfig());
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
  int StationCount() const override { return static_cast<int>(pairs_.size()); }
  bool MakeStationConfigFor(int number, StationConfig* config,
                            std::string* error) const override {
    if (number < 1 || number > StationCount()) {
      if (error)
        *error = StationName(number) + ": в учебном режиме имитаторов " +
                 std::to_string(StationCount()) + " (--stations N)";
      return false;
    }
    *config = pairs_[static_cast<size_t>(number - 1)]->Config(BaseConfig());
    return true;
  }

 private:
  SystemTime start_;
  VirtualClock clock_;
  ScopedClock scoped_;
  bool virtualClock_;
  std::vector<std::unique_ptr<SimulatedPair>> pairs_;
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
  return std::make_unique<SimulatedRoot>(options, fault, choice.virtualClock, choice.stations);
}

bool CompositionRoot::MakeStationConfigFor(int number, StationConfig* config,
                                           std::string* error) const {
  if (number == 1) {
    *config = MakeStationConfig();
    return true;
  }
  // Only the first station's devices are in settings.ini so far.
  if (error)
    *error = StationName(number) + " не настроена: в settings.ini заданы порт стенда и прибор "
             "только первой станции";
  return false;
}

VerificationSettings CompositionRoot::RunSettingsFor(int number, const StartupContext& ctx) const {
  VerificationSettings s = RunSettings(ctx);
  if (number > 1 && !s.reportPath.empty()) {
    const std::filesystem::path& p = s.reportPath;
    s.reportPath = p.parent_path() / (p.stem().string() + "_" + std::to_string(number) +
                                      p.extension().string());
  }
  return s;
}

std::unique_ptr<Station> CompositionRoot::MakeStation(IUserInterface& ui) const {
  return std::make_unique<Station>(ui, MakeStationConfig());
}

}  // namespace zr3
