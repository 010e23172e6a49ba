/*
 * Judges a record by joining two results of the protocol code: the failed-parameter text, whose
 * emptiness alone decides the pass, and the out-of-range rows, where the table number is also the
 * position in the array.
 */
#include "reports/Judgement.h"

#include "reports/Protocol.h"

namespace zr3 {

std::vector<OutOfRangeEntry> Verdict::AllOutOfRange() const {
  std::vector<OutOfRangeEntry> all;
  for (const auto& table : outOfRange) all.insert(all.end(), table.begin(), table.end());
  return all;
}

Verdict JudgeRecords(const ResultsRecord& record) {
  Verdict v;
  v.failedText = FailedParameterText(record);
  v.passed = v.failedText.empty();
  for (int t = kMainTablePoint1; t <= kPressureTablePoint2; ++t)
    CollectOutOfRange(t, record, v.outOfRange[static_cast<size_t>(t)]);
  return v;
}

std::vector<Verdict> JudgeRecords(const std::vector<ResultsRecord>& records) {
  std::vector<Verdict> out;
  out.reserve(records.size());
  for (const ResultsRecord& r : records) out.push_back(JudgeRecords(r));
  return out;
}

}  // namespace zr3
