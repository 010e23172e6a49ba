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
#include "reports/OutOfRangeEntry.h"
#include "reports/OutOfRangeList.h"
#include "reports/Protocol.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class CHeatMeter;
class IClock;
class IUserInterface;
class CPln5;
class ProductionLink;

// What the run reads from the station's configuration; filled by the front
// end before the task is queued and not changed while it runs.
struct VerificationSettings {
  int mode = 0;  // 1: acceptance control
  std::string verifier;
  float extTemperature = 0;                // °C
  float extPressure = 0;                   // kPa
  float extHumidity = 0;                   // %
  int manufacturer = 0;                    // setting Manufacturer
  std::filesystem::path resultsPath;       // the results file
  bool resultsOpenedAtStartup = true;      // the start-up open of the results file succeeded
  std::filesystem::path reportPath;        // ".../Report.htm"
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
  // `ui` hears the run's own notifications (out-of-range rows, passes and
  // points, the run record, the report); what the devices say goes through
  // their owner.
  VerificationRun(const VerificationSettings& settings, IUserInterface& ui);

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
  // Logs "Проход N из 3" with the reason and tells the user interface.
  void AnnouncePass(CHeatMeter& dev, int pass, const std::string& why);
  // false: incomplete (links are closed).
  bool RunPass(CHeatMeter& dev, PassResult& pass);
  void Judge(PassResult& pass) const;
  bool LockCalibration(CHeatMeter& dev);
  void StoreProduction(CHeatMeter& dev);

  VerificationSettings settings_;
  IUserInterface& ui_;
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
