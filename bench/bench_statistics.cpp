// Statistics of stored verifications: the per-quantity figures of a file of
// 1,000,000 records (the console's stats), and of 100,000 records with the
// per-device positions kept (what the statistics window computes on a
// filter change). Reference figures of the same run: walking the same rows
// and reading the same cells without decoding them, and the judgement of
// the records already in memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "model/Modification.h"
#include "reports/Judgement.h"
#include "reports/VerificationStatistics.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"
#ifdef ZR3_BENCH_WINDOW
#include <QApplication>
#include <QElapsedTimer>

#include "windows/StatisticsWindow.h"
#endif

using namespace zr3;
namespace fs = std::filesystem;

namespace {

constexpr int kSeedRecords = 1000;
constexpr int kBigRecords = 1000000;
constexpr int kWindowRecords = 100000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A sound calculator's readings near the centres of the tolerance windows,
// with a spread; one device in twenty drifts out on t1 of heat input 1.
ResultsRecord Record(uint32_t serial, std::mt19937& gen, bool compact) {
  static constexpr float kT[2][3] = {{66.638f, 64.638f, 65.638f}, {106.441f, 104.441f, 105.441f}};
  static constexpr float kM[2][3] = {{31.351f, 31.386f, 31.368f}, {30.518f, 30.565f, 30.541f}};
  static constexpr float kQ12[2] = {0.2624f, 0.2578f};
  static constexpr float kQg[2] = {8.6230f, 13.5033f};
  static constexpr float kQtvSecond[2] = {8.8854f, 13.7611f};
  static constexpr float kP[2] = {0.1f, 1.6f};
  std::normal_distribution<float> noise(0.0f, 0.03f);
  const uint8_t model = compact ? 3 : 1;
  const uint16_t platform = compact ? 0x0302 : 0x0500;
  const ModificationDescriptor desc(model, platform);
  ResultsRecord r;
  r.version.SetDeviceType(5890);
  r.version.SetModelCode(model);
  r.version.SetPlatformWord(platform);
  r.version.SetFirmware(compact ? 0x0303 : 0x0501);
  r.version.SetSerialNumber(serial);
  r.verifier = serial % 3 ? "Петров П.П." : "Сидоров С.С.";
  r.manufacturer = "KELVORAN";
  r.stateRegister = "61127-17";
  for (int point = 1; point <= 2; ++point) {
    const int p = point - 1;
    ArchiveRecord& a = r.Archive(point);
    a = compact ? ArchiveRecord::NoValue() : ArchiveRecord{};
    if (compact) r.Current(point) = CurrentValues::NoValue();
    a.SetDp(32.0f);
    for (int k = 0; k < desc.HeatInputCount(); ++k) {
      const int f = desc.FirstChannel(k);
      for (int i = 0; i < desc.ChannelCount(k); ++i) {
        float t = kT[p][i] + noise(gen);
        if (k == 0 && i == 0 && serial % 20 == 0) t += 0.2f;
        a.SetT(f + i, t);
        a.SetV(f + i, 32.0f);
        a.SetM(f + i, kM[p][i] + noise(gen) / 4);
        if (compact) r.Current(point).SetP(f + i, kP[p] + noise(gen) / 100);
      }
      a.SetTn(k, kT[p][2]);
      a.SetDt(k, 2.0f + noise(gen) / 4);
      const bool second = model == 3;
      a.SetQtv(k, (second ? kQtvSecond[p] : kQ12[p]) + noise(gen) / 20);
      a.SetQ12(k, kQ12[p] + noise(gen) / 40);
      a.SetQg(k, kQg[p] + noise(gen) / 8);
    }
  }
  return r;
}

// `records` verification records over 2015-2025 in print-date order: a
// thousand written through the accessor, then copied in one transaction.
bool Fill(const fs::path& folder, int records) {
  fs::create_directories(folder);
  ResultsStore db;
  if (!db.File().OpenAtStartup(folder, nullptr)) return false;
  std::mt19937 gen(11);
  for (int i = 0; i < kSeedRecords; ++i) {
    ResultsRecord r = Record(1 + static_cast<uint32_t>(i), gen, i % 2 == 1);
    r.date = r.printDate = SystemTime::Make(2015, 1, 1, 8);
    if (!db.WriteResult(r, nullptr, false)) return false;
  }
  db.File().Close();
  SqliteDb raw;
  if (!raw.Open((folder / "PDB.sqlite").string(), false)) return false;
  const std::string copied =
      "Poveritel, VersionInfo, A1, A2, C1, C2, Kalibr, KalibrDataLength, KalibrCrc, "
      "Ext_Temperature, Ext_Pressure, Ext_Humidity, Manufacturer, Stateregister, Engineer, "
      "Produced, Periodical";
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT ?3 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO Results (Serial, Date, DatePrint, Mode, " +
      copied +
      ") "
      "SELECT 1000000 + n.i, d, d, 0, " +
      copied +
      " FROM (SELECT i, "
      "datetime('2015-01-01 08:00:00', '+' || (i * 345600000 / ?2) || ' seconds') AS d "
      "FROM n) AS n JOIN Results AS t ON t.\"Index\" = 1 + n.i % ?3";
  return raw.Begin() &&
         raw.Execute(sql, {int64_t{records - 1}, int64_t{records}, int64_t{kSeedRecords}}) &&
         raw.Commit();
}

StatisticsFilter Everything() {
  StatisticsFilter f;
  f.from = SystemTime::Make(2000, 1, 1);
  f.to = SystemTime::Make(2030, 12, 31);
  return f;
}

// The same rows walked, the same cells read, nothing decoded.
double WalkOnly(const fs::path& file, int64_t* rows) {
  SqliteDb raw;
  if (!raw.Open(file.string(), false)) return -1;
  const ResultsQuery q = ResultsQuery::Statistics(0, SystemTime::Make(2000, 1, 1),
                                                  SystemTime::Make(2030, 12, 31, 23, 59, 59));
  const auto t0 = std::chrono::steady_clock::now();
  SqliteStatement st = raw.Prepare(q.Sql());
  if (!st.Valid() || !st.BindAll(q.Values())) return -1;
  size_t bytes = 0;
  *rows = 0;
  while (st.Step() == SQLITE_ROW) {
    for (int c = 0; c < 11; ++c) bytes += st.TextView(c).size();
    ++*rows;
  }
  const double s = Seconds(t0);
  return bytes ? s : -1;
}

// The statistics window on the same file: from the first computation
// asked to its figures shown in the charts.
void MeasureWindow(const fs::path& file, int64_t records) {
#ifdef ZR3_BENCH_WINDOW
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "bench_statistics";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  StatisticsWindow w(file, 0, {{}, {}});
  w.SetPeriod(SystemTime::Make(2000, 1, 1), SystemTime::Make(2030, 12, 31));
  QElapsedTimer t;
  t.start();
  w.show();
  w.Recompute();
  const qint64 asked = t.elapsed();
  while (w.Busy() || w.Shown().devices != records) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (t.elapsed() > 60000) {
      std::printf("statistics window: no result within 60 s\n");
      return;
    }
  }
  QCoreApplication::processEvents();
  std::printf(
      "statistics window on %lld records: shown in %.3f s (goal: well under 1 s; the "
      "window answered again after %.3f s)\n",
      static_cast<long long>(records), static_cast<double>(t.elapsed()) / 1000.0,
      static_cast<double>(asked) / 1000.0);
  t.restart();
  w.ShowChart(StatisticsWindow::kControl);
  w.repaint();
  QCoreApplication::processEvents();
  std::printf("  its control chart of one point per device drawn in %.3f s\n",
              static_cast<double>(t.elapsed()) / 1000.0);
#else
  (void)file;
  (void)records;
#endif
}

int Measure(const fs::path& root, int records, bool keepSamples, double goal) {
  const fs::path folder = root / std::to_string(records);
  auto t0 = std::chrono::steady_clock::now();
  if (!Fill(folder, records)) {
    std::printf("could not build the file of %d records\n", records);
    return 1;
  }
  std::printf("built a file of %d records in %.1f s\n", records, Seconds(t0));
  ResultsStore db;
  if (!db.File().Open((folder / "PDB.sqlite").string(), false, nullptr)) return 1;
  // Once to warm the page cache, then the figure.
  VerificationStatistics stats;
  if (!ComputeStatistics(db, Everything(), keepSamples, stats, nullptr)) return 1;
  t0 = std::chrono::steady_clock::now();
  if (!ComputeStatistics(db, Everything(), keepSamples, stats, nullptr)) return 1;
  const double s = Seconds(t0);
  int64_t rows = 0;
  const double walk = WalkOnly(folder / "PDB.sqlite", &rows);
  std::printf(
      "statistics of %lld records%s: %.3f s (goal <= %.1f s; %lld quantities, %lld failed)\n",
      static_cast<long long>(stats.devices), keepSamples ? " with positions" : "", s, goal,
      static_cast<long long>(stats.quantities.size()), static_cast<long long>(stats.failed));
  for (size_t i = 0; i < stats.failures.size() && i < 3; ++i)
    std::printf("  failed on %s: %lld\n", stats.failures[i].name.c_str(),
                static_cast<long long>(stats.failures[i].devices));
  std::printf("  reference: the same rows walked and their cells read, nothing decoded: %.3f s\n",
              walk);
  // The judgement alone, on records in memory.
  std::mt19937 gen(3);
  std::vector<ResultsRecord> sample;
  for (int i = 0; i < 1000; ++i) sample.push_back(Record(static_cast<uint32_t>(i), gen, i % 2));
  t0 = std::chrono::steady_clock::now();
  StatisticsBuilder builder;
  for (int i = 0; i < records; ++i) builder.Add(sample[static_cast<size_t>(i % 1000)]);
  std::printf("  reference: the same number of records judged from memory: %.3f s\n", Seconds(t0));
  if (keepSamples) MeasureWindow(folder / "PDB.sqlite", stats.devices);
  fs::remove_all(folder);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const fs::path root =
      fs::temp_directory_path() / ("zr3-bench-statistics-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  struct Cleanup {
    fs::path root;
    ~Cleanup() { fs::remove_all(root); }
  } cleanup{root};
  if ((only.empty() || only == "window") && Measure(root, kWindowRecords, true, 0.5) != 0) return 1;
  if ((only.empty() || only == "big") && Measure(root, kBigRecords, false, 2.0) != 0) return 1;
  return 0;
}
