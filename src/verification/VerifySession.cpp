#include "verification/VerifySession.h"

#include "app/CHeatMeterVestoraApp.h"
#include "verification/StartupContext.h"

namespace zr3 {

namespace {

// Passes everything on and lets the session wait for the end of the run.
class WaitingInterface final : public ForwardingUserInterface {
 public:
  explicit WaitingInterface(IUserInterface& next) : ForwardingUserInterface(next) {}

  void OnRunFinished(const RunOutcome& outcome) override {
    // The caller's interface hears of the end first and without the lock held, so it has handled
    // the outcome before Run can return.
    next_.OnRunFinished(outcome);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = outcome;
      finished_ = true;
    }
    cv_.notify_all();
  }

  RunOutcome Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The run bounds itself (fixed waits, link timeouts, "Стоп").
    cv_.wait(lock, [this] { return finished_; });
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  RunOutcome outcome_;
};

}  // namespace

VerificationSettings SettingsFromStartup(const StartupContext& ctx) {
  VerificationSettings s;
  s.mode = ctx.Mode();
  s.verifier = ctx.Verifier();
  s.extTemperature = ctx.Conditions().temperature;
  s.extPressure = ctx.Conditions().pressure;
  s.extHumidity = ctx.Conditions().humidity;
  s.manufacturer = ctx.Settings().manufacturer;
  s.resultsPath = ctx.ResultsPath();
  s.resultsOpenedAtStartup = ctx.ResultsOpenedAtStartup();
  s.reportPath = ctx.ReportPath();
  s.acceptedFirmware = TheApp().FirmwareList();
  s.standPort = ctx.StandPort();
  s.checkKalibrEnable = ctx.Settings().checkKalibrEnable;
  s.useHeader = ctx.Settings().useRostestHeader != 0;
  s.equipment = ctx.Header().Equipment();
  s.productionDbEnabled = TheApp().DbConnection().enable != 0;
  return s;
}

RunOutcome VerifySession::Run(const VerificationSettings& settings, IUserInterface& ui,
                              StationConfig config) {
  WaitingInterface waiting(ui);
  RunOutcome outcome;
  {
    Station station(waiting, std::move(config));
    station.ConnectProductionDatabase(true, settings.resultsPath);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      station_ = &station;
    }
    if (station.StartRun(settings)) outcome = waiting.Wait();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      station_ = nullptr;
    }
  }
  return outcome;
}

void VerifySession::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (station_) station_->Stop();
}

}  // namespace zr3
