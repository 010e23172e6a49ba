#pragma once
// Shared pieces of the results-file tests: a reporter that records what it
// was told, records with random blocks, and direct SQL on a file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/ChildProcess.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"
#include "support/TestSupport.h"

namespace zr3::test {

// The Jet reader program of this build tree, found by the program's rule with
// the build tree as the program directory (empty when it was not built).
inline std::filesystem::path LegacyReader() {
  return FindHelperProgram(ZR3_BINARY_DIR, kLegacyMdbReaderProgram);
}

struct RecordingReporter : QuietUserInterface {
  std::vector<std::string> logs;
  struct Box {
    std::string text, caption;
    unsigned style;
  };
  std::vector<Box> boxes;
  void OnLog(const std::string& line) override {
    logs.push_back(line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line);
  }
  int Ask(const Question& q) override {
    boxes.push_back({q.text, q.caption, q.style});
    return mb::kIdOk;
  }
};

template <size_t N>
inline void FillRandom(std::array<uint8_t, N>& a, std::mt19937& gen) {
  for (auto& b : a) b = static_cast<uint8_t>(gen());
}

// A full-platform record with random blocks, or a compact-platform one whose
// blocks are expansions of random compact blocks.
inline ResultsRecord MakeRecord(uint32_t serial, bool compact, uint32_t seed,
                                SystemTime date = {2024, 3, 5, 14, 9, 30, 15, 0}) {
  std::mt19937 gen(seed);
  ResultsRecord r;
  FillRandom(r.version.bytes, gen);
  r.version.SetSerialNumber(serial);
  r.version.SetPlatformWord(compact ? 0x0302 : 0x0500);
  if (compact) {
    for (int i = 0; i < 2; ++i) {
      std::array<uint8_t, kArchiveCompactSize> a;
      FillRandom(a, gen);
      ExpandArchive(a, r.archive[i]);
      std::array<uint8_t, kCurrentCompactSize> c;
      FillRandom(c, gen);
      ExpandCurrent(c, r.current[i]);
    }
    FillRandom(r.calibration, gen);
  } else {
    for (int i = 0; i < 2; ++i) {
      FillRandom(r.archive[i].bytes, gen);
      FillRandom(r.current[i].bytes, gen);
    }
    FillRandom(r.calibrationFull, gen);
  }
  r.mode = 0;
  r.date = date;
  r.printDate = date;
  r.verifier = "Иванов И.И.";
  r.calibrationLength = 198;
  r.calibrationCrc = 0xBEEF;
  r.extTemperature = 22.5f;
  r.extPressure = 100.75f;
  r.extHumidity = 41.0f;
  r.periodical = 1;
  return r;
}

// Days of the week and milliseconds do not survive a store: the file keeps
// dates to the second.
inline SystemTime StoredDate(SystemTime t) {
  if (t.IsZero()) return t;
  t.milliseconds = 0;
  t.dayOfWeek = static_cast<uint16_t>(DayOfWeek(t.year, t.month, t.day));
  return t;
}

inline std::string Cell(SqliteDb& db, const std::string& sql,
                        const std::vector<DbValue>& values = {}) {
  SqliteStatement st = db.Prepare(sql);
  EXPECT_TRUE(st.Valid()) << sql << ": " << db.LastError().description;
  if (!st.Valid()) return "<error>";
  st.BindAll(values);
  if (st.Step() != 100 /* SQLITE_ROW */) return "<none>";
  return st.IsNull(0) ? "<null>" : st.Text(0);
}

}  // namespace zr3::test
