#pragma once
// The verdict of a record as a value of its own: pass or fail, the
// failed-parameter text and the out-of-range rows of each table, computed
// from the tolerance tables and the applicability rules of the protocol.
// The protocol page, the run, the console, the passports and the registry
// export all take the verdict from here; none reads it from a page.
#include <array>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "reports/OutOfRangeEntry.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

inline constexpr const char* kVerdictPassedText = "ГОДЕН";
inline constexpr const char* kVerdictFailedText = "НЕ ГОДЕН";

// The tables of a record, in the order the protocol and the run use them.
enum JudgementTable : int {
  kMainTablePoint1 = 0,
  kMainTablePoint2 = 1,
  kPressureTablePoint1 = 2,  // models with pressure inputs
  kPressureTablePoint2 = 3,
};

struct Verdict {
  // No applicable value outside its limits and no named fault bit.
  bool passed = false;
  // Failed value names (each once, cut with " и т.д." past 55 characters),
  // then the names of the fault bits; empty exactly when passed.
  std::string failedText;
  // The applicable values outside their limits, per JudgementTable, in row
  // and heat-input order (the "Параметры вне диапазона" rows).
  std::array<std::vector<OutOfRangeEntry>, 4> outOfRange;

  const char* Text() const { return passed ? kVerdictPassedText : kVerdictFailedText; }
  // Every table's rows, in table order.
  std::vector<OutOfRangeEntry> AllOutOfRange() const;
};

Verdict JudgeRecords(const ResultsRecord& record);

// One applicable value of a record as the protocol judges it.
struct JudgedValue {
  int table = 0;          // JudgementTable
  int row = 0;            // row of the tolerance table (main 0..15, pressure 0..2)
  int channel = 0;        // heat input, 0-based
  const char* name = "";  // the row's name ("t1", "Qтв", "P2")
  float lower = 0;
  float upper = 0;
  float value = 0;
  bool ok = false;  // inside its limits (NaN is not)
};
// Every applicable value of every table the protocol shows, in table, row
// and heat-input order; `out` is replaced.
void JudgedValues(const ResultsRecord& record, std::vector<JudgedValue>& out);
// One verdict per record, in order (a document of several protocols).
std::vector<Verdict> JudgeRecords(const std::vector<ResultsRecord>& records);

}  // namespace zr3
