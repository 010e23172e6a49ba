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

std::string NotConfiguredText(int number) {
  return StationName(number) + " не настроена: в settings.ini нет секции [" +
         StationSection(number) + "]";
}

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
    StationConfig c;
    std::string error;
    MakeStationConfigFor(1, &c, &error);
    return c;
  }
  int StationCount() const override { return static_cast<int>(Stations().size()); }
  std::vector<int> StationNumbers() const override {
    std::vector<int> out;
    for (const StationSettings& s : Stations()) out.push_back(s.number);
    return out;
  }
  std::string NameOfStation(int number) const override {
    for (const StationSettings& s : Stations())
      if (s.number == number) return s.name;
    return StationName(number);
  }
  // Station `number` of settings.ini: its calculator by path or serial when
  // named there, never one another station claims; its stand port fixed
  // where its section gives one, else the run's (the window's port choice).
  bool MakeStationConfigFor(int number, StationConfig* config, std::string* error) const override {
    const std::vector<StationSettings> stations = Stations();
    const auto own = std::find_if(stations.begin(), stations.end(),
                                  [&](const StationSettings& s) { return s.number == number; });
    if (own == stations.end()) {
      if (error) *error = NotConfiguredText(number);
      return false;
    }
    StationConfig c = BaseConfig();
    c.hidBackend = hid_.get();
    c.identity = *own;
    if (!AppProfile().Find(StationSection(number), settings::kStationStandPort))
      c.identity.standPort = -1;
    for (const StationSettings& s : stations)
      if (s.number != number) c.otherStations.push_back(s);
    *config = std::move(c);
    return true;
  }
  std::vector<std::string> ConflictsAmong(const std::vector<int>& numbers,
                                          std::vector<int>* conflicting) const override {
    std::vector<StationSettings> chosen;
    for (const StationSettings& s : Stations())
      if (std::find(numbers.begin(), numbers.end(), s.number) != numbers.end()) chosen.push_back(s);
    std::vector<std::string> out;
    std::vector<int> numbersOut;
    // Beside another station, one without a stand port of its own would use
    // station 1's.
    if (chosen.size() > 1)
      for (const StationSettings& s : chosen)
        if (s.number != 1 && s.standPort <= 0) {
          out.push_back(NoStandPortText(s.name, StationSection(s.number)));
          numbersOut.push_back(s.number);
        }
    for (size_t i = 0; i < chosen.size(); ++i)
      for (size_t j = i + 1; j < chosen.size(); ++j) {
        const std::vector<std::string> texts = StationConflicts({chosen[i], chosen[j]});
        if (texts.empty()) continue;
        out.insert(out.end(), texts.begin(), texts.end());
        numbersOut.push_back(chosen[i].number);
        numbersOut.push_back(chosen[j].number);
      }
    std::sort(numbersOut.begin(), numbersOut.end());
    numbersOut.erase(std::unique(numbersOut.begin(), numbersOut.end()), numbersOut.end());
    if (conflicting) *conflicting = std::move(numbersOut);
    return out;
  }
  VerificationSettings RunSettings(const StartupContext& ctx) const override {
    return SettingsFromStartup(ctx);
  }
  int StandPort() const override { return -1; }
  bool Simulated() const override { return false; }

 private:
  static std::vector<StationSettings> Stations() { return ConfiguredStations(AppProfile()); }
  std::unique_ptr<IHidBackend> hid_;
};

constexpr const char* kSimCalculatorPath = "sim:calculator";
constexpr const char* kSimStandPath = "sim:pln5";
constexpr int kSimStandPort = 1;

// One simulated pair: a calculator on USB and a stand on COM1 of its
// station, sharing what the stand feeds. The first pair's device paths are
// the ones training has always had; the others are numbered. All the
// calculators sit on one USB (the root's backend): a station takes its own
// by its path, as on a real workstation.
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
    identity.number = number;
    identity.name = StationName(number);
    identity.hidPath = calcPath;
  }
  static sim::CalculatorOptions WithSerial(sim::CalculatorOptions o, int number) {
    o.serial += static_cast<uint32_t>(number - 1);
    return o;
  }
  StationConfig Config(StationConfig c, IHidBackend& backend) {
    c.hidBackend = &backend;
    c.identity = identity;
    c.clock = ownClock.get();
    c.serialPaths = [path = standPath](int n) {
      return n == kSimStandPort ? path : DefaultSerialPortPath(n);
    };
    return c;
  }

  std::unique_ptr<VirtualClock> ownClock;
  std::string calcPath, standPath;
  StationSettings identity;
  sim::StandState state;
  sim::Calculator calc;
  sim::StandSimulator stand;
  sim::InProcessStandPort port;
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
    backend_ = std::make_unique<sim::InProcessHidBackend>();
    for (const auto& p : pairs_) backend_->AddDevice(p->calcPath, p->calc);
  }
  ~SimulatedRoot() override {
    // Before the calculators it serves.
    backend_.reset();
  }
  StationConfig MakeStationConfig() const override { return Config(0); }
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
  bool MakeStationConfigFor(int number, StationConfig* config, std::string* error) const override {
    if (number < 1 || number > StationCount()) {
      if (error)
        *error = StationName(number) + ": в учебном режиме имитаторов " +
                 std::to_string(StationCount()) + " (--stations N)";
      return false;
    }
    *config = Config(static_cast<size_t>(number - 1));
    return true;
  }

 private:
  // Pair i's station; the other pairs' calculators are the other stations'.
  StationConfig Config(size_t i) const {
    StationConfig c = pairs_[i]->Config(BaseConfig(), *backend_);
    for (size_t k = 0; k < pairs_.size(); ++k)
      if (k != i) c.otherStations.push_back(pairs_[k]->identity);
    return c;
  }

  SystemTime start_;
  VirtualClock clock_;
  ScopedClock scoped_;
  bool virtualClock_;
  std::vector<std::unique_ptr<SimulatedPair>> pairs_;
  std::unique_ptr<sim::InProcessHidBackend> backend_;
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
  if (error) *error = NotConfiguredText(number);
  return false;
}

std::vector<int> CompositionRoot::StationNumbers() const {
  std::vector<int> out;
  for (int n = 1; n <= StationCount(); ++n) out.push_back(n);
  return out;
}

std::string CompositionRoot::NameOfStation(int number) const { return StationName(number); }

std::vector<std::string> CompositionRoot::ConflictsAmong(const std::vector<int>&,
                                                         std::vector<int>* conflicting) const {
  if (conflicting) conflicting->clear();
  return {};
}

VerificationSettings CompositionRoot::RunSettingsFor(int number, const StartupContext& ctx) const {
  VerificationSettings s = RunSettings(ctx);
  if (number > 1 && !s.reportPath.empty()) {
    const std::filesystem::path& p = s.reportPath;
    s.reportPath = p.parent_path() /
                   (p.stem().string() + "_" + std::to_string(number) + p.extension().string());
  }
  return s;
}

std::unique_ptr<Station> CompositionRoot::MakeStation(IUserInterface& ui) const {
  return std::make_unique<Station>(ui, MakeStationConfig());
}

}  // namespace zr3
