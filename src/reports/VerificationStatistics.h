#pragma once
// The statistics of stored verifications: for every quantity of the
// tolerance tables (per table, row and heat input) where its readings lie
// inside the admissible range, which parameters failed, and how many
// devices were verified per day and per verifier. Every figure comes from
// the protocol's judgement of the record (Judgement.h). No widgets: the
// statistics window and the console share it.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "app/UserInterface.h"
#include "reports/Judgement.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class ResultsStore;

struct StatisticsFilter {
  int mode = 0;                         // 0 verification, 1 acceptance control
  SystemTime from;                      // print date from 00:00:00 of this day
  SystemTime to;                        // up to 23:59:59 of this day
  std::optional<uint8_t> model;         // one model code, or every model
  std::optional<std::string> verifier;  // one verifier, or every verifier
};

// Where a reading lies in its admissible range: -1 at the lower limit, 0
// in the middle, +1 at the upper limit. A range of one value (the volumes)
// gives 0 on it and an infinity on either side; NaN stays NaN.
double RangePosition(float value, float lower, float upper);

// One quantity: a row of a table at one test point and one heat input.
struct QuantityStatistics {
  static constexpr int kBins = 20;  // over [-1, +1]

  int table = 0;     // JudgementTable
  int row = 0;       // the tolerance table's row (the two Qтв rows are one)
  int channel = 0;   // heat input, 0-based
  std::string name;  // "t1", "Qтв", "P2"

  int64_t devices = 0;  // records where the value applies
  int64_t outside = 0;  // ... and lies outside its limits
  int64_t finite = 0;   // positions that are numbers (mean and deviation)
  double sum = 0;
  double sumSquares = 0;
  // [0]: below -1, [1..kBins]: the bins of [-1, +1], [kBins + 1]: above +1;
  // NaN in none.
  std::array<int64_t, kBins + 2> histogram{};
  // With samples kept: the position for every device of the statistics
  // (VerificationStatistics::deviceTimes), NaN where the value does not
  // apply or is no number.
  std::vector<float> samples;

  // "t1 ТВ1 т.1": the name, heat input and test point.
  std::string Label() const;
  int Point() const { return table % 2 + 1; }
  double Mean() const;
  double StandardDeviation() const;  // of the population; 0 below two numbers
  double OutsideShare() const;       // 0..1
  // The lower edge of histogram bin b (1..kBins).
  static double BinLower(int b) { return -1.0 + 2.0 * (b - 1) / kBins; }
};

struct FailureCount {
  std::string name;  // "t1.2" as the protocol names it, or a fault bit's name
  int64_t devices = 0;
};

struct DayCount {
  SystemTime day;
  int64_t devices = 0;
  int64_t failed = 0;
};

struct VerifierCount {
  std::string verifier;
  int64_t devices = 0;
  int64_t failed = 0;
};

struct VerificationStatistics {
  int64_t devices = 0;
  int64_t failed = 0;
  int64_t skipped = 0;  // damaged rows left out
  // Table, row and heat-input order; only quantities that applied at least once.
  std::vector<QuantityStatistics> quantities;
  // Failed parameters of НЕ ГОДЕН devices, most frequent first (names in
  // protocol order among equal counts); each counted once per device.
  std::vector<FailureCount> failures;
  std::vector<DayCount> days;            // in date order
  std::vector<VerifierCount> verifiers;  // most devices first
  // With samples kept: each device's print date, seconds since the epoch.
  std::vector<int64_t> deviceTimes;
  std::vector<uint32_t> deviceSerials;

  const QuantityStatistics* Find(int table, int row, int channel) const;
};

// Accumulates records one by one (in print-date order for the days).
class StatisticsBuilder {
 public:
  explicit StatisticsBuilder(bool keepSamples = false);
  void Add(const ResultsRecord& record);
  void NoteSkipped(int64_t rows) { stats_.skipped += rows; }
  // Takes in what `later` accumulated from records that follow these.
  void Merge(StatisticsBuilder&& later);
  VerificationStatistics Finish();

 private:
  static constexpr int kSlots = 4 * 16 * kHeatInputMax;
  bool keepSamples_;
  VerificationStatistics stats_;
  std::array<QuantityStatistics, kSlots> slots_;
  std::vector<JudgedValue> values_;
  std::vector<FailureCount> failures_;  // first-seen order
  std::vector<VerifierCount> verifiers_;
};

// The statistics of a results file. False when the file could not be read
// (the reporter was told) or `cancel` was set. A long period is read in
// runs of print dates by several threads, each with its own connection to
// the file of `db`.
bool ComputeStatistics(ResultsStore& db, const StatisticsFilter& filter, bool keepSamples,
                       VerificationStatistics& out, IUserInterface* reporter,
                       const std::atomic<bool>* cancel = nullptr);

// --- The figures as text ----------------------------------------------------

enum class StatisticsFormat { kText, kTsv, kCsv };

// The table per quantity: name, point, heat input, devices, mean, standard
// deviation, share outside (percent), then the bins. Text: aligned columns
// after a summary line; tsv and csv: a header row and one row per quantity.
void WriteQuantityTable(const VerificationStatistics& stats, StatisticsFormat format,
                        std::ostream& out);
// The data behind each chart, as CSV (RFC 4180, '.' decimals).
std::string HistogramCsv(const QuantityStatistics& q);
std::string ControlChartCsv(const VerificationStatistics& stats, const QuantityStatistics& q);
std::string FailuresCsv(const VerificationStatistics& stats);
std::string DaysCsv(const VerificationStatistics& stats);
std::string VerifiersCsv(const VerificationStatistics& stats);

// One CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace zr3
