// The archive search's two reads on a real results file: the list of found
// rows (read from the indexes alone) against the whole-record read of the
// same search, and the whole records of chosen keys in the order asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "StorageTestSupport.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

SystemTime At(int y, int mo, int d, int h, int mi, int s) {
  return SystemTime::Make(y, mo, d, h, mi, s, 0);
}

// The rows of the file, in the order they are written (their indexes are
// 1, 2, ...): dates out of order, rows of one print date in both modes, the
// edges of March 2024, and the spoilt rows listed after the table.
struct Row {
  uint32_t serial;
  int mode;
  SystemTime printDate;
  const char* verifier;
};
const Row kRows[] = {
    {1001, 0, At(2024, 2, 29, 23, 59, 59), "Иванов И.И."},   // 1: the day before March
    {1001, 0, At(2024, 3, 1, 0, 0, 0), "Иванов И.И."},       // 2: March's first second
    {1002, 0, At(2024, 3, 10, 12, 0, 0), "Петров П.П."},     // 3
    {1003, 0, At(2024, 3, 10, 12, 0, 0), "Петров П.П."},     // 4: same print date as 3
    {1001, 1, At(2024, 3, 10, 12, 0, 0), "Петров П.П."},     // 5: same date, other mode
    {1002, 0, At(2024, 3, 31, 23, 59, 59), "Иванов И.И."},   // 6: March's last second
    {1003, 0, At(2024, 4, 1, 0, 0, 0), "Иванов И.И."},       // 7: the next day
    {1001, 0, At(2024, 3, 15, 8, 0, 0), "Иванов И.И."},      // 8: A1 of odd length
    {1002, 1, At(2024, 3, 20, 9, 0, 0), "Иванов И.И."},      // 9: Kalibr not hex
    {1003, 0, At(2024, 3, 5, 10, 0, 0), "Иванов И.И."},      // 10: VersionInfo not hex
    {1004, 0, At(2024, 3, 12, 11, 0, 0), "Сидоров С.С."},    // 11: Serial NULL
    {1004, 1, At(2024, 3, 12, 11, 0, 0), "Сидоров С.С."},    // 12: Serial NULL
    {1001, 0, At(2024, 3, 10, 12, 0, 0), "Аверин А.А."},     // 13: same date as 3, 4
    {1001, 0, At(2024, 6, 1, 9, 0, 0), "Иванов И.И."},       // 14: DatePrint NULL
    {1005, 1, At(2023, 12, 31, 23, 59, 59), "Иванов И.И."},  // 15
    {1002, 0, At(2025, 1, 1, 0, 0, 0), "Иванов И.И."},       // 16
    {1006, 0, At(2024, 3, 20, 10, 0, 0), "Иванов И.И."},     // 17: VersionInfo too long
};
// Rows whose whole record is unusable though the list shows them.
const std::vector<int32_t> kDamagedBlocks{8, 9};

void Spoil(const std::string& path) {
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  ASSERT_TRUE(raw.Execute("UPDATE Results SET A1=substr(A1, 2) WHERE \"Index\"=8"));
  ASSERT_TRUE(raw.Execute("UPDATE Results SET Kalibr='Z' || substr(Kalibr, 2) WHERE \"Index\"=9"));
  ASSERT_TRUE(raw.Execute(
      "UPDATE Results SET VersionInfo='G' || substr(VersionInfo, 2) WHERE \"Index\"=10"));
  ASSERT_TRUE(raw.Execute("UPDATE Results SET Serial=NULL WHERE \"Index\" IN (11, 12)"));
  ASSERT_TRUE(raw.Execute("UPDATE Results SET DatePrint=NULL WHERE \"Index\"=14"));
  // Characters past the block's size are ignored by every read.
  ASSERT_TRUE(raw.Execute("UPDATE Results SET VersionInfo=VersionInfo || 'ZZ' WHERE \"Index\"=17"));
}

void WriteRows(ResultsStore& db) {
  uint32_t seed = 1;
  for (const Row& row : kRows) {
    ResultsRecord r = MakeRecord(row.serial, seed % 2 == 0, seed, row.printDate);
    ++seed;
    r.mode = row.mode;
    r.verifier = row.verifier;
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
}

std::vector<int32_t> Keys(const std::vector<ResultsListEntry>& list) {
  std::vector<int32_t> keys;
  for (const ResultsListEntry& e : list) keys.push_back(e.index);
  return keys;
}

std::vector<int32_t> Keys(const std::vector<ResultsRecord>& list) {
  std::vector<int32_t> keys;
  for (const ResultsRecord& r : list) keys.push_back(r.index);
  return keys;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ResultsList, ListsTheRowsOfTheWholeReadInItsOrder) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  WriteRows(db);
  Spoil(db.File().Path());

  const std::optional<SystemTime> none;
  const SystemTime march1 = At(2024, 3, 1, 0, 0, 0), march31 = At(2024, 3, 31, 23, 59, 59);
  struct Case {
    const char* name;
    int mode;
    std::optional<uint32_t> serial;
    std::optional<SystemTime> from, to;
    std::vector<int32_t> listed;  // the list's keys, in order
  };
  const Case cases[] = {
      {"mode 0", 0, {}, none, none, {14, 1, 2, 3, 4, 13, 11, 8, 17, 6, 7, 16}},
      {"mode 1", 1, {}, none, none, {15, 5, 12, 9}},
      {"serial", 0, 1001u, none, none, {14, 1, 2, 13, 8}},
      {"serial in March", 0, 1001u, march1, march31, {2, 13, 8}},
      {"March", 0, {}, march1, march31, {2, 3, 4, 13, 11, 8, 17, 6}},
      {"March, mode 1", 1, {}, march1, march31, {5, 12, 9}},
      {"only a damaged row", 1, 1002u, march1, march31, {9}},
      {"serial column NULL", 0, 1004u, none, none, {}},
      {"to before from", 0, {}, march31, march1, {}},
      {"one day at its edges", 0, {}, At(2024, 3, 31, 0, 0, 0), march31, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResultsQuery query = ResultsQuery::ArchiveSearch(c.mode, c.serial, c.from, c.to);
    RecordingReporter wholeLog, listLog, keyedLog;
    std::vector<ResultsRecord> whole;
    ASSERT_TRUE(db.ReadResults(query, whole, &wholeLog));
    std::vector<ResultsListEntry> list;
    ASSERT_TRUE(db.ReadResultList(query, list, &listLog));
    EXPECT_EQ(Keys(list), c.listed);

    // The whole records of the listed keys are the whole read: the rows
    // with damaged blocks drop out there, with the same log lines.
    std::vector<int32_t> sound = c.listed;
    std::erase_if(sound, [](int32_t k) {
      return std::find(kDamagedBlocks.begin(), kDamagedBlocks.end(), k) != kDamagedBlocks.end();
    });
    EXPECT_EQ(Keys(whole), sound);
    std::vector<ResultsRecord> keyed;
    ASSERT_TRUE(db.ReadResultsByIndexes(Keys(list), keyed, &keyedLog));
    EXPECT_EQ(keyed, whole);
    EXPECT_EQ(db.SkippedRows(), static_cast<int>(c.listed.size() - sound.size()));
    std::vector<std::string> split = listLog.logs;
    split.insert(split.end(), keyedLog.logs.begin(), keyedLog.logs.end());
    EXPECT_EQ(Sorted(split), Sorted(wholeLog.logs));
    EXPECT_TRUE(listLog.boxes.empty() && keyedLog.boxes.empty());

    // What the list shows of a row is what its whole record says.
    for (const ResultsRecord& r : whole) {
      const auto e = std::find_if(list.begin(), list.end(),
                                  [&](const ResultsListEntry& x) { return x.index == r.index; });
      ASSERT_NE(e, list.end());
      EXPECT_EQ(*e, (ResultsListEntry{r.index, r.Serial(), r.printDate, r.mode, r.verifier}))
          << "row " << r.index;
    }
  }

  // The rows whose Serial cell is empty show the serial of their version
  // block, as their whole records do.
  std::vector<ResultsListEntry> list;
  ASSERT_TRUE(
      db.ReadResultList(ResultsQuery::ArchiveSearch(1, {}, march1, march31), list, nullptr));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].index, 12);
  EXPECT_EQ(list[1].serial, 1004u);
  EXPECT_EQ(list[1].printDate, test::StoredDate(At(2024, 3, 12, 11, 0, 0)));
  EXPECT_EQ(list[1].verifier, "Сидоров С.С.");
  EXPECT_EQ(list[1].mode, 1);
  // A damaged VersionInfo is known from the list already.
  RecordingReporter rep;
  ASSERT_TRUE(db.ReadResultList(ResultsQuery::ArchiveSearch(0, {}, march1, march31), list, &rep));
  EXPECT_EQ(rep.logs,
            (std::vector<std::string>{
                "Запись 10 файла результатов повреждена (столбец VersionInfo) и пропущена!"}));
  EXPECT_EQ(db.SkippedRows(), 1);
}

TEST(ResultsList, WholeRecordsComeInTheOrderOfTheKeys) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  WriteRows(db);
  Spoil(db.File().Path());
  {
    // More rows than one bound list of keys takes: copies of the written ones.
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(db.File().Path(), false));
    ASSERT_TRUE(raw.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
        "INSERT INTO Results (Serial, Date, DatePrint, Poveritel, Mode, VersionInfo, A1, A2, C1, "
        "C2, Kalibr, KalibrDataLength, KalibrCrc, Ext_Temperature, Ext_Pressure, Ext_Humidity, "
        "Manufacturer, Stateregister, Engineer, Produced, Periodical) "
        "SELECT Serial, Date, DatePrint, Poveritel, Mode, VersionInfo, A1, A2, C1, C2, Kalibr, "
        "KalibrDataLength, KalibrCrc, Ext_Temperature, Ext_Pressure, Ext_Humidity, Manufacturer, "
        "Stateregister, Engineer, Produced, Periodical FROM n JOIN Results ON \"Index\" = "
        "1 + n.i % 17"));
  }
  std::vector<ResultsRecord> all;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), all, nullptr));
  ASSERT_GT(all.size(), 1000u);

  // Every row once in a shuffled order, some twice, one key without a row
  // and the rows with damaged blocks (and their copies).
  std::vector<int32_t> keys;
  for (int32_t k = 1; k <= static_cast<int32_t>(all.size()) + 2; ++k) keys.push_back(k);
  std::mt19937 gen(5);
  std::shuffle(keys.begin(), keys.end(), gen);
  keys.insert(keys.begin() + 300, {keys[700], 999999, keys[2]});
  keys.push_back(keys[0]);

  std::vector<ResultsRecord> byKey;
  ASSERT_TRUE(db.ReadResultsByIndexes(keys, byKey, nullptr));
  std::vector<ResultsRecord> expected;
  for (const int32_t k : keys) {
    const auto r =
        std::find_if(all.begin(), all.end(), [&](const ResultsRecord& x) { return x.index == k; });
    if (r != all.end()) expected.push_back(*r);
  }
  EXPECT_EQ(Keys(byKey), Keys(expected));
  EXPECT_TRUE(byKey == expected);
  EXPECT_GT(db.SkippedRows(), 2);  // the damaged rows and their copies

  // Three ticked records, as the archive search asks for them.
  ASSERT_TRUE(db.ReadResultsByIndexes({16, 2, 13}, byKey, nullptr));
  EXPECT_EQ(Keys(byKey), (std::vector<int32_t>{16, 2, 13}));
  ASSERT_TRUE(db.ReadResultsByIndexes({}, byKey, nullptr));
  EXPECT_TRUE(byKey.empty());
}

}  // namespace
}  // namespace zr3
