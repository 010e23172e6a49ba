// Results-file figures with 100,000 records: writes with read-back, the
// serial and date searches, a merge of another file and a legacy import.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "storage/LegacyMdbReader.h"
#include "storage/ResultsDatabase.h"
#include "storage/SqliteDb.h"

using namespace zr3;
namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100000;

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

// A file of kRecords rows: 100 records written through the accessor, then
// copied with new serials (10 rows per serial) and print dates over 2015-2025.
bool Fill(const fs::path& folder) {
  fs::create_directories(folder);
  ResultsDatabase db;
  if (!db.OpenAtStartup(folder, nullptr)) return false;
  for (uint32_t i = 0; i < 100; ++i) {
    ResultsRecord r = Record(1 + i, i, {2015, 1, 0, 1, 8, 0, 0, 0});
    if (!db.WriteResult(r, nullptr, false)) return false;
  }
  db.Close();
  SqliteDb raw;
  if (!raw.Open((folder / "PDB.sqlite").string(), false)) return false;
  const std::string cols =
      "Mode, Poveritel, VersionInfo, A1, A2, C1, C2, Kalibr, KalibrDataLength, KalibrCrc, "
      "Ext_Temperature, Ext_Pressure, Ext_Humidity, Manufacturer, Stateregister, Engineer, "
      "Produced, Periodical";
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO Results (Serial, Date, DatePrint, " + cols + ") "
      "SELECT 1000000 + n.i / 10, datetime('2015-01-01 08:00:00', '+' || (n.i * 3301 % 4000) || "
      "' days', '+' || (n.i % 36000) || ' seconds') AS d, NULL, " + cols +
      " FROM n JOIN Results AS t ON t.\"Index\" = 1 + n.i % 100";
  return raw.Begin() && raw.Execute(sql, {int64_t{kRecords - 1}}) &&
         raw.Execute("UPDATE Results SET DatePrint = Date WHERE DatePrint IS NULL") &&
         raw.Commit();
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("zr3-bench-storage-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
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
      ResultsRecord r = Record(2000000 + i, i, {2026, 1, 0, 15, 10, 0, static_cast<uint16_t>(i % 60), 0});
      if (!ResultsDatabase::SaveVerificationResult(path, r, nullptr, true)) {
        std::printf("save failed\n");
        return 1;
      }
    }
    std::printf("writes with read-back: %.1f records/s (%d saves)\n", n / Seconds(t0), n);
  }
  ResultsDatabase db;
  if (!db.Open(path, false, nullptr)) return 1;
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
      const uint32_t serial = 1000010 + gen() % (kRecords / 10 - 1);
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
    ResultsDatabase fresh;
    if (!fresh.OpenAtStartup(root / "fresh", nullptr)) return 1;
    t0 = std::chrono::steady_clock::now();
    if (!fresh.MergeResults((root / "other" / "PDB.sqlite").string(), nullptr)) return 1;
    const double s = Seconds(t0);
    std::printf("merge of %d records: %.2f s (%.0f records/s)\n", kRecords, s, kRecords / s);
    t0 = std::chrono::steady_clock::now();
    if (!fresh.MergeResults((root / "other" / "PDB.sqlite").string(), nullptr)) return 1;
    std::printf("the same merge again (nothing to add): %.2f s\n", Seconds(t0));
  }
  // Legacy Jet file import.
  if (LegacyMdbReader::Available()) {
    // The shared fixtures lie beside the repository (or where ZR3_SHARED_DIR says).
    const char* env = std::getenv("ZR3_SHARED_DIR");
    const fs::path shared =
        env ? fs::path(env) : fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared";
    const std::string mdb = (shared / "fixtures/legacy-mdb/legacy-5000.mdb").string();
    if (fs::exists(mdb)) {
      fs::create_directories(root / "legacy");
      ResultsDatabase legacy;
      if (!legacy.OpenAtStartup(root / "legacy", nullptr)) return 1;
      t0 = std::chrono::steady_clock::now();
      if (!legacy.MergeResults(mdb, nullptr)) return 1;
      const double s = Seconds(t0);
      std::printf("legacy import: 5000 records in %.2f s (%.0f records/s)\n", s, 5000 / s);
    }
  }
  db.Close();
  fs::remove_all(root);
  return 0;
}
