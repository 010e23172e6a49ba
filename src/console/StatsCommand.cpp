#include "console/StatsCommand.h"

#include "console/ConsoleArgs.h"
#include "reports/VerificationStatistics.h"

namespace zr3 {

int RunStatsCommand(ResultsStore& db, int mode, const std::string& from, const std::string& to,
                    const std::string& format, std::ostream& out,
                    const std::function<void(const std::string&)>& say, IUserInterface* reporter) {
  StatisticsFilter filter;
  filter.mode = mode;
  int y = 0, m = 0, d = 0;
  filter.from =
      ParseIsoDate(from, &y, &m, &d) ? SystemTime::Make(y, m, d) : SystemTime::Make(1899, 12, 30);
  filter.to =
      ParseIsoDate(to, &y, &m, &d) ? SystemTime::Make(y, m, d) : SystemTime::Make(9999, 12, 31);
  VerificationStatistics stats;
  if (!ComputeStatistics(db, filter, false, stats, reporter)) return 1;
  if (stats.devices == 0) {
    say("Не найдено ни одной записи!");
    return 1;
  }
  WriteQuantityTable(stats,
                     format == "csv"   ? StatisticsFormat::kCsv
                     : format == "tsv" ? StatisticsFormat::kTsv
                                       : StatisticsFormat::kText,
                     out);
  return 0;
}

}  // namespace zr3
