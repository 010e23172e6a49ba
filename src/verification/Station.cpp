#include "verification/Station.h"

#include "app/Identity.h"
#include "app/UserInterface.h"
#include "storage/ResultsStore.h"

#include <cassert>
#include <chrono>

namespace zr3 {

// Passes every report on to the user interface and remembers what the
// outcome of a run carries: the last status text and the last message.
class Station::Relay final : public ForwardingUserInterface {
 public:
  explicit Relay(IUserInterface& next) : ForwardingUserInterface(next) {}

  void OnStatus(const std::string& text) override {
    {
      // The lock covers the copy only. It is released before forwarding, so a handler that calls
      // back into the relay cannot deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      status_ = text;
    }
    next_.OnStatus(text);
  }
  int Ask(const Question& q) override {
    // The low four bits of a message box style hold the button set, so the icon bits do not
    // disturb the test. Yes/no questions are passed on but not remembered as messages.
    if ((q.style & 0x0F) != mb::kYesNo) {
      std::lock_guard<std::mutex> lock(mutex_);
      lastMessage_ = q.text;
    }
    return next_.Ask(q);
  }

  // Forgets what the last run left.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.clear();
    lastMessage_.clear();
  }
  std::string Status() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  std::string LastMessage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastMessage_;
  }

 private:
  std::mutex mutex_;
  std::string status_, lastMessage_;
};

HidDeviceChoice StationHidChoice(const StationSettings& own,
                                 const std::vector<StationSettings>& others) {
  HidDeviceChoice c;
  c.own = {own.hidPath, own.hidSerial, own.name};
  for (const StationSettings& o : others)
    if (o.number != own.number && o.ChoosesCalculator())
      c.others.push_back({o.hidPath, o.hidSerial, o.name});
  return c;
}

Station::Station(IUserInterface& ui, StationConfig config)
    : ui_(ui), config_(std::move(config)), relay_(std::make_unique<Relay>(ui)) {
  if (config_.sharedProduction) {
    link_ = config_.sharedProduction;
  } else {
    ownLink_ =
        std::make_unique<ProductionLink>(ui_, config_.productionDb,
                                         std::chrono::minutes(config_.productionRetryMinutes));
    link_ = ownLink_.get();
  }
  calc_.m_TransmitChanel.m_HidBackend = config_.hidBackend;
  calc_.SetWorkerClock(config_.clock);
  calc_.m_TransmitChanel.m_HidChoice = StationHidChoice(config_.identity, config_.otherStations);
  stand_.m_TransmitChanel.m_SerialPathResolver = config_.serialPaths;
  stand_.m_OwnerWindow = relay_.get();
  stand_.SetMode(0);
  calc_.SetTaskFunction([this](CHeatMeter& dev) {
    VerificationRun* run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run = run_.get();
    }
    // The stand runs on the calculator's worker and answers to the same
    // stop: one "Стоп" stops both.
    struct StandStop {
      CPln5& stand;
      ~StandStop() { stand.ClearStopToken(); }
    } standStop{stand_};
    stand_.SetStopToken(dev.StopToken());
    return run ? run->Run(dev, stand_) : 0;
  });
  calc_.SetTaskFinished([this](uint32_t code, int result) {
    if (code == CHeatMeter::kTaskVerification) RunFinished(result);
  });
  calc_.Attach(relay_.get());
}

Station::~Station() {
  stopping_ = true;
  Stop();
  // The check's message, if it is showing one (or about to), is withdrawn.
  closing_.Cancel();
  if (checker_.joinable()) checker_.join();
}

void Station::CheckResultsFile(const std::filesystem::path& path) {
  if (checker_.joinable()) {
    if (!checkerDone_.load()) return;
    checker_.join();
  }
  checkerDone_ = false;
  checker_ = std::thread([this, path = path.string()] {
    const std::string damage = ResultsFile::WholeFileDamageText(path);
    if (!damage.empty() && !stopping_.load()) {
      calc_.Log(damage);
      calc_.Message(damage, kCaptionInformation, mb::kExclamation, closing_.Token());
    }
    checkerDone_ = true;
  });
}

bool Station::ConnectProductionDatabase(bool wait, const std::filesystem::path& resultsPath) {
  if (!link_->Enabled()) return false;
  if (!resultsPath.empty()) link_->SetResultsPath(resultsPath);
  return link_->Connect(wait);
}

bool Station::StartRun(const VerificationSettings& settings) {
  const CancellationSource stop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) return false;
    VerificationSettings s = settings;
    if (config_.identity.standPort > 0) s.standPort = config_.identity.standPort;
    if (s.productionDbEnabled && !s.productionDb) s.productionDb = link_;
    if (s.productionDbEnabled && s.productionDb == link_) link_->SetResultsPath(s.resultsPath);
    run_ = std::make_unique<VerificationRun>(s, *relay_);
    reportPath_ = s.reportPath;
    runStop_ = stop;
    busy_ = true;
    // Under the lock RunFinished reads the last run's texts under, before it
    // lets the station go idle: a new run never wipes them.
    relay_->Reset();
  }
  calc_.QueueTask(CHeatMeter::kTaskVerification, relay_.get(), stop);
  return true;
}

void Station::Stop() {
  CancellationSource stop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop = runStop_;
  }
  // Outside the lock: withdrawing a question runs its callbacks here, and
  // they may ask IsBusy.
  stop.Cancel();
}

bool Station::IsBusy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

void Station::RunFinished(int result) {
  RunOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run_) {
      const VerificationRun& run = *run_;
      outcome.completed = result == 1;
      outcome.stored = outcome.completed && run.StoredInResults();
      const ResultsRecord& r = run.Record();
      if (r.DeviceType() != 0) outcome.serialText = FormatSerialNumber(r.Serial());
      if (outcome.completed) outcome.verdict = run.VerdictText();
      if (outcome.stored) outcome.storedIndex = r.index;
      if (run.HasVerdict()) outcome.reportPath = reportPath_;
    }
    // Read while the station is still busy: the next StartRun resets them.
    outcome.lastError = relay_->LastMessage();
    outcome.finalStatus = relay_->Status();
    assert(busy_);
    busy_ = false;
  }
  ui_.OnRunFinished(outcome);
}

}  // namespace zr3
