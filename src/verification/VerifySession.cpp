#include "verification/VerifySession.h"

#include <chrono>
#include <condition_variable>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Clock.h"
#include "app/Identity.h"
#include "device/CHeatMeter.h"
#include "links/HidBackend.h"
#include "links/SerialBackend.h"
#include "storage/ProductionDatabase.h"
#include "verification/StartupContext.h"

// The simulators are linked into the programs that offer the training mode;
// a build without them still runs real devices.
#if __has_include("sim/InProcessHid.h")
#define ZR3_SESSION_HAS_SIMULATOR 1
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/Scenarios.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#endif

namespace zr3 {

namespace {

// Passes every report on and remembers what the session needs: the last
// status text and the end of the busy state.
class SessionObserver final : public IDeviceObserver {
 public:
  explicit SessionObserver(IDeviceObserver& next) : next_(next) {}

  int OnMessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    return next_.OnMessageBox(text, caption, style);
  }
  void OnLog(const std::string& line) override { next_.OnLog(line); }
  void OnProgress(const std::string& text) override { next_.OnProgress(text); }
  void OnStatus(const std::string& text) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      status_ = text;
    }
    next_.OnStatus(text);
  }
  void OnOperation(const std::string& text) override { next_.OnOperation(text); }
  void OnControlText(int id, const std::string& text) override { next_.OnControlText(id, text); }
  void OnBusy(bool busy) override {
    next_.OnBusy(busy);
    cv_.notify_all();
  }
  void OnDeviceInfo(const std::string& text) override { next_.OnDeviceInfo(text); }
  void OnTaskDone(uint32_t code) override { next_.OnTaskDone(code); }
  void OnLamp(int timerId, unsigned ms) override { next_.OnLamp(timerId, ms); }
  bool IsReady() const override { return next_.IsReady(); }

  void TaskReturned(int rc) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      returned_ = true;
      rc_ = rc;
    }
    cv_.notify_all();
  }
  // Until the task has returned and the worker has cleared its busy flag.
  int WaitIdle(const CHeatMeter& dev) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The run bounds itself (fixed waits, link timeouts, "Стоп"); the slice
    // only re-checks the busy flag, which is cleared after the last report.
    while (!(returned_ && !dev.IsBusy())) cv_.wait_for(lock, std::chrono::milliseconds(20));
    return rc_;
  }
  std::string Status() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

 private:
  IDeviceObserver& next_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string status_;
  bool returned_ = false;
  int rc_ = 0;
};

#ifdef ZR3_SESSION_HAS_SIMULATOR

constexpr const char* kSimCalculatorPath = "sim:calculator";
constexpr const char* kSimStandPath = "sim:pln5";
constexpr int kSimStandPort = 1;

// A simulated calculator on USB and a simulated stand on COM1, sharing what
// the stand feeds, on a virtual clock (or the real one).
class SimulatedBench final : public ISessionBench {
 public:
  SimulatedBench(const sim::CalculatorOptions& options, sim::StandFault fault, bool virtualClock)
      : clock_(RealClock::Instance().LocalNow()),
        scoped_(virtualClock ? static_cast<IClock&>(clock_) : RealClock::Instance()),
        calc_(options, &state_),
        stand_(&state_, fault),
        port_(kSimStandPath, &stand_) {
    backend_.AddDevice(kSimCalculatorPath, calc_);
    useHid_ = std::make_unique<ScopedHidBackend>(backend_);
    SetSerialPathResolver([](int n) {
      return n == kSimStandPort ? std::string(kSimStandPath) : DefaultSerialPortPath(n);
    });
  }
  ~SimulatedBench() override {
    SetSerialPathResolver({});
    useHid_.reset();
  }
  int StandPort() const override { return kSimStandPort; }

 private:
  VirtualClock clock_;
  ScopedClock scoped_;
  sim::StandState state_;
  sim::Calculator calc_;
  sim::StandSimulator stand_;
  sim::InProcessStandPort port_;
  sim::InProcessHidBackend backend_;
  std::unique_ptr<ScopedHidBackend> useHid_;
};

#endif

}  // namespace

std::unique_ptr<ISessionBench> MakeSimulatedBench(const std::string& scenario,
                                                  std::string* error, bool virtualClock) {
#ifdef ZR3_SESSION_HAS_SIMULATOR
  sim::CalculatorOptions options;
  sim::StandFault fault = sim::StandFault::kNone;
  if (!scenario.empty()) {
    if (sim::FindScenario(scenario, nullptr)) {
      options.scenario = scenario;
    } else if (!sim::FindStandFault(scenario, &fault)) {
      if (error) *error = "Неизвестный сценарий имитатора: " + scenario;
      return nullptr;
    }
  }
  return std::make_unique<SimulatedBench>(options, fault, virtualClock);
#else
  if (error) *error = "Имитатор прибора и стенда не входит в эту сборку программы!";
  return nullptr;
#endif
}

VerificationSettings SettingsFromStartup(const StartupContext& ctx) {
  VerificationSettings s;
  s.mode = ctx.Mode();
  s.verifier = ctx.Verifier();
  s.extTemperature = ctx.Conditions().temperature;
  s.extPressure = ctx.Conditions().pressure;
  s.extHumidity = ctx.Conditions().humidity;
  s.manufacturer = ctx.Settings().manufacturer;
  s.resultsPath = ctx.ResultsPath();
  s.reportPath = ctx.ReportPath();
  s.acceptedFirmware = TheApp().FirmwareList();
  s.standPort = ctx.StandPort();
  s.checkKalibrEnable = ctx.Settings().checkKalibrEnable;
  s.useHeader = ctx.Settings().useRostestHeader != 0;
  s.equipment = ctx.Header().Equipment();
  s.productionDbEnabled = TheApp().DbConnection().enable != 0;
  return s;
}

VerifySessionResult VerifySession::Run(const VerificationSettings& settings,
                                       IDeviceObserver& observer, ISessionBench* bench,
                                       const ProductionDbConnection* db,
                                       IVerificationHost* host) {
  VerifySessionResult result;
  VerificationSettings s = settings;
  if (bench && bench->StandPort() > 0) s.standPort = bench->StandPort();

  // The window connects at start-up; a session on its own connects here.
  ProductionDatabase ownDb;
  if (s.productionDbEnabled && !s.productionDb && db) {
    std::string error;
    if (!ownDb.Connect(db->host, db->user, db->password, static_cast<unsigned>(db->port),
                       error)) {
      observer.OnLog("Ошибка при работе с базой данных MySQL: " + error + "\r\n");
    }
    s.productionDb = &ownDb;
  }

  VerificationHostState ownHost;
  VerificationRun run(s, host ? *host : ownHost);
  SessionObserver relay(observer);
  int rc = 0;
  {
    CHeatMeter dev(&relay);
    if (db) dev.m_DbConnection = *db;
    dev.SetTaskFunction([&run, &relay](CHeatMeter& d) {
      const int r = run.Run(d);
      relay.TaskReturned(r);
      return r;
    });
    dev.Attach(&relay);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device_ = &dev;
    }
    dev.QueueTask(CHeatMeter::kTaskVerification, &relay);
    rc = relay.WaitIdle(dev);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device_ = nullptr;
    }
  }

  result.stored = rc == 1;
  result.savedToResults = result.stored && run.StoredInResults();
  const ResultsRecord& r = run.Record();
  if (r.DeviceType() != 0) result.serialText = FormatSerialNumber(r.Serial());
  if (result.stored) result.verdict = run.VerdictText();
  if (run.HasVerdict()) result.reportPath = s.reportPath;
  result.finalStatus = relay.Status();
  return result;
}

void VerifySession::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (device_) device_->Abort();
}

}  // namespace zr3
