#include "verification/StationSet.h"

#include <stdexcept>

#include "app/UserInterface.h"

namespace zr3 {

namespace {

std::string DefaultCaption(unsigned style) {
  switch (style & 0xF0u) {
    case mb::kIconError: return "Ошибка";
    case mb::kIconQuestion: return "Подтверждение выполнения";
    case mb::kIconExclamation: return "Внимание";
    default: return kCaptionInformation;
  }
}

}  // namespace

std::string StationName(int number) { return "Станция " + std::to_string(number); }

std::string StationCaption(const std::string& station, const std::string& caption, unsigned style) {
  return station + ": " + (caption.empty() ? DefaultCaption(style) : caption);
}

// Between one station and its user interface: names the station in every
// question, keeps the outcome, and keeps the front end's failures away from
// the station's workers.
class StationSet::Relay final : public IUserInterface {
 public:
  Relay(StationSet& set, size_t index, std::string name, IUserInterface& next)
      : set_(set), index_(index), name_(std::move(name)), next_(next) {}

  void OnLog(const std::string& line) override {
    Guard([&] { next_.OnLog(line); });
  }
  void OnProgress(const std::string& t) override {
    Guard([&] { next_.OnProgress(t); });
  }
  void OnStatus(const std::string& t) override {
    Guard([&] { next_.OnStatus(t); });
  }
  void OnOperation(const std::string& t) override {
    Guard([&] { next_.OnOperation(t); });
  }
  void OnControlText(int id, const std::string& t) override {
    Guard([&] { next_.OnControlText(id, t); });
  }
  void OnBusy(bool busy) override {
    Guard([&] { next_.OnBusy(busy); });
  }
  void OnDeviceInfo(const std::string& t) override {
    Guard([&] { next_.OnDeviceInfo(t); });
  }
  void OnLamp(Lamp lamp) override {
    Guard([&] { next_.OnLamp(lamp); });
  }
  void OnOutOfRange(const std::vector<OutOfRangeEntry>& e) override {
    Guard([&] { next_.OnOutOfRange(e); });
  }
  void OnPassStarted(int pass, int maxPasses, const std::string& why) override {
    Guard([&] { next_.OnPassStarted(pass, maxPasses, why); });
  }
  void OnPointStarted(int point) override {
    Guard([&] { next_.OnPointStarted(point); });
  }
  void OnRunRecord(const ResultsRecord& record) override {
    Guard([&] { next_.OnRunRecord(record); });
  }
  void OnReportReady(const std::filesystem::path& path) override {
    Guard([&] { next_.OnReportReady(path); });
  }
  void OnTaskDone(uint32_t code) override {
    Guard([&] { next_.OnTaskDone(code); });
  }
  void OnProductionPending(int count) override {
    Guard([&] { next_.OnProductionPending(count); });
  }
  void OnRunFinished(const RunOutcome& outcome) override {
    set_.Finished(index_, outcome);
    Guard([&] { next_.OnRunFinished(outcome); });
    set_.Ended(index_);
  }
  int Ask(const Question& q) override {
    Question tagged = q;
    tagged.caption = StationCaption(name_, q.caption, q.style);
    try {
      return next_.Ask(tagged);
    } catch (...) {
      return CancelledAnswer(q.style);
    }
  }

 private:
  template <class F>
  void Guard(F f) {
    try {
      f();
    } catch (...) {
      // The front end's trouble with one notification is no fault of the run.
    }
  }

  StationSet& set_;
  size_t index_;
  std::string name_;
  IUserInterface& next_;
};

struct StationSet::Slot {
  std::string name;
  std::unique_ptr<Relay> relay;
  // After the relay: destroyed first, its workers ended before the relay goes.
  std::unique_ptr<Station> station;
  Result result;
  bool running = false;  // started, and OnRunFinished not yet through
};

// The shared link's user interface: the count of waiting records on every
// station (each shows the workstation's queue), the rest on the first.
class StationSet::ProductionUi final : public QuietUserInterface {
 public:
  explicit ProductionUi(StationSet& set) : set_(set) {}
  void OnLog(const std::string& line) override { set_.stations_.front()->relay->OnLog(line); }
  void OnProductionPending(int count) override {
    for (auto& slot : set_.stations_) slot->relay->OnProductionPending(count);
  }
  int Ask(const Question& q) override { return set_.stations_.front()->relay->Ask(q); }

 private:
  StationSet& set_;
};

StationSet::StationSet(std::vector<StationSpec> specs) {
  for (const StationSpec& s : specs)
    if (!s.ui) throw std::invalid_argument("StationSet: " + s.name + " has no user interface");
  stations_.reserve(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    auto slot = std::make_unique<Slot>();
    slot->name = specs[i].name;
    slot->relay = std::make_unique<Relay>(*this, i, specs[i].name, *specs[i].ui);
    stations_.push_back(std::move(slot));
  }
  if (specs.size() > 1) {
    // One production link for all, unless they came with one.
    const StationConfig& first = specs.front().config;
    productionUi_ = std::make_unique<ProductionUi>(*this);
    production_ =
        std::make_unique<ProductionLink>(*productionUi_, first.productionDb,
                                         std::chrono::minutes(first.productionRetryMinutes));
    for (StationSpec& s : specs)
      if (!s.config.sharedProduction) s.config.sharedProduction = production_.get();
  }
  // The relays are all in place before the first worker starts.
  for (size_t i = 0; i < specs.size(); ++i)
    stations_[i]->station =
        std::make_unique<Station>(*stations_[i]->relay, std::move(specs[i].config));
}

StationSet::~StationSet() {
  StopAll();
  // Each station's destructor ends its own run; one after another, so that
  // every worker is gone before the set's state is.
  for (auto& slot : stations_) slot->station.reset();
  production_.reset();
}

const std::string& StationSet::Name(size_t i) const { return stations_.at(i)->name; }

Station& StationSet::At(size_t i) { return *stations_.at(i)->station; }

void StationSet::ConnectProductionDatabases(const std::filesystem::path& resultsPath, bool wait) {
  if (production_) {
    // Stations that came with a link of their own connect it themselves.
    for (auto& slot : stations_)
      if (&slot->station->Production() != production_.get())
        slot->station->ConnectProductionDatabase(wait, resultsPath);
    if (!production_->Enabled()) return;
    if (!resultsPath.empty()) production_->SetResultsPath(resultsPath);
    production_->Connect(wait);
    return;
  }
  for (auto& slot : stations_) slot->station->ConnectProductionDatabase(wait, resultsPath);
}

bool StationSet::Start(size_t i, const VerificationSettings& settings) {
  Slot& slot = *stations_.at(i);
  Result before;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot.running) return false;
    before = slot.result;
    slot.running = true;
    // Before the run can end: its outcome may come before StartRun returns.
    slot.result.started = true;
    slot.result.finished = false;
  }
  if (slot.station->StartRun(settings)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  slot.running = false;
  slot.result = before;
  return false;
}

size_t StationSet::StartAll(const std::function<VerificationSettings(size_t)>& settingsFor) {
  size_t started = 0;
  for (size_t i = 0; i < stations_.size(); ++i)
    if (!IsBusy(i) && Start(i, settingsFor(i))) ++started;
  return started;
}

void StationSet::Stop(size_t i) { stations_.at(i)->station->Stop(); }

void StationSet::StopAll() {
  for (auto& slot : stations_)
    if (slot->station) slot->station->Stop();
}

bool StationSet::IsBusy(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stations_.at(i)->running;
}

bool StationSet::AnyBusy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : stations_)
    if (slot->running) return true;
  return false;
}

bool StationSet::WaitAll(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, limit, [this] {
    for (const auto& slot : stations_)
      if (slot->running) return false;
    return true;
  });
}

StationSet::Result StationSet::ResultOf(size_t i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stations_.at(i)->result;
}

void StationSet::Finished(size_t i, const RunOutcome& outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  Result& r = stations_.at(i)->result;
  r.started = true;
  r.finished = true;
  r.outcome = outcome;
}

void StationSet::Ended(size_t i) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stations_.at(i)->running = false;
  }
  cv_.notify_all();
}

}  // namespace zr3
