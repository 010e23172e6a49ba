#pragma once
// The composition root: the one place that decides what this process runs
// on, and the only code that knows the simulators. It picks the calculator's
// HID backend (hidapi; simulated devices on sockets in the folder named by
// ZR3_HID_SIM_DIR; the in-process simulators), the stand's port resolver,
// the clock (real, or virtual for the in-process simulators), and the
// settings, and builds the Station a front end works with. Each front end
// (the console, the window) makes one at start and keeps it until it ends.
#include <memory>
#include <string>
#include <vector>

#include "verification/Station.h"
#include "verification/VerificationRun.h"

namespace zr3 {

class StartupContext;

struct ProgramChoice {
  // The training mode: the in-process simulators.
  bool simulate = false;
  // With `simulate`: empty, a calculator scenario name or a stand fault name.
  std::string scenario;
  // With `simulate`: on a virtual clock that starts at the local time now (a
  // whole run in about a second); false: on the real clock, with real
  // countdowns (the window's training mode without --fast).
  bool virtualClock = true;
  // With `simulate`: this many simulated pairs (calculator and stand), one
  // per station, with serial numbers one apart.
  int stations = 1;
};

class CompositionRoot {
 public:
  // nullptr with the reason in *error (an unknown scenario, or a build
  // without the simulators). Whatever it installs (the virtual clock) is in
  // force until the root is destroyed; make it before, and destroy it after,
  // every station built from it.
  static std::unique_ptr<CompositionRoot> Make(const ProgramChoice& choice, std::string* error);
  // Whether the simulators know the scenario (empty: the default one); the
  // reason in *error when not. Nothing is built.
  static bool ScenarioKnown(const std::string& scenario, std::string* error);
  virtual ~CompositionRoot() = default;

  // What a station is built with: the HID backend and stand ports chosen
  // here and the production database's record from Parameters.txt.
  virtual StationConfig MakeStationConfig() const = 0;
  std::unique_ptr<Station> MakeStation(IUserInterface& ui) const;
  // The run's settings from the start-up state, with the stand port of the
  // simulated stand in the training mode.
  virtual VerificationSettings RunSettings(const StartupContext& ctx) const = 0;

  // --- several stations (numbered from 1; station 1 is the one above) ---
  // How many stations this process can run (by default the one).
  virtual int StationCount() const { return 1; }
  // Their numbers, ascending (settings.ini may leave gaps: [Station2], [Station4]).
  virtual std::vector<int> StationNumbers() const;
  // How the operator calls station `number`: its Name from settings.ini, or
  // "Станция N".
  virtual std::string NameOfStation(int number) const;
  // What keeps stations of `numbers` from running together (StationConflicts,
  // and a station beside station 1 without a stand port of its own), one text
  // each; the stations concerned in *conflicting (ascending, once each).
  virtual std::vector<std::string> ConflictsAmong(const std::vector<int>& numbers,
                                                  std::vector<int>* conflicting) const;
  // What station `number` is built with; false with the reason in *error
  // when it is not there (no section in settings.ini, or beyond the
  // simulated pairs). By default only station 1.
  virtual bool MakeStationConfigFor(int number, StationConfig* config, std::string* error) const;
  // The run's settings of station `number`: those of RunSettings, with a
  // report of the station's own beside station 1's (Report_2.htm, ...).
  VerificationSettings RunSettingsFor(int number, const StartupContext& ctx) const;
  // The stand's port number of the simulated stand; -1: the configured one.
  virtual int StandPort() const = 0;
  // The training mode is in force.
  virtual bool Simulated() const = 0;
};

}  // namespace zr3
