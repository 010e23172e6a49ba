#pragma once
// Several stations of one workstation, run side by side: each a calculator
// and a stand with their own workers, reporting to a user interface of its
// own through a relay that names the station in every question's caption
// ("Станция 2: Подтверждение выполнения"). The set starts and stops all of
// them or one, and keeps each station's last outcome.
//
// The stations share what their configurations share (the results file)
// and, when there are several, the production database's link: one thread,
// one connection and one send-later queue for the stores of all (made from
// the first station's record, unless the configurations bring one of their
// own). Its counts of waiting records reach every station's user interface,
// its log lines and messages the first station's. Beyond that, a station
// whose calculator is gone, whose stand falls silent or that is stopped ends
// its own run only; a front end's user interface that throws from a
// notification loses that notification, and from a question gets the
// question's cancelled answer, so a worker of one station never dies of it.
//
// Threads: as Station. The front end's thread calls the set; each station's
// OnRunFinished comes on that station's worker, after its outcome is kept
// here (ResultOf sees it there already).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "verification/Station.h"
#include "verification/VerificationRun.h"

namespace zr3 {

// One station of the set.
struct StationSpec {
  // How the operator calls it: "Станция 2" (StationName).
  std::string name;
  StationConfig config;
  // What shows this station; outlives the set. Not shared between stations
  // (a front end that shows all in one place gives each its own view).
  IUserInterface* ui = nullptr;
};

// "Станция N" for the station numbered N (from 1).
std::string StationName(int number);
// "Станция 2: Информация": a question's caption as a station asks it (an
// empty caption stands for the style's default one).
std::string StationCaption(const std::string& station, const std::string& caption, unsigned style);

class StationSet {
 public:
  // Makes every station (their workers start). A spec without a user
  // interface is refused: std::invalid_argument.
  explicit StationSet(std::vector<StationSpec> specs);
  // Stops every station, then each ends as Station's destructor ends it.
  ~StationSet();
  StationSet(const StationSet&) = delete;
  StationSet& operator=(const StationSet&) = delete;

  size_t Size() const { return stations_.size(); }
  const std::string& Name(size_t i) const;
  Station& At(size_t i);

  // The production database connected (see Station::ConnectProductionDatabase):
  // once for the shared link, else the station's own. `wait` as there.
  void ConnectProductionDatabases(const std::filesystem::path& resultsPath, bool wait = true);
  // The link the stations share; nullptr with one station (it has its own).
  ProductionLink* SharedProduction() const { return production_.get(); }

  // A run on station i; false when it is busy (its last outcome stays).
  bool Start(size_t i, const VerificationSettings& settings);
  // A run on every idle station with the settings `settingsFor(i)` gives;
  // the number of stations started.
  size_t StartAll(const std::function<VerificationSettings(size_t)>& settingsFor);
  void Stop(size_t i);
  void StopAll();
  bool IsBusy(size_t i) const;
  bool AnyBusy() const;
  // Waits (real time) until no station has a run going; false when `limit`
  // passed first.
  bool WaitAll(std::chrono::milliseconds limit = std::chrono::hours(24));

  struct Result {
    bool started = false;   // a run was started since the set was made
    bool finished = false;  // ... and has ended; `outcome` is its outcome
    RunOutcome outcome;
  };
  Result ResultOf(size_t i) const;

 private:
  class Relay;
  class ProductionUi;
  struct Slot;
  void Finished(size_t i, const RunOutcome& outcome);
  void Ended(size_t i);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Slot>> stations_;
  // After the stations: the link goes after every station that uses it, and
  // before the relays its user interface reaches.
  std::unique_ptr<ProductionUi> productionUi_;
  std::unique_ptr<ProductionLink> production_;
};

}  // namespace zr3
