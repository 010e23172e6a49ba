// Results-file figures: writes with read-back and merges on files of
// 100,000 records, the serial and date searches (the archive search's list
// and the ticked records) and writes with read-back on a file of 1,000,000, and
// the import of the stations' 5,000-row legacy file against mdb-export
// merely dumping the same table; on the big file also the console program's
// verify and list against an empty file and the sqlite3 shell, whole
// records against the shell, and the console's start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ChildProcess.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsMerge.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

extern char** environ;

using namespace zr3;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100000;
constexpr int kBigRecords = 1000000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

ResultsRecord Record(uint32_t serial, uint32_t seed, const SystemTime& date) {
  std::mt19937 gen(seed);
  ResultsRecord r;
  for (auto& b : r.version.bytes) b = static_cast<uint8_t>(gen());
  r.version.SetSerialNumber(serial);
  const bool compact = seed % 2 == 0;
  r.version.SetPlatformWord(compact ? 0x0302 : 0x0500);
  for (int i = 0; i < 2; ++i) {
    for (auto& b : r.archive[i].bytes) b = static_cast<uint8_t>(gen());
    for (auto& b : r.current[i].bytes) b = static_cast<uint8_t>(gen());
  }
  for (auto& b : r.calibration) b = static_cast<uint8_t>(gen());
  for (auto& b : r.calibrationFull) b = static_cast<uint8_t>(gen());
  r.date = r.printDate = date;
  r.verifier = "Иванов И.И.";
  r.manufacturer = "KELVORAN";
  r.stateRegister = "61127-17";
  r.engineer = "Орлов Е.Е.";
  r.produced = {2020, 1, 0, 1, 0, 0, 0, 0};
  r.extTemperature = 22.5f;
  r.extPressure = 101.3f;
  r.extHumidity = 40.0f;
  return r;
}

// A file of `records` rows: 100 records written through the accessor, then
// copied in one transaction with new serials (10 rows per serial, spread
// over the years) and print dates over 2015-2025. A file grows as devices are
// verified, so its rows follow their dates, except one in ten that came with
// imports of other stations' files and carry any date. Every tenth record is
// an acceptance-control record.
bool Fill(const fs::path& folder, int records = kRecords) {
  fs::create_directories(folder);
  ResultsStore db;
  if (!db.File().OpenAtStartup(folder, nullptr)) return false;
  for (uint32_t i = 0; i < 100; ++i) {
    ResultsRecord r = Record(1 + i, i, {2015, 1, 0, 1, 8, 0, 0, 0});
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
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO Results (Serial, Date, DatePrint, Mode, " +
      copied +
      ") "
      "SELECT 1000000 + n.i * 7919 % ?2, d, d, n.i % 10 = 9, " +
      copied +
      " FROM (SELECT i, "
      "CASE WHEN i % 10 = 7 THEN datetime('2015-01-01 08:00:00', '+' || (i * 3301 % 4000) || "
      "' days', '+' || (i % 36000) || ' seconds') ELSE datetime('2015-01-01 08:00:00', '+' || "
      "(i * 345600000 / ?1) || ' seconds') END AS d FROM n) AS n "
      "JOIN Results AS t ON t.\"Index\" = 1 + n.i % 100";
  return raw.Begin() && raw.Execute(sql, {int64_t{records - 1}, int64_t{records / 10}}) &&
         raw.Commit();
}

// Runs a program with an argument vector, its output to `out` (default
// /dev/null); seconds of wall time, or -1 when it could not run or failed.
double RunQuiet(std::vector<std::string> args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = Seconds(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// The stations' 5,000-row file: the project's compressed copy unpacked into
// `dir`; empty when xz is missing.
fs::path Legacy5000(const fs::path& dir) {
  const fs::path packed = fs::path(__FILE__).parent_path().parent_path() /
                          "tests/fixtures/legacy-mdb/legacy-5000.mdb.xz";
  const fs::path out = dir / "legacy-5000.mdb";
  if (!fs::exists(packed) || RunQuiet({"xz", "-dc", packed.string()}, out.string()) < 0) return {};
  return out;
}

// The serial and date searches on a file of 1,000,000 records.
int BigFileSearches(const fs::path& root) {
  auto t0 = std::chrono::steady_clock::now();
  if (!Fill(root / "big", kBigRecords)) {
    std::printf("could not build the file of %d records\n", kBigRecords);
    return 1;
  }
  std::printf("built a file of %d records in %.1f s\n", kBigRecords, Seconds(t0));
  ResultsStore db;
  if (!db.File().Open((root / "big" / "PDB.sqlite").string(), false, nullptr)) return 1;
  const int serials = kBigRecords / 10;  // 1000000 .. 1000000 + serials - 1
  // The newest record of a serial, both shapes (by index, by print date).
  for (int byIndex = 1; byIndex >= 0; --byIndex) {
    std::mt19937 gen(2);
    const int n = 5000;
    size_t rows = 0;
    std::vector<ResultsRecord> list;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const auto serial = static_cast<uint32_t>(1000000 + gen() % serials);
      const ResultsQuery q = byIndex ? ResultsQuery::LatestOfSerialByIndex(serial)
                                     : ResultsQuery::LatestOfSerialByPrintDate(serial);
      if (!db.ReadResults(q, list, nullptr)) return 1;
      rows += list.size();
    }
    std::printf(
        "%d records: a serial's newest record (by %s): %.3f ms per search (goal: under "
        "1 ms; %zu records in %d searches)\n",
        kBigRecords, byIndex ? "index" : "print date", 1000 * Seconds(t0) / n, rows, n);
  }
  // The archive search as its window makes it: the list of the found rows,
  // then the whole records of the few the operator ticks.
  const SystemTime yearFrom{2020, 1, 0, 1, 0, 0, 0, 0}, yearTo{2020, 12, 0, 31, 23, 59, 59, 0};
  for (const int mode : {0, 1}) {
    const ResultsQuery query = ResultsQuery::ArchiveSearch(mode, {}, yearFrom, yearTo);
    std::vector<ResultsListEntry> list;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      t0 = std::chrono::steady_clock::now();
      if (!db.ReadResultList(query, list, nullptr)) return 1;
      best = std::min(best, Seconds(t0));
      if (round == 0)
        std::printf(
            "%d records: one-year date range of mode %d, list, first search: %.1f ms for "
            "%zu records\n",
            kBigRecords, mode, 1000 * best, list.size());
    }
    if (list.empty()) return 1;
    const std::vector<int32_t> ticked{list.front().index, list[list.size() / 2].index,
                                      list.back().index};
    std::vector<ResultsRecord> records;
    double bestTicked = 1e9;
    for (int round = 0; round < 3; ++round) {
      t0 = std::chrono::steady_clock::now();
      if (!db.ReadResultsByIndexes(ticked, records, nullptr) || records.size() != 3) return 1;
      bestTicked = std::min(bestTicked, Seconds(t0));
    }
    std::printf(
        "%d records: one-year date range of mode %d: list %.1f ms for %zu records + "
        "3 ticked records %.2f ms = %.1f ms (goal: under 100 ms)\n",
        kBigRecords, mode, 1000 * best, list.size(), 1000 * bestTicked, 1000 * (best + bestTicked));
    // What reading every found record whole costs (the search before the list).
    t0 = std::chrono::steady_clock::now();
    if (!db.ReadResults(query, records, nullptr)) return 1;
    std::printf(
        "%d records: one-year date range of mode %d, every record whole: %.1f ms for %zu "
        "records\n",
        kBigRecords, mode, 1000 * Seconds(t0), records.size());
  }
  // Search by serial: its list, then every found record (all are ticked
  // after a search).
  {
    std::mt19937 gen(3);
    const int n = 2000;
    size_t rows = 0;
    std::vector<ResultsListEntry> list;
    std::vector<ResultsRecord> records;
    std::vector<int32_t> keys;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const auto serial = static_cast<uint32_t>(1000000 + gen() % serials);
      if (!db.ReadResultList(ResultsQuery::ArchiveSearch(0, serial), list, nullptr)) return 1;
      keys.clear();
      for (const ResultsListEntry& e : list) keys.push_back(e.index);
      if (!db.ReadResultsByIndexes(keys, records, nullptr)) return 1;
      rows += records.size();
    }
    std::printf(
        "%d records: archive search by serial, list + every found record: %.3f ms per "
        "search (goal: under 100 ms; %zu records in %d searches)\n",
        kBigRecords, 1000 * Seconds(t0) / n, rows, n);
  }
  db.File().Close();
  // Writes with read-back into the big file: what the indexes cost the run.
  {
    const std::string path = (root / "big" / "PDB.sqlite").string();
    const int n = 200;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      ResultsRecord r = Record(1000000 + static_cast<uint32_t>(i * 37 % serials), i,
                               {2026, 1, 0, 15, 10, 0, static_cast<uint16_t>(i % 60), 0});
      if (!ResultsStore::SaveVerificationResult(path, r, nullptr, true)) return 1;
    }
    std::printf("%d records: writes with read-back: %.1f records/s (%d saves)\n", kBigRecords,
                n / Seconds(t0), n);
  }
  // The first open of a file that still has the former indexes builds the
  // covering ones: once, in one transaction.
  {
    const std::string path = (root / "big" / "PDB.sqlite").string();
    SqliteDb raw;
    if (!raw.Open(path, false) ||
        !raw.ExecuteScript("DROP INDEX \"ResultsBySerial\"; DROP INDEX \"ResultsByModeDate\"; "
                           "CREATE INDEX \"ResultsSerialDatePrint\" ON \"Results\" (\"Serial\", "
                           "\"DatePrint\"); CREATE INDEX \"ResultsModeDatePrint\" ON \"Results\" "
                           "(\"Mode\", \"DatePrint\");"))
      return 1;
    raw.Close();
    t0 = std::chrono::steady_clock::now();
    if (!db.File().Open(path, false, nullptr)) return 1;
    std::printf(
        "%d records: first open with the former indexes (builds the covering ones): "
        "%.1f s\n",
        kBigRecords, Seconds(t0));
    db.File().Close();
  }
  return 0;
}

// Median of `runs` runs of a program, in seconds; negative when one failed.
double MedianRun(const std::vector<std::string>& args, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const double s = RunQuiet(args);
    if (s < 0) return -1;
    t.push_back(s);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The console program on the file of 1,000,000 records against the same on
// an empty file and against the sqlite3 shell: what a command costs that
// does not grow with the file.
int BigFileCommands(const fs::path& root) {
  const fs::path program = ExecutableDir().parent_path() / "zr3-vestora";
  if (!fs::exists(program)) {
    std::printf("console commands: skipped (%s missing)\n", program.string().c_str());
    return 0;
  }
  const fs::path big = root / "big", empty = root / "empty";
  fs::create_directories(empty);
  auto verify = [&](const fs::path& home) {
    return std::vector<std::string>{program.string(), "--headless", "--home",
                                    home.string(),    "--yes",      "--verifier",
                                    "Иванов И.И.",    "verify",     "--simulate"};
  };
  constexpr int kRuns = 5;
  // The first run after another program wrote the file walks it once.
  const double firstBig = RunQuiet(verify(big));
  if (RunQuiet(verify(empty)) < 0 || firstBig < 0) {
    std::printf("verify --simulate failed\n");
    return 1;
  }
  const double onEmpty = MedianRun(verify(empty), kRuns);
  const double onBig = MedianRun(verify(big), kRuns);
  std::printf(
      "verify --simulate, whole process: %.1f ms on %d records (first run after another "
      "writer: %.1f ms) against %.1f ms on an empty file: %.2f x (goal: at most 1.2)\n",
      1000 * onBig, kBigRecords, 1000 * firstBig, 1000 * onEmpty, onBig / onEmpty);

  const std::string serial = std::to_string(1000000 + 4242);
  const std::string file = (big / "PDB.sqlite").string();
  const double list = MedianRun(
      {program.string(), "--headless", "--home", big.string(), "list", "--serial", serial}, kRuns);
  const double shell =
      MedianRun({"sqlite3", file,
                 "SELECT \"Index\", \"VersionInfo\", \"DatePrint\", \"Mode\", \"Poveritel\" FROM "
                 "\"Results\" WHERE \"Mode\" = 0 AND \"Serial\" = " +
                     serial + " ORDER BY \"DatePrint\", \"Index\""},
                kRuns);
  if (list < 0 || shell < 0) {
    std::printf("list --serial: %s failed\n", list < 0 ? "zr3-vestora" : "sqlite3");
  } else {
    std::printf(
        "list --serial, whole process: %.1f ms against the sqlite3 shell's same query "
        "%.1f ms: %.2f x (goal: at most 3)\n",
        1000 * list, 1000 * shell, list / shell);
  }

  // One year of mode 0 read whole: the accessor against the shell printing
  // the same rows.
  {
    ResultsStore db;
    if (!db.File().Open(file, false, nullptr)) return 1;
    const ResultsQuery query =
        ResultsQuery::ArchiveSearch(0, {}, SystemTime{2020, 1, 0, 1, 0, 0, 0, 0},
                                    SystemTime{2020, 12, 0, 31, 23, 59, 59, 0});
    std::vector<ResultsRecord> records;
    double best = 1e9;
    for (int round = 0; round < kRuns; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!db.ReadResults(query, records, nullptr)) return 1;
      best = std::min(best, Seconds(t0));
    }
    double shellBest = 1e9;
    for (int round = 0; round < kRuns; ++round) {
      const double t =
          RunQuiet({"sqlite3", file,
                    "SELECT * FROM \"Results\" WHERE \"Mode\" = 0 AND \"DatePrint\" >= '2020-01-01 "
                    "00:00:00' AND \"DatePrint\" <= '2020-12-31 23:59:59' ORDER BY \"DatePrint\", "
                    "\"Index\""});
      if (t >= 0) shellBest = std::min(shellBest, t);
    }
    if (shellBest < 1e9)
      std::printf(
          "one year of mode 0 read whole: %.1f ms for %zu records against the sqlite3 "
          "shell printing the same rows %.1f ms: %.2f x (goal: at most 1.2)\n",
          1000 * best, records.size(), 1000 * shellBest, best / shellBest);
  }

  // The console's start.
  {
    const double help = MedianRun({program.string(), "--headless", "--help"}, 21);
    const double shellStart = MedianRun({"sqlite3", "-version"}, 21);
    std::printf(
        "zr3-vestora --headless --help: %.1f ms (goal: at most 10 ms; the sqlite3 shell "
        "starting: %.1f ms)\n",
        1000 * help, 1000 * shellStart);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const fs::path root =
      fs::temp_directory_path() / ("zr3-bench-storage-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  struct Cleanup {
    fs::path root;
    ~Cleanup() { fs::remove_all(root); }
  } cleanup{root};
  if (only.empty() || only == "big") {
    if (BigFileSearches(root) != 0 || BigFileCommands(root) != 0) return 1;
    fs::remove_all(root / "big");
  }
  if (only.empty() || only == "legacy") {
    // Legacy Jet file import against mdb-export merely dumping the table.
    if (!LegacyMdbReader::Available()) {
      std::printf("legacy import: skipped (built without mdbtools)\n");
    } else if (const fs::path mdb = Legacy5000(root); mdb.empty()) {
      std::printf("legacy import: skipped (the 5,000-row file could not be unpacked)\n");
    } else {
      double importBest = 1e9, exportBest = 1e9;
      for (int round = 0; round < 5; ++round) {
        const fs::path folder = root / ("legacy" + std::to_string(round));
        fs::create_directories(folder);
        ResultsStore legacy;
        ResultsMerge legacyMerge(legacy.File());
        if (!legacy.File().OpenAtStartup(folder, nullptr)) return 1;
        // The Jet reader of this build tree (bench/ -> build tree).
        legacyMerge.SetLegacyReaderProgram(
            FindHelperProgram(ExecutableDir().parent_path(), kLegacyMdbReaderProgram));
        auto t0 = std::chrono::steady_clock::now();
        if (!legacyMerge.MergeResults(mdb.string(), nullptr)) return 1;
        importBest = std::min(importBest, Seconds(t0));
        const double e = RunQuiet({"mdb-export", mdb.string(), "Results"});
        if (e >= 0) exportBest = std::min(exportBest, e);
      }
      std::printf("legacy import of 5000 records into a fresh results file: %.3f s\n", importBest);
      if (exportBest < 1e9)
        std::printf(
            "mdb-export dumping the same table: %.3f s (goal: the import no slower; "
            "import/export = %.2f)\n",
            exportBest, importBest / exportBest);
      else
        std::printf("mdb-export dumping the same table: not run (mdb-export missing)\n");
    }
  }
  if (!only.empty()) return 0;
  auto t0 = std::chrono::steady_clock::now();
  if (!Fill(root / "main") || !Fill(root / "other")) {
    std::printf("could not build the bench files\n");
    return 1;
  }
  std::printf("built two files of %d records in %.2f s\n", kRecords, Seconds(t0));
  const std::string path = (root / "main" / "PDB.sqlite").string();

  // Writes with read-back: the verification run's path (fresh connections,
  // carry-over, read-back), into the file of 100,000 records.
  {
    const int n = 300;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      ResultsRecord r =
          Record(2000000 + i, i, {2026, 1, 0, 15, 10, 0, static_cast<uint16_t>(i % 60), 0});
      if (!ResultsStore::SaveVerificationResult(path, r, nullptr, true)) {
        std::printf("save failed\n");
        return 1;
      }
    }
    std::printf("writes with read-back: %.1f records/s (%d saves)\n", n / Seconds(t0), n);
  }
  ResultsStore db;
  if (!db.File().Open(path, false, nullptr)) return 1;
  // Plain writes on an open accessor.
  {
    const int n = 1000;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      ResultsRecord r = Record(3000000 + i, i, {2026, 2, 0, 1, 10, 0, 0, 0});
      if (!db.WriteResult(r, nullptr, true)) return 1;
    }
    std::printf("writes on an open file: %.1f records/s\n", n / Seconds(t0));
  }
  // Search by serial.
  {
    std::mt19937 gen(1);
    const int n = 2000;
    size_t rows = 0;
    std::vector<ResultsRecord> list;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      const auto serial = static_cast<uint32_t>(1000000 + gen() % (kRecords / 10));
      if (!db.ReadResults(ResultsQuery::ArchiveSearch(0, serial), list, nullptr)) return 1;
      rows += list.size();
    }
    const double s = Seconds(t0);
    std::printf("search by serial: %.3f ms per search (%zu rows in %d searches)\n", 1000 * s / n,
                rows, n);
  }
  // One year by print date.
  {
    std::vector<ResultsRecord> list;
    t0 = std::chrono::steady_clock::now();
    if (!db.ReadResults(ResultsQuery::ArchiveSearch(0, {}, SystemTime{2020, 1, 0, 1, 0, 0, 0, 0},
                                                    SystemTime{2020, 12, 0, 31, 23, 59, 59, 0}),
                        list, nullptr))
      return 1;
    std::printf("one-year date search: %.1f ms for %zu records\n", 1000 * Seconds(t0), list.size());
  }
  // Merge of another file of 100,000 records into a fresh file.
  {
    fs::create_directories(root / "fresh");
    ResultsStore fresh;
    ResultsMerge freshMerge(fresh.File());
    if (!fresh.File().OpenAtStartup(root / "fresh", nullptr)) return 1;
    t0 = std::chrono::steady_clock::now();
    if (!freshMerge.MergeResults((root / "other" / "PDB.sqlite").string(), nullptr)) return 1;
    const double s = Seconds(t0);
    std::printf("merge of %d records: %.2f s (%.0f records/s)\n", kRecords, s, kRecords / s);
    t0 = std::chrono::steady_clock::now();
    if (!freshMerge.MergeResults((root / "other" / "PDB.sqlite").string(), nullptr)) return 1;
    std::printf("the same merge again (nothing to add): %.2f s\n", Seconds(t0));
  }
  db.File().Close();
  return 0;
}
