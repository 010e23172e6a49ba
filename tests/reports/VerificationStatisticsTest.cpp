#include "reports/VerificationStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "ResultsFileRig.h"
#include "reports/Protocol.h"

namespace zr3 {
namespace {

using test::At;
using test::kNaNf;
using test::RecordBuilder;

constexpr const char* kPetrov = "Петров П.П.";
constexpr const char* kSidorov = "Сидоров С.С.";

// Written independently of the code under test: where a value lies between
// two limits, -1 .. +1.
double Position(float v, float lower, float upper) {
  return (static_cast<double>(v) - (static_cast<double>(lower) + upper) / 2) /
         ((static_cast<double>(upper) - lower) / 2);
}

struct Expected {
  int64_t devices = 0, outside = 0;
  double sum = 0, sumSquares = 0;
  std::array<int64_t, QuantityStatistics::kBins + 2> bins{};
  void Add(double p, bool out) {
    ++devices;
    if (out) ++outside;
    sum += p;
    sumSquares += p * p;
    if (p < -1) {
      ++bins[0];
    } else if (p > 1) {
      ++bins[QuantityStatistics::kBins + 1];
    } else {
      int b = static_cast<int>(std::floor((p + 1) * QuantityStatistics::kBins / 2));
      if (b == QuantityStatistics::kBins) b = QuantityStatistics::kBins - 1;
      ++bins[static_cast<size_t>(b + 1)];
    }
  }
  double Mean() const { return sum / static_cast<double>(devices); }
  double Sigma() const {
    const double m = Mean();
    return std::sqrt(sumSquares / static_cast<double>(devices) - m * m);
  }
};

// A results file of model-1 verification records over ten days in March:
// t1 of heat input 1 at point 1 spread normally around 0.3 of its range
// (σ 0.25, so some fall outside), M2.2 at point 2 outside on every 25th
// device, the EEPROM fault bit on every 40th, two verifiers taking turns.
// Beside them: acceptance-control records, a model-3 record and a record of
// April, which the main filter leaves out.
struct StatisticsRig {
  test::ResultsFileRig file;
  std::vector<float> t1;                          // the raw readings, in the order written
  std::vector<std::pair<int64_t, float>> byDate;  // print date, reading
  std::vector<bool> failed;
  std::map<int, int64_t> perDay;
  int64_t petrov = 0, sidorov = 0;
  static constexpr int kDevices = 300;

  StatisticsRig() {
    const ToleranceRow& row = MainToleranceTable()[0];
    const float lower = row.lower[0], upper = row.upper[0];
    std::mt19937 gen(7);
    std::normal_distribution<double> spread(0.3, 0.25);
    for (int i = 0; i < kDevices; ++i) {
      const double p = spread(gen);
      const float v = static_cast<float>((lower + upper) / 2.0 + p * (upper - lower) / 2.0);
      const int day = 1 + i % 10;
      const char* verifier = i % 3 == 0 ? kSidorov : kPetrov;
      RecordBuilder b(1, 0x0500);
      b.Serial(1000 + static_cast<uint32_t>(i)).Verifier(verifier).Set("t1.1", 1, v);
      bool bad = v < lower || v > upper;
      if (i % 25 == 0) {
        b.Set("M2.2", 2, 99.0f);
        bad = true;
      }
      if (i % 40 == 0) {
        b.Fault(1, 1u << 2);
        bad = true;
      }
      ResultsRecord r = b;
      r.printDate = r.date = At(2026, 3, day, 8, 0, i % 60);
      EXPECT_TRUE(file.db.WriteResult(r, &file.reporter, false));
      t1.push_back(v);
      byDate.emplace_back(r.printDate.ToEpochSeconds(), v);
      failed.push_back(bad);
      ++perDay[day];
      ++(verifier == kSidorov ? sidorov : petrov);
    }
    for (int i = 0; i < 5; ++i) {
      ResultsRecord r = RecordBuilder(1, 0x0500).Serial(5000 + i).Mode(1).Set("t1.1", 1, 0.0f);
      r.printDate = r.date = At(2026, 3, 5, 9);
      EXPECT_TRUE(file.db.WriteResult(r, &file.reporter, false));
    }
    ResultsRecord model3 = RecordBuilder(3, 0x0500).Serial(6000);
    model3.printDate = model3.date = At(2026, 3, 6, 9);
    EXPECT_TRUE(file.db.WriteResult(model3, &file.reporter, false));
    ResultsRecord april = RecordBuilder(1, 0x0500).Serial(7000).Set("t1.1", 1, 0.0f);
    april.printDate = april.date = At(2026, 4, 1, 9);
    EXPECT_TRUE(file.db.WriteResult(april, &file.reporter, false));
  }

  StatisticsFilter March(std::optional<uint8_t> model = 1) const {
    StatisticsFilter f;
    f.from = At(2026, 3, 1);
    f.to = At(2026, 3, 31);
    f.model = model;
    return f;
  }
};

TEST(VerificationStatisticsTest, PositionsOfAQuantityMatchTheRawReadings) {
  StatisticsRig rig;
  VerificationStatistics stats;
  ASSERT_TRUE(ComputeStatistics(rig.file.db, rig.March(), true, stats, &rig.file.reporter));

  const ToleranceRow& row = MainToleranceTable()[0];
  Expected t1;
  int64_t failed = 0;
  for (size_t i = 0; i < rig.t1.size(); ++i) {
    const float v = rig.t1[i];
    t1.Add(Position(v, row.lower[0], row.upper[0]), v < row.lower[0] || v > row.upper[0]);
    failed += rig.failed[i];
  }
  ASSERT_GT(t1.outside, 0);  // the spread reaches past the upper limit
  EXPECT_EQ(stats.devices, StatisticsRig::kDevices);
  EXPECT_EQ(stats.failed, failed);

  const QuantityStatistics* q = stats.Find(kMainTablePoint1, 0, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Label(), "t1 ТВ1 т.1");
  EXPECT_EQ(q->devices, t1.devices);
  EXPECT_EQ(q->outside, t1.outside);
  EXPECT_NEAR(q->Mean(), t1.Mean(), 1e-9);
  EXPECT_NEAR(q->StandardDeviation(), t1.Sigma(), 1e-9);
  EXPECT_NEAR(q->OutsideShare(), static_cast<double>(t1.outside) / t1.devices, 1e-12);
  EXPECT_EQ(q->histogram, t1.bins);
  // Near the generator's distribution too (300 draws).
  EXPECT_NEAR(q->Mean(), 0.3, 0.05);
  EXPECT_NEAR(q->StandardDeviation(), 0.25, 0.05);

  // The control chart: one position per device, in print-date order (of
  // one print date, as written).
  auto byDate = rig.byDate;
  std::stable_sort(byDate.begin(), byDate.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(q->samples.size(), byDate.size());
  ASSERT_EQ(stats.deviceTimes.size(), byDate.size());
  for (size_t i = 0; i < byDate.size(); ++i) {
    EXPECT_NEAR(q->samples[i], Position(byDate[i].second, row.lower[0], row.upper[0]), 1e-5) << i;
    EXPECT_EQ(stats.deviceTimes[i], byDate[i].first) << i;
  }
  EXPECT_TRUE(std::is_sorted(stats.deviceTimes.begin(), stats.deviceTimes.end()));

  // A sound reading sits at its centre: t1 of heat input 2 never moves.
  const QuantityStatistics* t1second = stats.Find(kMainTablePoint1, 0, 1);
  ASSERT_NE(t1second, nullptr);
  EXPECT_EQ(t1second->outside, 0);
  EXPECT_NEAR(t1second->StandardDeviation(), 0, 1e-9);
  // A range of one value (the volumes): its reading is at 0.
  const QuantityStatistics* v1 = stats.Find(kMainTablePoint1, 5, 0);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->Mean(), 0);
  EXPECT_EQ(v1->histogram[QuantityStatistics::kBins / 2 + 1], StatisticsRig::kDevices);
  // Model 1 has no pressure table.
  for (const QuantityStatistics& each : stats.quantities) EXPECT_LT(each.table, 2) << each.Label();
}

TEST(VerificationStatisticsTest, FailuresDaysAndVerifiers) {
  StatisticsRig rig;
  VerificationStatistics stats;
  ASSERT_TRUE(ComputeStatistics(rig.file.db, rig.March(), false, stats, &rig.file.reporter));

  const ToleranceRow& row = MainToleranceTable()[0];
  int64_t t1Out = 0;
  for (float v : rig.t1) t1Out += v < row.lower[0] || v > row.upper[0];
  const int64_t m2Out = (StatisticsRig::kDevices + 24) / 25,
                eeprom = (StatisticsRig::kDevices + 39) / 40;
  std::map<std::string, int64_t> expected{{"t1.1", t1Out}, {"M2.2", m2Out}, {"EEPROM", eeprom}};
  ASSERT_EQ(stats.failures.size(), expected.size());
  for (size_t i = 0; i < stats.failures.size(); ++i) {
    EXPECT_EQ(stats.failures[i].devices, expected[stats.failures[i].name])
        << stats.failures[i].name;
    if (i) {
      EXPECT_GE(stats.failures[i - 1].devices, stats.failures[i].devices);
    }
  }
  EXPECT_TRUE(stats.Find(kMainTablePoint1, 0, 0)->samples.empty());

  ASSERT_EQ(stats.days.size(), rig.perDay.size());
  for (const DayCount& d : stats.days) {
    EXPECT_EQ(d.day.month, 3);
    EXPECT_EQ(d.devices, rig.perDay[d.day.day]) << d.day.day;
  }
  ASSERT_EQ(stats.verifiers.size(), 2u);
  EXPECT_EQ(stats.verifiers[0].verifier, kPetrov);
  EXPECT_EQ(stats.verifiers[0].devices, rig.petrov);
  EXPECT_EQ(stats.verifiers[1].devices, rig.sidorov);
  EXPECT_EQ(stats.verifiers[0].failed + stats.verifiers[1].failed, stats.failed);

  // The Pareto data: counts and the running share.
  const std::string csv = FailuresCsv(stats);
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "parameter,devices,cumulative_percent\r");
  std::string last;
  int rows = 0;
  while (std::getline(lines, line)) {
    last = line;
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(last.substr(last.rfind(',')), ",100.00\r");
}

TEST(VerificationStatisticsTest, FilterPicksModeModelVerifierAndDays) {
  StatisticsRig rig;
  const struct {
    const char* what;
    StatisticsFilter filter;
    int64_t devices;
  } cases[] = {
      {"march, model 1", rig.March(), StatisticsRig::kDevices},
      {"march, every model", rig.March(std::nullopt), StatisticsRig::kDevices + 1},
      {"model 3", rig.March(3), 1},
      {"model 4", rig.March(4), 0},
      {"acceptance control",
       [&] {
         StatisticsFilter f = rig.March();
         f.mode = 1;
         return f;
       }(),
       5},
      {"one verifier",
       [&] {
         StatisticsFilter f = rig.March();
         f.verifier = kSidorov;
         return f;
       }(),
       rig.sidorov},
      {"days 2 and 3",
       [&] {
         StatisticsFilter f = rig.March();
         f.from = At(2026, 3, 2, 17);  // whole days whatever the time given
         f.to = At(2026, 3, 3, 1);
         return f;
       }(),
       rig.perDay[2] + rig.perDay[3]},
      {"april",
       [&] {
         StatisticsFilter f = rig.March();
         f.from = At(2026, 4, 1);
         f.to = At(2026, 4, 30);
         return f;
       }(),
       1},
  };
  for (const auto& c : cases) {
    VerificationStatistics stats;
    ASSERT_TRUE(ComputeStatistics(rig.file.db, c.filter, false, stats, &rig.file.reporter))
        << c.what;
    EXPECT_EQ(stats.devices, c.devices) << c.what;
  }
  // Model 3 has the pressure tables.
  VerificationStatistics model3;
  ASSERT_TRUE(ComputeStatistics(rig.file.db, rig.March(3), false, model3, &rig.file.reporter));
  EXPECT_NE(model3.Find(kPressureTablePoint2, 0, 0), nullptr);

  std::atomic<bool> cancel{true};
  VerificationStatistics none;
  EXPECT_FALSE(
      ComputeStatistics(rig.file.db, rig.March(), false, none, &rig.file.reporter, &cancel));
}

TEST(VerificationStatisticsTest, ChartDataAndTableAsCsv) {
  StatisticsRig rig;
  VerificationStatistics stats;
  ASSERT_TRUE(ComputeStatistics(rig.file.db, rig.March(), true, stats, &rig.file.reporter));
  const QuantityStatistics& q = *stats.Find(kMainTablePoint1, 0, 0);

  auto rows = [](const std::string& csv) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_EQ(line.back(), '\r');
      line.pop_back();
      std::vector<std::string> fields;
      std::string field;
      std::istringstream f(line);
      while (std::getline(f, field, ',')) fields.push_back(field);
      if (!line.empty() && line.back() == ',') fields.emplace_back();
      out.push_back(fields);
    }
    return out;
  };

  const auto histogram = rows(HistogramCsv(q));
  ASSERT_EQ(histogram.size(), QuantityStatistics::kBins + 3u);
  int64_t total = 0;
  for (size_t i = 1; i < histogram.size(); ++i) total += std::stoll(histogram[i][2]);
  EXPECT_EQ(total, q.devices);
  EXPECT_EQ(histogram[1], (std::vector<std::string>{"", "-1", std::to_string(q.histogram[0])}));
  EXPECT_EQ(histogram[2][0], "-1.00");
  EXPECT_EQ(histogram[2][1], "-0.90");

  const auto chart = rows(ControlChartCsv(stats, q));
  ASSERT_EQ(chart.size(), rig.t1.size() + 1);
  EXPECT_EQ(chart[0],
            (std::vector<std::string>{"date", "serial", "position", "mean", "lower", "upper"}));
  EXPECT_EQ(chart[1][0], "2026-03-01 08:00:00");
  EXPECT_EQ(chart[1][1], "1000");
  EXPECT_NEAR(std::stod(chart[1][3]), q.Mean(), 1e-6);
  EXPECT_NEAR(std::stod(chart[1][5]) - std::stod(chart[1][3]), 3 * q.StandardDeviation(), 1e-5);

  const auto days = rows(DaysCsv(stats));
  ASSERT_EQ(days.size(), 11u);
  EXPECT_EQ(days[1][0], "2026-03-01");
  EXPECT_EQ(days[1][1], std::to_string(rig.perDay[1]));

  std::ostringstream table;
  WriteQuantityTable(stats, StatisticsFormat::kCsv, table);
  const auto quantities = rows(table.str());
  ASSERT_EQ(quantities.size(), stats.quantities.size() + 1);
  EXPECT_EQ(quantities[0][0], "Величина");
  EXPECT_EQ(quantities[0][6], "\"Вне допуска");  // the quoted field holds a comma
  EXPECT_EQ(quantities[1][0], "t1");
  EXPECT_EQ(quantities[1][3], std::to_string(q.devices));
  EXPECT_NEAR(std::stod(quantities[1][4]), q.Mean(), 1e-3);

  EXPECT_EQ(CsvField("Иванов, И."), "\"Иванов, И.\"");
  EXPECT_EQ(CsvField("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(CsvField("plain"), "plain");
}

// A long period is judged in runs by several threads: runs merged in order
// give what one pass over the same records gives.
TEST(VerificationStatisticsTest, MergedRunsEqualOnePass) {
  std::vector<ResultsRecord> records;
  for (int i = 0; i < 60; ++i) {
    RecordBuilder b(i % 4 == 0 ? 3 : 1, 0x0500);
    b.Serial(100 + static_cast<uint32_t>(i)).Verifier(i % 2 ? kPetrov : kSidorov);
    b.Set("t1.1", 1, 66.5f + 0.01f * static_cast<float>(i % 30));  // some below the limit
    if (i % 4 == 0) b.Set("P1.1", 2, 0.0f);
    if (i == 7) b.Set("ДП", 1, kNaNf);
    ResultsRecord r = b;
    r.printDate = At(2026, 5, 1 + i / 20, 10, i % 60);  // day 2 spans two runs
    records.push_back(r);
  }
  for (bool samples : {false, true}) {
    StatisticsBuilder one(samples), first(samples), second(samples), third(samples);
    for (size_t i = 0; i < records.size(); ++i) {
      one.Add(records[i]);
      (i < 30 ? first : i < 45 ? second : third).Add(records[i]);
    }
    first.Merge(std::move(second));
    first.Merge(std::move(third));
    const VerificationStatistics a = one.Finish(), b = first.Finish();
    EXPECT_EQ(a.devices, b.devices);
    EXPECT_EQ(a.failed, b.failed);
    ASSERT_EQ(a.quantities.size(), b.quantities.size());
    for (size_t i = 0; i < a.quantities.size(); ++i) {
      const QuantityStatistics &x = a.quantities[i], &y = b.quantities[i];
      EXPECT_EQ(x.Label(), y.Label());
      EXPECT_EQ(x.devices, y.devices) << x.Label();
      EXPECT_EQ(x.outside, y.outside) << x.Label();
      EXPECT_EQ(x.histogram, y.histogram) << x.Label();
      EXPECT_NEAR(x.Mean(), y.Mean(), 1e-12) << x.Label();
      ASSERT_EQ(x.samples.size(), y.samples.size()) << x.Label();
      for (size_t k = 0; k < x.samples.size(); ++k) {
        if (std::isnan(x.samples[k])) {
          EXPECT_TRUE(std::isnan(y.samples[k])) << x.Label() << " " << k;
        } else {
          EXPECT_EQ(x.samples[k], y.samples[k]) << x.Label() << " " << k;
        }
      }
    }
    EXPECT_EQ(a.deviceTimes, b.deviceTimes);
    ASSERT_EQ(a.days.size(), 3u);
    ASSERT_EQ(b.days.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a.days[i].devices, b.days[i].devices);
    ASSERT_EQ(a.failures.size(), b.failures.size());
    for (size_t i = 0; i < a.failures.size(); ++i) {
      EXPECT_EQ(a.failures[i].name, b.failures[i].name);
      EXPECT_EQ(a.failures[i].devices, b.failures[i].devices);
    }
    ASSERT_EQ(a.verifiers.size(), 2u);
    EXPECT_EQ(a.verifiers[0].devices, b.verifiers[0].devices);
  }
}

// A file large enough to be read in runs by several threads: the figures
// are those of one pass over the same rows on one connection.
TEST(VerificationStatisticsTest, LongPeriodReadInRunsGivesTheFiguresOfOnePass) {
  StatisticsRig rig;
  // 300 March records copied eight times over: 76,800 rows of the same days.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(rig.file.db.File().ExecuteStatement(
        "INSERT INTO \"Results\" (\"Serial\", \"Date\", \"DatePrint\", \"Mode\", \"Poveritel\", "
        "\"VersionInfo\", \"A1\", \"A2\", \"C1\", \"C2\", \"Kalibr\") SELECT \"Serial\", \"Date\", "
        "\"DatePrint\", \"Mode\", \"Poveritel\", \"VersionInfo\", \"A1\", \"A2\", \"C1\", \"C2\", "
        "\"Kalibr\" FROM \"Results\" WHERE \"Mode\"=0 AND \"DatePrint\" < '2026-04-01' AND "
        "substr(\"VersionInfo\", 17, 2)='01'"));
  }
  const StatisticsFilter march = rig.March();
  std::vector<SystemTime> cuts;
  int64_t rows = 0;
  ASSERT_TRUE(rig.file.db.PrintDateCuts(0, At(2026, 3, 1), At(2026, 3, 31, 23, 59, 59), 4, cuts,
                                        rows, &rig.file.reporter));
  EXPECT_EQ(rows, StatisticsRig::kDevices * 256 + 1);  // and the model-3 record
  ASSERT_FALSE(cuts.empty());
  for (size_t i = 1; i < cuts.size(); ++i)
    EXPECT_LT(cuts[i - 1].ToEpochSeconds(), cuts[i].ToEpochSeconds());

  VerificationStatistics runs;
  ASSERT_TRUE(ComputeStatistics(rig.file.db, march, true, runs, &rig.file.reporter));
  StatisticsBuilder one(true);
  ASSERT_TRUE(rig.file.db.ForEachResult(
      ResultsQuery::Statistics(0, At(2026, 3, 1), At(2026, 3, 31, 23, 59, 59), uint8_t{1}),
      [&](const ResultsRecord& r) {
        one.Add(r);
        return true;
      },
      &rig.file.reporter));
  const VerificationStatistics pass = one.Finish();
  EXPECT_EQ(runs.devices, StatisticsRig::kDevices * 256);
  EXPECT_EQ(runs.devices, pass.devices);
  EXPECT_EQ(runs.failed, pass.failed);
  EXPECT_EQ(runs.deviceTimes, pass.deviceTimes);
  EXPECT_EQ(runs.deviceSerials, pass.deviceSerials);
  ASSERT_EQ(runs.quantities.size(), pass.quantities.size());
  for (size_t i = 0; i < runs.quantities.size(); ++i) {
    EXPECT_EQ(runs.quantities[i].histogram, pass.quantities[i].histogram) << i;
    EXPECT_EQ(runs.quantities[i].outside, pass.quantities[i].outside) << i;
    EXPECT_NEAR(runs.quantities[i].Mean(), pass.quantities[i].Mean(), 1e-9) << i;
    EXPECT_EQ(runs.quantities[i].samples.size(), pass.quantities[i].samples.size()) << i;
  }
  ASSERT_EQ(runs.days.size(), pass.days.size());
  for (size_t i = 0; i < runs.days.size(); ++i)
    EXPECT_EQ(runs.days[i].devices, pass.days[i].devices);
  ASSERT_EQ(runs.failures.size(), pass.failures.size());
  for (size_t i = 0; i < runs.failures.size(); ++i) {
    EXPECT_EQ(runs.failures[i].name, pass.failures[i].name);
    EXPECT_EQ(runs.failures[i].devices, pass.failures[i].devices);
  }
}

TEST(VerificationStatisticsTest, RangePositionEdges) {
  const struct {
    float value, lower, upper;
    double position;
  } cases[] = {{1, 1, 3, -1},   {3, 1, 3, 1},           {2, 1, 3, 0},           {4, 1, 3, 2},
               {32, 32, 32, 0}, {33, 32, 32, INFINITY}, {31, 32, 32, -INFINITY}};
  for (const auto& c : cases) EXPECT_EQ(RangePosition(c.value, c.lower, c.upper), c.position);
  EXPECT_TRUE(std::isnan(RangePosition(NAN, 1, 3)));
}

}  // namespace
}  // namespace zr3
