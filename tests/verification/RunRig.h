#pragma once
// One verification session on the in-process simulators and the virtual
// clock: a simulated calculator on USB, a simulated stand on COM7, a real
// results file in a temp folder. The observer answers the questions, can
// press "Стоп" at a chosen report, and records everything with the virtual
// tick it happened at.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Clock.h"
#include "app/UserInterface.h"
#include "links/Checksums.h"
#include "links/HidBackend.h"
#include "links/SerialBackend.h"
#include "reports/OutOfRangeList.h"
#include "sim/Calculator.h"
#include "sim/InProcessHid.h"
#include "sim/InProcessSerial.h"
#include "sim/StandSimulator.h"
#include "sim/StandState.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsStore.h"
#include "support/TestSupport.h"
#include "verification/RunOutcome.h"
#include "verification/VerifySession.h"

namespace zr3::test {

// What a window would show of a run, kept as the run tells it (on its worker).
struct KeptRunState {
  OutOfRangeList outOfRange;
  bool outOfRangeVisible = false;
  std::vector<ResultsRecord> runRecords;
  std::filesystem::path lastReport;
  bool reportShown = false;
};

struct RunEvent {
  std::string kind;  // box, log, progress, status, operation, info, done
  std::string text;
  uint64_t tick;
};

class RunObserver final : public IUserInterface {
 public:
  int answer = mb::kIdYes;
  // "Стоп" at the n-th report of a kind whose text starts with `prefix`;
  // with an arming report set, at the first such report after it.
  std::string armKind, armPrefix;
  int armOccurrence = 1;
  std::string stopKind, stopPrefix;
  int stopOccurrence = 1;
  std::function<void()> stop;
  // Called whenever the operation text is cleared: the last call comes after
  // the run returned, with the links as it left them.
  std::function<void()> atFinalStatus;
  // Called on the reporting thread for every report, before it is recorded.
  std::function<void(const RunEvent&)> onEvent;
  // What a window would show; read it after the run (or on its worker).
  KeptRunState host;

  int Ask(const Question& question) override {
    const std::string& t = question.text;
    const std::string& c = question.caption;
    const unsigned s = question.style;
    Add("box", t + " | " + c);
    return (s & mb::kYesNo) ? answer : mb::kIdOk;
  }
  void OnLog(const std::string& line) override {
    Add("log", line.size() >= 2 ? line.substr(0, line.size() - 2) : line);
  }
  void OnProgress(const std::string& t) override { Add("progress", t); }
  void OnStatus(const std::string& t) override { Add("status", t); }
  void OnOperation(const std::string& t) override {
    // The worker clears the operation text once the run has returned.
    if (t.empty() && atFinalStatus) atFinalStatus();
    Add("operation", t);
  }
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string& t) override { Add("info", t); }
  void OnTaskDone(uint32_t code) override { Add("done", std::to_string(code)); }
  void OnOutOfRange(const std::vector<OutOfRangeEntry>& entries) override {
    if (entries.empty()) {
      host.outOfRange.Clear();
      host.outOfRangeVisible = false;
    } else {
      host.outOfRange.Append(entries);
      host.outOfRangeVisible = true;
    }
  }
  void OnRunRecord(const ResultsRecord& record) override { host.runRecords.push_back(record); }
  void OnReportReady(const std::filesystem::path& path) override {
    host.lastReport = path;
    host.reportShown = true;
  }
  void OnRunFinished(const RunOutcome& outcome) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = outcome;
      finished_ = true;
    }
    finishedCv_.notify_all();
  }
  // The next WaitFinished waits for the next run (a series on one station).
  void ForgetFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
  }
  // Waits for OnRunFinished (real time: a guard against a run that hangs);
  // false when it did not come within `limit`.
  bool WaitFinished(std::chrono::seconds limit, RunOutcome* outcome) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!finishedCv_.wait_for(lock, limit, [this] { return finished_; })) return false;
    *outcome = outcome_;
    return true;
  }

  std::vector<RunEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> Of(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.kind == kind) out.push_back(e.text);
    return out;
  }
  bool Has(const std::string& kind, const std::string& prefix) {
    for (const auto& e : Of(kind))
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  size_t CountOf(const std::string& kind, const std::string& prefix) {
    size_t n = 0;
    for (const auto& e : Of(kind)) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  std::string LastStatus() {
    auto s = Of("status");
    return s.empty() ? std::string() : s.back();
  }

 private:
  void Add(const std::string& kind, const std::string& text) {
    bool fire = false;
    if (onEvent) onEvent({kind, text, Clock().TickMs()});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({kind, text, Clock().TickMs()});
      if (!armKind.empty() && !armed_ && kind == armKind && text.rfind(armPrefix, 0) == 0 &&
          ++armSeen_ == armOccurrence) {
        armed_ = true;
      } else if (!stopKind.empty() && (armKind.empty() || armed_) && kind == stopKind &&
                 text.rfind(stopPrefix, 0) == 0 && ++seen_ == stopOccurrence) {
        fire = true;
      }
    }
    if (fire && stop) stop();
  }

  std::mutex mutex_;
  std::condition_variable finishedCv_;
  bool finished_ = false;
  RunOutcome outcome_;
  std::vector<RunEvent> events_;
  int seen_ = 0;
  int armSeen_ = 0;
  bool armed_ = false;
};

// Makes the version block of the calculator say "the other device type"
// (bit 1 of byte 24), which the simulator has no option for.
class OtherTypeBackend final : public IHidBackend {
 public:
  explicit OtherTypeBackend(IHidBackend& inner) : inner_(inner) {}
  std::vector<HidDeviceInfo> Enumerate() override { return inner_.Enumerate(); }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override {
    auto dev = inner_.Open(path);
    if (!dev) return nullptr;
    return std::make_unique<Device>(std::move(dev));
  }

 private:
  class Device final : public IHidDevice {
   public:
    explicit Device(std::unique_ptr<IHidDevice> d) : d_(std::move(d)) {}
    const HidDeviceInfo& Info() const override { return d_->Info(); }
    int WriteReport(const uint8_t* r, size_t n, uint32_t w) override {
      return d_->WriteReport(r, n, w);
    }
    int ReadReport(uint8_t* buf, size_t room, uint32_t w, size_t* got) override {
      const int rc = d_->ReadReport(buf, room, w, got);
      // Report: id, length, payload count, frame. The version answer is
      // address, function 3, 38 data bytes (registers high byte first), CRC.
      constexpr size_t kFrame = 3, kLen = 43;
      if (rc == hid::kOk && got && *got >= kFrame + kLen && buf[2] == kLen &&
          buf[kFrame + 1] == 3 && buf[kFrame + 2] == 38) {
        uint8_t* f = buf + kFrame;
        f[3 + 25] |= 0x02;  // low byte of register 12 = byte 24 of the block
        const uint16_t crc = Crc16Modbus(f, kLen - 2);
        f[kLen - 2] = static_cast<uint8_t>(crc & 0xFF);
        f[kLen - 1] = static_cast<uint8_t>(crc >> 8);
      }
      return rc;
    }

   private:
    std::unique_ptr<IHidDevice> d_;
  };
  IHidBackend& inner_;
};

struct RigOptions {
  sim::CalculatorOptions calc;
  sim::StandFault standFault = sim::StandFault::kNone;
  SystemTime start = VirtualClock::DefaultStart();
  bool calculatorPresent = true;
  bool otherDeviceType = false;
  bool resultsFileMissing = false;
};

class RunRig final {
 public:
  static constexpr int kStandPort = 7;
  static constexpr const char* kCalcPath = "test:calculator";
  static constexpr const char* kStandPath = "test:pln5";

  explicit RunRig(const RigOptions& o = {})
      : clock(o.start),
        scoped(clock),
        calc(o.calc, &state),
        standSim(&state, o.standFault),
        standPort(kStandPath, &standSim),
        otherType(backend),
        calcPresent(o.calculatorPresent) {
    if (o.calculatorPresent) backend.AddDevice(kCalcPath, calc);
    // Handed to the station as the composition root hands its choice.
    config.hidBackend = o.otherDeviceType ? static_cast<IHidBackend*>(&otherType) : &backend;
    config.serialPaths = [](int n) {
      return n == kStandPort ? std::string(kStandPath) : DefaultSerialPortPath(n);
    };
    settings.verifier = "Иванов И.И.";
    settings.extTemperature = 22.5f;
    settings.extPressure = 100.5f;
    settings.extHumidity = 55.0f;
    settings.resultsPath = dir / "PDB.sqlite";
    settings.reportPath = dir / "Report.htm";
    settings.standPort = 3;  // the bench moves it to its own port
    if (o.resultsFileMissing) {
      settings.resultsPath = dir / "missing" / "PDB.sqlite";
    } else {
      std::string error;
      ResultsFile::CreateFromTemplate(settings.resultsPath, error);
    }
    observer.atFinalStatus = [this] {
      standOpenAtEnd = standPort.IsOpen();
      // A device takes one open connection at a time: opening it now tells
      // whether the run still holds it.
      calcOpenAtEnd = calcPresent && !calc.Vanished() && backend.Open(kCalcPath) == nullptr;
    };
  }
  ~RunRig() {
    // ZR3_RUN_TRACE=1 prints what the run reported (virtual ms, kind, text).
    if (std::getenv("ZR3_RUN_TRACE")) {
      for (const RunEvent& e : observer.Events()) {
        if (e.kind == "progress" || e.text.find("USB") != std::string::npos) continue;
        std::printf("%8llu %s: %s\n", static_cast<unsigned long long>(e.tick), e.kind.c_str(),
                    e.text.c_str());
      }
    }
  }

  // The run on the rig's devices (the stand on its own port); `db`: the
  // production database's record, connected at start when enabled.
  RunOutcome Run(const ProductionDbConnection* db = nullptr) {
    observer.stop = [this] { session.RequestStop(); };
    VerificationSettings s = settings;
    s.standPort = kStandPort;
    StationConfig c = config;
    if (db) c.productionDb = *db;
    return session.Run(s, observer, c);
  }
  // Stop at the n-th report of a kind starting with the prefix (after the
  // arming report, when one is given).
  void StopAt(const std::string& kind, const std::string& prefix, int occurrence = 1,
              const std::string& armKind = {}, const std::string& armPrefix = {},
              int armOccurrence = 1) {
    observer.armKind = armKind;
    observer.armPrefix = armPrefix;
    observer.armOccurrence = armOccurrence;
    observer.stopKind = kind;
    observer.stopPrefix = prefix;
    observer.stopOccurrence = occurrence;
  }

  std::vector<ResultsRecord> StoredRecords() {
    std::vector<ResultsRecord> list;
    ResultsStore db;
    if (!std::filesystem::exists(settings.resultsPath)) return list;
    if (db.File().Open(settings.resultsPath.string(), false, nullptr))
      db.ReadResults(ResultsQuery::All(), list, nullptr);
    return list;
  }

  TempDir dir;
  VirtualClock clock;
  ScopedClock scoped;
  sim::StandState state;
  sim::Calculator calc;
  sim::StandSimulator standSim;
  sim::InProcessStandPort standPort;
  sim::InProcessHidBackend backend;
  OtherTypeBackend otherType;
  StationConfig config;
  VerificationSettings settings;
  RunObserver observer;
  KeptRunState& host = observer.host;
  VerifySession session;
  bool calcPresent;
  bool standOpenAtEnd = true;
  bool calcOpenAtEnd = true;
};

}  // namespace zr3::test
