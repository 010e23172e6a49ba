#pragma once
// The verification run (task 0 of the heat-calculator object): identification
// and refusals, up to three measurement passes on the stand, the judgement,
// the calibration lock, the store with read-back, the production-database
// copy and the report file. Runs on the calculator object's worker.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "model/DeviceImage.h"
#include "reports/Judgement.h"
#include "reports/OutOfRangeList.h"
#include "reports/Protocol.h"
#include "storage/ResultsRecord.h"
#include "reports/OutOfRangeEntry.h"

namespace zr3 {

class CHeatMeter;
class IClock;
class CPln5;
class ProductionLink;

// What the run reads from the station's configuration; filled by the front
// end before the task is queued and not changed while it runs.
struct VerificationSettings {
  int mode = 0;  // 1: acceptance control
  std::string verifier;
  float extTemperature = 0;  // °C
  float extPressure = 0;     // kPa
  float extHumidity = 0;     // %
  int manufacturer = 0;      // setting Manufacturer
  std::filesystem::path resultsPath;  // the results file
  bool resultsOpenedAtStartup = true;  // the start-up open of the results file succeeded
  std::filesystem::path reportPath;   // ".../Report.htm"
  std::vector<uint32_t> acceptedFirmware;  // Versions.txt; empty accepts all
  int standPort = -1;                      // COM port of the stand
  int checkKalibrEnable = 1;
  EquipmentList equipment;  // report header
  bool useHeader = false;
  // The production database; used only when enabled and given.
  ProductionLink* productionDb = nullptr;
  bool productionDbEnabled = false;
  // The clock whose time goes into the record; nullptr: the clock in force.
  // A run on the virtual clock stores the real time of day.
  IClock* recordClock = nullptr;
};

// What the main window does for the run: the out-of-range window, the list
// of this session's run records and the browser. Called on the worker.
class IVerificationHost {
 public:
  virtual ~IVerificationHost() = default;
  virtual void ClearAndHideOutOfRange() = 0;
  virtual void AppendAndShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) = 0;
  virtual void AppendRunRecord(const ResultsRecord& record) = 0;
  virtual void ShowReport(const std::filesystem::path& path) = 0;
  // A measurement pass begins (1..maxPasses); `why` says why a further pass
  // is needed (empty for the first).
  virtual void PassStarted(int pass, int maxPasses, const std::string& why) {}
  // A measuring point of the pass begins: 1 and 2 the temperature points,
  // 3 and 4 the two currents of a model with pressure inputs.
  virtual void PointStarted(int point) {}
};

// A host without windows: keeps what a window would show.
class VerificationHostState : public IVerificationHost {
 public:
  void ClearAndHideOutOfRange() override;
  void AppendAndShowOutOfRange(const std::vector<OutOfRangeEntry>& entries) override;
  void AppendRunRecord(const ResultsRecord& record) override;
  void ShowReport(const std::filesystem::path& path) override;

  OutOfRangeList outOfRange;
  bool outOfRangeVisible = false;
  std::vector<ResultsRecord> runRecords;
  std::filesystem::path lastReport;
  bool reportShown = false;
};

// Times of one temperature point, from the local time when it is taken:
// the calculator's clock is set 25 s before the next full hour, and the
// record read back is the one of the hour that then closes.
struct PointTimes {
  SystemTime command;  // full hour of `now`, minus 25 s
  SystemTime archive;  // full hour of `now`, minus one hour
};
PointTimes ComputePointTimes(const SystemTime& now);
// Moves a time back by whole seconds (under one day) with hour, day, month
// and year borrow; February has 29 days when year - 2000 is divisible by 4,
// as the calculator counts.
SystemTime SubtractSeconds(const SystemTime& t, int seconds);

// The average of three passes: floats (sum x 0.33333334), 16-bit heat-input
// values (sum / 3); the word at current offset 6+192 from the third pass;
// everything else from the first.
ResultsRecord AverageOfPasses(const ResultsRecord& a, const ResultsRecord& b,
                              const ResultsRecord& c);

inline constexpr const char* kVerdictPassed = kVerdictPassedText;
inline constexpr const char* kVerdictFailed = kVerdictFailedText;

class VerificationRun {
 public:
  VerificationRun(const VerificationSettings& settings, IVerificationHost& host);

  // Task 0 on the calculator and the stand: 1 when a verdict was reached and
  // stored (whatever the verdict), 0 when the run ended early.
  int Run(CHeatMeter& dev, CPln5& stand);

  // Outcome of the last Run.
  bool HasVerdict() const { return hasVerdict_; }
  bool Passed() const { return passed_; }
  std::string VerdictText() const;
  const ResultsRecord& Record() const { return record_; }
  // Passes measured in the last run (0..3).
  int PassCount() const { return passes_; }
  bool StoredInResults() const { return stored_; }

 private:
  struct PassResult {
    ResultsRecord record;
    std::string text;
    int flag = 0;
  };

  int End(CHeatMeter& dev);
  void PostStep(CHeatMeter& dev, int code);
  void EndOfVerification(CHeatMeter& dev);
  void CloseLinks(CHeatMeter& dev);
  void StepCheck(int tableIndex, const ResultsRecord& record);
  // Log the text, show it with "..." as status and "Ожидание" as operation.
  void ShowWait(CHeatMeter& dev, const std::string& text);
  bool RunPasses(CHeatMeter& dev, PassResult& result);
  // Logs "Проход N из 3" with the reason and tells the host.
  void AnnouncePass(CHeatMeter& dev, int pass, const std::string& why);
  // false: incomplete (links are closed).
  bool RunPass(CHeatMeter& dev, PassResult& pass);
  void Judge(PassResult& pass) const;
  bool LockCalibration(CHeatMeter& dev);
  void StoreProduction(CHeatMeter& dev);

  VerificationSettings settings_;
  IVerificationHost& host_;
  CPln5* stand_ = nullptr;  // during Run
  DeviceImage img_;
  ResultsRecord record_;
  ResultsRecord base_;
  bool hasVerdict_ = false;
  bool passed_ = false;
  bool stored_ = false;
  int passes_ = 0;
};

}  // namespace zr3
