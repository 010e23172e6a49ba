#include "reports/VerificationStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>

#include "app/Cp1251.h"
#include "app/StringFormat.h"
#include "reports/Protocol.h"
#include "storage/ResultsStore.h"

namespace zr3 {

namespace {

int Slot(int table, int row, int channel) { return (table * 16 + row) * kHeatInputMax + channel; }

// Numbers in files and on the console: '.' decimals whatever the locale.
std::string Number(double v, int decimals) {
  if (std::isnan(v)) return "";
  return gFormat("%.*f", decimals, v);
}

std::string DayText(const SystemTime& t) {
  return gFormat("%.4d-%.2d-%.2d", t.year, t.month, t.day);
}

// What one run's reads report, kept until the runs are joined and then told
// to the caller's reporter on the caller's thread, in run order.
class HeldReports final : public QuietUserInterface {
 public:
  void OnLog(const std::string& line) override { items_.push_back({false, line, "", 0}); }
  int Ask(const Question& q) override {
    items_.push_back({true, q.text, q.caption, q.style});
    return mb::kIdOk;
  }
  void TellTo(IUserInterface* reporter) const {
    if (!reporter) return;
    for (const Item& i : items_) {
      if (i.message) {
        reporter->Ask(Question{i.text, i.caption, i.style, {}});
      } else {
        reporter->OnLog(i.text);
      }
    }
  }

 private:
  struct Item {
    bool message;
    std::string text, caption;
    unsigned style;
  };
  std::vector<Item> items_;
};

}  // namespace

double RangePosition(float value, float lower, float upper) {
  if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
  const double half = (static_cast<double>(upper) - lower) / 2;
  const double offset = value - (static_cast<double>(lower) + upper) / 2;
  if (half <= 0) {
    if (offset == 0) return 0;
    return offset < 0 ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
  }
  return offset / half;
}

std::string QuantityStatistics::Label() const {
  return gFormat("%s ТВ%d т.%d", name.c_str(), channel + 1, Point());
}

double QuantityStatistics::Mean() const {
  return finite ? sum / static_cast<double>(finite) : std::numeric_limits<double>::quiet_NaN();
}

double QuantityStatistics::StandardDeviation() const {
  if (finite < 2) return 0;
  const double m = Mean();
  const double variance = sumSquares / static_cast<double>(finite) - m * m;
  return variance > 0 ? std::sqrt(variance) : 0;
}

double QuantityStatistics::OutsideShare() const {
  return devices ? static_cast<double>(outside) / static_cast<double>(devices) : 0;
}

const QuantityStatistics* VerificationStatistics::Find(int table, int row, int channel) const {
  for (const QuantityStatistics& q : quantities)
    if (q.table == table && q.row == row && q.channel == channel) return &q;
  return nullptr;
}

StatisticsBuilder::StatisticsBuilder(bool keepSamples) : keepSamples_(keepSamples) {}

void StatisticsBuilder::Add(const ResultsRecord& record) {
  JudgedValues(record, values_);
  // Every value inside its limits and no fault bit: the judgement passes the
  // device. Anything else is left to the judgement itself.
  bool clean = FaultWordOfPoint(record, 1) == 0 && FaultWordOfPoint(record, 2) == 0;
  for (const JudgedValue& v : values_) clean = clean && v.ok;
  Verdict verdict;
  if (clean) {
    verdict.passed = true;
  } else {
    verdict = JudgeRecords(record);
  }
  const size_t device = static_cast<size_t>(stats_.devices);
  ++stats_.devices;
  if (!verdict.passed) ++stats_.failed;
  if (keepSamples_) {
    stats_.deviceTimes.push_back(record.printDate.ToEpochSeconds());
    stats_.deviceSerials.push_back(record.Serial());
  }

  for (const JudgedValue& v : values_) {
    // The second Qтв row is the same quantity for the heat inputs it serves.
    const int row = v.table < 2 && v.row == 13 ? 12 : v.row;
    QuantityStatistics& q = slots_[static_cast<size_t>(Slot(v.table, row, v.channel))];
    if (q.devices == 0 && q.name.empty()) {
      q.table = v.table;
      q.row = row;
      q.channel = v.channel;
      q.name = v.name;
    }
    ++q.devices;
    if (!v.ok) ++q.outside;
    const double p = RangePosition(v.value, v.lower, v.upper);
    if (!std::isnan(p)) {
      if (p < -1) {
        ++q.histogram[0];
      } else if (p > 1) {
        ++q.histogram[QuantityStatistics::kBins + 1];
      } else {
        const int b = std::min(QuantityStatistics::kBins - 1,
                               static_cast<int>((p + 1) / 2 * QuantityStatistics::kBins));
        ++q.histogram[static_cast<size_t>(b) + 1];
      }
      if (std::isfinite(p)) {
        ++q.finite;
        q.sum += p;
        q.sumSquares += p * p;
      }
    }
    if (keepSamples_) {
      if (q.samples.size() < device)
        q.samples.resize(device, std::numeric_limits<float>::quiet_NaN());
      // A wild reading (a damaged block) may lie beyond what a float holds.
      q.samples.push_back(std::isfinite(p) ? static_cast<float>(std::clamp(p, -1e30, 1e30))
                                           : std::numeric_limits<float>::quiet_NaN());
    }
  }

  if (!verdict.passed) {
    std::vector<std::string> names;
    for (const OutOfRangeEntry& e : verdict.AllOutOfRange())
      if (std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
    const unsigned faults = FaultWordOfPoint(record, 1) | FaultWordOfPoint(record, 2);
    for (int b = 0; b < 7; ++b) {
      const char* bit = FaultBitNames()[static_cast<size_t>(b)];
      if ((faults >> b & 1u) && *bit) names.emplace_back(bit);
    }
    for (const std::string& name : names) {
      auto it = std::find_if(failures_.begin(), failures_.end(),
                             [&](const FailureCount& f) { return f.name == name; });
      if (it == failures_.end()) {
        failures_.push_back({name, 1});
      } else {
        ++it->devices;
      }
    }
  }

  const SystemTime day =
      SystemTime::Make(record.printDate.year, record.printDate.month, record.printDate.day);
  if (stats_.days.empty() || !(stats_.days.back().day == day)) {
    auto it = std::lower_bound(stats_.days.begin(), stats_.days.end(), day,
                               [](const DayCount& d, const SystemTime& t) {
                                 return d.day.ToEpochSeconds() < t.ToEpochSeconds();
                               });
    if (it == stats_.days.end() || !(it->day == day)) it = stats_.days.insert(it, {day, 0, 0});
    ++it->devices;
    if (!verdict.passed) ++it->failed;
  } else {
    ++stats_.days.back().devices;
    if (!verdict.passed) ++stats_.days.back().failed;
  }

  auto v = std::find_if(verifiers_.begin(), verifiers_.end(),
                        [&](const VerifierCount& c) { return c.verifier == record.verifier; });
  if (v == verifiers_.end()) v = verifiers_.insert(verifiers_.end(), {record.verifier, 0, 0});
  ++v->devices;
  if (!verdict.passed) ++v->failed;
}

void StatisticsBuilder::Merge(StatisticsBuilder&& later) {
  const size_t devices = static_cast<size_t>(stats_.devices);
  const size_t laterDevices = static_cast<size_t>(later.stats_.devices);
  for (size_t i = 0; i < slots_.size(); ++i) {
    QuantityStatistics& q = slots_[i];
    QuantityStatistics& l = later.slots_[i];
    if (l.devices == 0) continue;
    if (q.devices == 0) {
      q.table = l.table;
      q.row = l.row;
      q.channel = l.channel;
      q.name = l.name;
    }
    q.devices += l.devices;
    q.outside += l.outside;
    q.finite += l.finite;
    q.sum += l.sum;
    q.sumSquares += l.sumSquares;
    for (size_t b = 0; b < q.histogram.size(); ++b) q.histogram[b] += l.histogram[b];
    if (keepSamples_) {
      q.samples.resize(devices, std::numeric_limits<float>::quiet_NaN());
      l.samples.resize(laterDevices, std::numeric_limits<float>::quiet_NaN());
      q.samples.insert(q.samples.end(), l.samples.begin(), l.samples.end());
    }
  }
  stats_.devices += later.stats_.devices;
  stats_.failed += later.stats_.failed;
  stats_.skipped += later.stats_.skipped;
  stats_.deviceTimes.insert(stats_.deviceTimes.end(), later.stats_.deviceTimes.begin(),
                            later.stats_.deviceTimes.end());
  stats_.deviceSerials.insert(stats_.deviceSerials.end(), later.stats_.deviceSerials.begin(),
                              later.stats_.deviceSerials.end());
  for (const DayCount& d : later.stats_.days) {
    if (!stats_.days.empty() && stats_.days.back().day == d.day) {
      stats_.days.back().devices += d.devices;
      stats_.days.back().failed += d.failed;
    } else {
      stats_.days.push_back(d);
    }
  }
  for (const FailureCount& f : later.failures_) {
    auto it = std::find_if(failures_.begin(), failures_.end(),
                           [&](const FailureCount& e) { return e.name == f.name; });
    if (it == failures_.end()) {
      failures_.push_back(f);
    } else {
      it->devices += f.devices;
    }
  }
  for (const VerifierCount& v : later.verifiers_) {
    auto it = std::find_if(verifiers_.begin(), verifiers_.end(),
                           [&](const VerifierCount& e) { return e.verifier == v.verifier; });
    if (it == verifiers_.end()) {
      verifiers_.push_back(v);
    } else {
      it->devices += v.devices;
      it->failed += v.failed;
    }
  }
  later = StatisticsBuilder(keepSamples_);
}

VerificationStatistics StatisticsBuilder::Finish() {
  VerificationStatistics out = std::move(stats_);
  const size_t devices = static_cast<size_t>(out.devices);
  for (QuantityStatistics& q : slots_) {
    if (q.devices == 0) continue;
    if (keepSamples_) q.samples.resize(devices, std::numeric_limits<float>::quiet_NaN());
    out.quantities.push_back(std::move(q));
  }
  out.failures = std::move(failures_);
  std::stable_sort(out.failures.begin(), out.failures.end(),
                   [](const FailureCount& a, const FailureCount& b) {
                     return a.devices > b.devices;
                   });
  out.verifiers = std::move(verifiers_);
  std::stable_sort(out.verifiers.begin(), out.verifiers.end(),
                   [](const VerifierCount& a, const VerifierCount& b) {
                     return a.devices > b.devices;
                   });
  stats_ = VerificationStatistics{};
  slots_ = {};
  failures_.clear();
  verifiers_.clear();
  return out;
}

bool ComputeStatistics(ResultsStore& db, const StatisticsFilter& filter, bool keepSamples,
                       VerificationStatistics& out, IUserInterface* reporter,
                       const std::atomic<bool>* cancel) {
  const SystemTime from = SystemTime::Make(filter.from.year, filter.from.month, filter.from.day);
  const SystemTime to =
      SystemTime::Make(filter.to.year, filter.to.month, filter.to.day, 23, 59, 59);
  // Runs of print dates: [cut k-1, cut k), the first from `from`, the last
  // up to `to`. Only a long period is worth the threads.
  constexpr int64_t kRowsPerRun = 25000;
  const int parts =
      static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 4u));
  std::vector<SystemTime> cuts;
  int64_t rows = 0;
  if (parts > 1 && !db.PrintDateCuts(filter.mode, from, to, parts, cuts, rows, reporter))
    return false;
  std::vector<SystemTime> starts{from};
  if (rows >= 2 * kRowsPerRun) starts.insert(starts.end(), cuts.begin(), cuts.end());

  const size_t n = starts.size();
  std::vector<StatisticsBuilder> builders;
  builders.reserve(n);
  for (size_t i = 0; i < n; ++i) builders.emplace_back(keepSamples);
  std::vector<char> ok(n, 0), stopped(n, 0);
  std::vector<int64_t> skipped(n, 0);
  std::vector<HeldReports> held(n);
  auto run = [&](size_t i, ResultsStore& part) {
    const std::optional<SystemTime> before =
        i + 1 < n ? std::optional<SystemTime>(starts[i + 1]) : std::nullopt;
    ok[i] = part.ForEachResult(
                ResultsQuery::Statistics(filter.mode, starts[i], to, filter.model, filter.verifier,
                                         before),
                [&](const ResultsRecord& r) {
                  if (cancel && cancel->load(std::memory_order_relaxed)) {
                    stopped[i] = 1;
                    return false;
                  }
                  builders[i].Add(r);
                  return true;
                },
                n == 1 ? reporter : &held[i], false)
                ? 1
                : 0;
    skipped[i] = part.SkippedRows();
  };
  if (n == 1) {
    run(0, db);
  } else {
    // Each thread its own connection; the first run stays on `db`'s.
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<ResultsStore>> connections;
    for (size_t i = 1; i < n; ++i) {
      auto part = std::make_unique<ResultsStore>();
      if (!part->File().Open(db.File().Path(), false, nullptr)) return false;
      connections.push_back(std::move(part));
    }
    for (size_t i = 1; i < n; ++i) threads.emplace_back(run, i, std::ref(*connections[i - 1]));
    run(0, db);
    for (std::thread& t : threads) t.join();
    for (const HeldReports& h : held) h.TellTo(reporter);
  }
  for (size_t i = 0; i < n; ++i)
    if (!ok[i] || stopped[i]) return false;
  for (size_t i = 1; i < n; ++i) builders[0].Merge(std::move(builders[i]));
  int64_t allSkipped = 0;
  for (int64_t s : skipped) allSkipped += s;
  builders[0].NoteSkipped(allSkipped);
  out = builders[0].Finish();
  return true;
}

// --- Text ------------------------------------------------------------------

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

std::vector<std::string> QuantityHeader() {
  std::vector<std::string> h{"Величина", "Точка",          "ТВ",  "Приборов", "Среднее",
                             "СКО",      "Вне допуска, %", "< -1"};
  for (int b = 1; b <= QuantityStatistics::kBins; ++b)
    h.push_back(Number(QuantityStatistics::BinLower(b), 1));
  h.push_back("> +1");
  return h;
}

std::vector<std::string> QuantityRow(const QuantityStatistics& q, bool bins) {
  std::vector<std::string> row{q.name,
                               std::to_string(q.Point()),
                               std::to_string(q.channel + 1),
                               std::to_string(q.devices),
                               Number(q.Mean(), 3),
                               Number(q.StandardDeviation(), 3),
                               Number(100.0 * q.OutsideShare(), 2)};
  if (bins)
    for (int64_t n : q.histogram) row.push_back(std::to_string(n));
  return row;
}

}  // namespace

void WriteQuantityTable(const VerificationStatistics& stats, StatisticsFormat format,
                        std::ostream& out) {
  if (format == StatisticsFormat::kText) {
    out << "Приборов: " << stats.devices << ", годных: " << stats.devices - stats.failed
        << ", не годных: " << stats.failed << '\n';
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header = QuantityHeader();
    header.resize(7);
    rows.push_back(header);
    for (const QuantityStatistics& q : stats.quantities) rows.push_back(QuantityRow(q, false));
    std::vector<size_t> width(header.size(), 0);
    for (const auto& row : rows)
      for (size_t i = 0; i < row.size(); ++i)
        width[i] = std::max(width[i], cp1251::CharCount(row[i]));
    for (const auto& row : rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        const std::string pad(width[i] - cp1251::CharCount(row[i]), ' ');
        if (i) line += "  ";
        // The name left-aligned, the figures right-aligned.
        line += i == 0 ? row[i] + pad : pad + row[i];
      }
      out << line << '\n';
    }
    if (!stats.failures.empty()) {
      out << "Не годны по параметрам:";
      for (const FailureCount& f : stats.failures) out << ' ' << f.name << " (" << f.devices << ')';
      out << '\n';
    }
    out.flush();
    return;
  }
  const char separator = format == StatisticsFormat::kCsv ? ',' : '\t';
  auto field = [&](const std::string& s) {
    if (format == StatisticsFormat::kCsv) return CsvField(s);
    std::string t = s;
    for (char& c : t)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return t;
  };
  auto line = [&](const std::vector<std::string>& row) {
    for (size_t i = 0; i < row.size(); ++i)
      out << (i ? std::string(1, separator) : "") << field(row[i]);
    out << (format == StatisticsFormat::kCsv ? "\r\n" : "\n");
  };
  line(QuantityHeader());
  for (const QuantityStatistics& q : stats.quantities) line(QuantityRow(q, true));
  out.flush();
}

std::string HistogramCsv(const QuantityStatistics& q) {
  std::string csv = "from,to,devices\r\n";
  csv += ",-1," + std::to_string(q.histogram[0]) + "\r\n";
  for (int b = 1; b <= QuantityStatistics::kBins; ++b) {
    csv += Number(QuantityStatistics::BinLower(b), 2) + "," +
           Number(QuantityStatistics::BinLower(b + 1), 2) + "," +
           std::to_string(q.histogram[static_cast<size_t>(b)]) + "\r\n";
  }
  csv += "1,," + std::to_string(q.histogram[QuantityStatistics::kBins + 1]) + "\r\n";
  return csv;
}

std::string ControlChartCsv(const VerificationStatistics& stats, const QuantityStatistics& q) {
  const double mean = q.Mean(), sigma = q.StandardDeviation();
  std::string csv = "date,serial,position,mean,lower,upper\r\n";
  const std::string tail = "," + Number(mean, 6) + "," + Number(mean - 3 * sigma, 6) + "," +
                           Number(mean + 3 * sigma, 6) + "\r\n";
  for (size_t i = 0; i < q.samples.size() && i < stats.deviceTimes.size(); ++i) {
    if (std::isnan(q.samples[i])) continue;
    const SystemTime t = SystemTime::FromEpochSeconds(stats.deviceTimes[i]);
    csv += gFormat("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour, t.minute,
                   t.second);
    csv += "," + std::to_string(i < stats.deviceSerials.size() ? stats.deviceSerials[i] : 0u) +
           "," + Number(q.samples[i], 6) + tail;
  }
  return csv;
}

std::string FailuresCsv(const VerificationStatistics& stats) {
  int64_t total = 0;
  for (const FailureCount& f : stats.failures) total += f.devices;
  std::string csv = "parameter,devices,cumulative_percent\r\n";
  int64_t running = 0;
  for (const FailureCount& f : stats.failures) {
    running += f.devices;
    csv +=
        CsvField(f.name) + "," + std::to_string(f.devices) + "," +
        Number(total ? 100.0 * static_cast<double>(running) / static_cast<double>(total) : 0, 2) +
        "\r\n";
  }
  return csv;
}

std::string DaysCsv(const VerificationStatistics& stats) {
  std::string csv = "day,devices,failed\r\n";
  for (const DayCount& d : stats.days)
    csv +=
        DayText(d.day) + "," + std::to_string(d.devices) + "," + std::to_string(d.failed) + "\r\n";
  return csv;
}

std::string VerifiersCsv(const VerificationStatistics& stats) {
  std::string csv = "verifier,devices,failed\r\n";
  for (const VerifierCount& v : stats.verifiers)
    csv += CsvField(v.verifier) + "," + std::to_string(v.devices) + "," + std::to_string(v.failed) +
           "\r\n";
  return csv;
}

}  // namespace zr3
