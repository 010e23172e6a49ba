// The results file on real SQLite files: creation from the template, the
// schema upgrade and the one-time fix-up, writes with carry-over, the
// compact storage forms, the searches and the error reports.
#include <gtest/gtest.h>

#include <cerrno>

#include "StorageTestSupport.h"
#include "app/Clock.h"
#include "app/FileHelpers.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::RecordingReporter;
using test::StoredDate;
using test::TempDir;

std::vector<std::string> TableColumns(SqliteDb& db, const std::string& table) {
  std::vector<std::string> names;
  SqliteStatement st =
      db.Prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  while (st.Step() == 100) names.push_back(st.Text(0));
  return names;
}

// An older results file: the Results table with only the first `columns`
// template columns, and the verifier list.
void CreateOldFile(const std::filesystem::path& path, int columns) {
  std::string def = "\"Index\" INTEGER PRIMARY KEY AUTOINCREMENT";
  const char* types[] = {"",        "INTEGER", "TEXT", "TEXT", "INTEGER", "TEXT",
                         "TEXT",    "TEXT",    "TEXT", "TEXT", "TEXT",    "TEXT",
                         "INTEGER", "INTEGER", "REAL", "REAL", "REAL"};
  for (int c = 1; c < columns; ++c)
    def += std::string(", ") + QuoteIdent(results::kColumnNames[c]) + " " + types[c];
  SqliteDb db;
  ASSERT_TRUE(db.Open(path.string(), true));
  ASSERT_TRUE(db.ExecuteScript("CREATE TABLE \"Results\" (" + def +
                               "); CREATE TABLE \"PoveritelList\" (\"Index\" INTEGER PRIMARY KEY "
                               "AUTOINCREMENT, \"FamilyName\" TEXT, \"Mode\" INTEGER);"));
}

TEST(ResultsFileTest, MissingFileIsCreatedAndGainsTheFiveLaterColumnsInOrder) {
  TempDir dir;
  RecordingReporter rep;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), &rep));
  EXPECT_TRUE(rep.boxes.empty()) << rep.boxes[0].text;  // the fix-up ran without error
  EXPECT_FALSE(std::filesystem::exists(dir / "PDB.sqlite.new"));
  SqliteDb raw;
  ASSERT_TRUE(raw.Open((dir / "PDB.sqlite").string(), false));
  std::vector<std::string> want(results::kColumnNames.begin(), results::kColumnNames.end());
  EXPECT_EQ(TableColumns(raw, "Results"), want);
  for (int c = 0; c < results::kColumnCount; ++c)
    EXPECT_EQ(db.File().Position(static_cast<results::Col>(c)), c);
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM sqlite_master WHERE name='TempResults'"), "0");
  // The two search indexes, each with its planner statistics, and no other.
  EXPECT_EQ(Cell(raw,
                 "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                 "type='index' AND tbl_name='Results' ORDER BY name)"),
            "ResultsByModeDate,ResultsBySerial");
  // The sticker numbers beside the results.
  EXPECT_EQ(Cell(raw,
                 "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='StickerNumbers'"),
            "1");
  EXPECT_EQ(Cell(raw,
                 "SELECT group_concat(idx) FROM (SELECT idx FROM sqlite_stat1 WHERE "
                 "tbl='Results' AND idx IS NOT NULL ORDER BY idx)"),
            "ResultsByModeDate,ResultsBySerial");
}

TEST(ResultsFileTest, OpenReportsMissingFolderAndFile) {
  TempDir dir;
  RecordingReporter rep;
  ResultsStore db;
  EXPECT_FALSE(db.File().OpenAtStartup(dir / "nowhere", &rep));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0].text, "Невозможно открыть базу данных!\r\nУказанный каталог " +
                                   (dir / "nowhere").string() + " не найден!");
  EXPECT_EQ(rep.boxes[0].caption, "Информация");
  EXPECT_EQ(rep.boxes[0].style, mb::kInformation);
  EXPECT_FALSE(db.File().Open((dir / "PDB.sqlite").string(), false, &rep));
  EXPECT_EQ(rep.boxes.back().text, "Невозможно открыть базу данных!\r\nФайл " +
                                       (dir / "PDB.sqlite").string() + " не найден!");
  EXPECT_FALSE(std::filesystem::exists(dir / "PDB.sqlite"));  // Open never creates

  // The file cannot be created: the system's text, then the open's own report.
  std::filesystem::create_directories(dir / "PDB.sqlite.new" / "in-the-way");
  rep.boxes.clear();
  EXPECT_FALSE(db.File().OpenAtStartup(dir.path(), &rep));
  ASSERT_EQ(rep.boxes.size(), 2u);
  EXPECT_EQ(rep.boxes[0].text, SystemErrorText(EISDIR));
  EXPECT_EQ(rep.boxes[0].caption, "Информация");
  EXPECT_EQ(rep.boxes[0].style, mb::kInformation);
  EXPECT_NE(rep.boxes[1].text.find(" не найден!"), std::string::npos);
  std::filesystem::remove_all(dir / "PDB.sqlite.new");

  // Not a database at all: the error report of a failing statement.
  test::WriteFileBytes(dir / "PDB.sqlite", std::string(4096, 'x'));
  rep.boxes.clear();
  EXPECT_FALSE(db.File().Open((dir / "PDB.sqlite").string(), false, &rep));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0].text.rfind("Error:Code = 0000001a\r\nCode measning = ", 0), 0u)
      << rep.boxes[0].text;
  EXPECT_NE(rep.boxes[0].text.find("\r\nSource = SQLite\r\nSource = SQLite\r\nDescription = "),
            std::string::npos);
  EXPECT_EQ(rep.boxes[0].style, mb::kExclamation);
  EXPECT_EQ(rep.logs.size(), 1u);
  EXPECT_EQ(db.File().LastErrorCode(), 26);
  EXPECT_FALSE(db.File().IsOpen());
}

TEST(ResultsFileTest, OlderFileWithoutDatePrintGetsItFromDate) {
  TempDir dir;
  const auto path = dir / "PDB.sqlite";
  CreateOldFile(path, 10);  // Index .. C2
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path.string(), false));
    for (const char* d : {"2015-01-02 03:04:05", "2019-12-31 23:59:59"})
      ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, Date, Mode) VALUES (7, ?, 0)",
                              {std::string(d)}));
  }
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path.string(), false, nullptr));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  for (const ResultsRecord& r : rows) {
    EXPECT_EQ(r.printDate, r.date);
    EXPECT_EQ(r.extTemperature, 24.2f);
    EXPECT_EQ(r.extPressure, 101.99f);
    EXPECT_EQ(r.extHumidity, 29.0f);
    EXPECT_TRUE(r.produced.IsZero());
    EXPECT_EQ(r.manufacturer, "");  // no fix-up: the device's own open
  }
  EXPECT_EQ(rows[1].printDate, StoredDate({2019, 12, 0, 31, 23, 59, 59, 0}));
}

// The legacy file with the seventeen template columns, moved into an
// SQLite file of the same shape; its first start-up open must give what the
// fixture lists after the schema upgrade and the fix-up.
TEST(ResultsFileTest, OldFileGetsTheFixUpResultsOnlyOnTheStartUpOpen) {
  if (!LegacyMdbReader::Available()) GTEST_SKIP() << "built without mdbtools";
  const std::string fixtures = std::string(ZR3_FIXTURES_DIR) + "/legacy-mdb/";
  TempDir dir;
  for (bool deviceFirst : {false, true}) {
    const auto path = dir / (deviceFirst ? "device.sqlite" : "PDB.sqlite");
    CreateOldFile(path, 17);
    {
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(path.string(), false));
      LegacyMdbReader mdb(test::LegacyReader());
      std::string error;
      ASSERT_TRUE(mdb.Open(fixtures + "legacy-old17.mdb", error)) << error;
      std::vector<std::string> cols;
      ASSERT_TRUE(mdb.ReadTable(
          "Results", cols,
          [&](const std::vector<DbValue>& row) {
            std::string names, marks;
            for (const auto& c : cols) {
              names += (names.empty() ? "" : ",") + QuoteIdent(c);
              marks += marks.empty() ? "?" : ",?";
            }
            return raw.Execute("INSERT INTO Results (" + names + ") VALUES (" + marks + ")", row);
          },
          error));
    }
    const std::string engineer = "Сергеев О'Нил Т.";
    if (deviceFirst) {
      ResultsStore device;
      ASSERT_TRUE(device.File().Open(path.string(), false, nullptr));
    }
    ResultsStore db;
    db.File().SetDefaultEngineer(engineer);
    RecordingReporter rep;
    ASSERT_TRUE(db.File().Open(path.string(), true, &rep));
    EXPECT_TRUE(rep.boxes.empty());
    std::vector<ResultsRecord> rows;
    ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
    ASSERT_EQ(rows.size(), 4u);
    if (deviceFirst) {
      // Nothing was added any more at the start-up open: no fix-up.
      for (const ResultsRecord& r : rows) {
        EXPECT_TRUE(r.produced.IsZero());
        EXPECT_EQ(r.manufacturer, "");
        EXPECT_EQ(r.engineer, "");
      }
      continue;
    }
    // Compare with the fixture's 22 columns after the first open.
    std::string tsv = test::ReadFileBytes(fixtures + "legacy-old17.after-first-open.expected.tsv");
    std::vector<std::vector<std::string>> want;
    size_t pos = 0;
    while (pos < tsv.size()) {
      size_t end = tsv.find('\n', pos);
      if (end == std::string::npos) end = tsv.size();
      std::vector<std::string> cells;
      std::string line = tsv.substr(pos, end - pos);
      size_t p = 0;
      while (true) {
        size_t t = line.find('\t', p);
        cells.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
        if (t == std::string::npos) break;
        p = t + 1;
      }
      want.push_back(cells);
      pos = end + 1;
    }
    ASSERT_EQ(want.size(), 5u);
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path.string(), false));
    for (size_t row = 1; row < want.size(); ++row) {
      for (const char* col : {"DatePrint", "Manufacturer", "Stateregister", "Engineer", "Produced",
                              "Periodical", "KalibrDataLength"}) {
        size_t c = 0;
        while (want[0][c] != col) ++c;
        std::string expected = want[row][c] == "<default engineer>" ? engineer : want[row][c];
        EXPECT_EQ(Cell(raw,
                       std::string("SELECT ") + QuoteIdent(col) + " FROM Results WHERE \"Index\"=?",
                       {int64_t(row)}),
                  expected)
            << col << " row " << row;
      }
    }
    for (const ResultsRecord& r : rows) {
      if (r.Serial() == 15012345) {
        EXPECT_EQ(r.manufacturer, "VUD");
        EXPECT_EQ(r.stateRegister, "40312-11");
        EXPECT_EQ(r.produced, StoredDate({2016, 5, 0, 12, 10, 0, 0, 0}));
      } else {
        EXPECT_EQ(r.manufacturer, "KELVORAN");  // 2017-08-01 00:00:00 counts as "on or after"
        EXPECT_EQ(r.engineer, engineer);
      }
    }
  }
}

TEST(ResultsFileTest, RecordRoundTripAndCompactForms) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  for (bool compact : {false, true}) {
    ResultsRecord r = MakeRecord(compact ? 15012345 : 17080101, compact, compact ? 3 : 4);
    r.verifier = "Д'Артаньян Ш.Б.";
    r.manufacturer = "KELVORAN";
    r.stateRegister = "61127-17";
    r.engineer = "Кузьмина О'Хара";
    r.produced = {2023, 7, 0, 14, 8, 30, 0, 0};
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    std::vector<ResultsRecord> rows;
    ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(r.Serial()), rows, nullptr));
    ASSERT_EQ(rows.size(), 1u);
    ResultsRecord want = r;
    want.index = rows[0].index;
    want.date = StoredDate(r.date);
    want.printDate = StoredDate(r.printDate);
    want.produced = StoredDate(r.produced);
    if (compact) {
      // The stored compact forms lose the two bytes the compaction zeroes.
      for (int i = 0; i < 2; ++i) {
        auto a = CompactArchive(r.archive[i]);
        a[187] = 0;
        ExpandArchive(a, want.archive[i]);
        auto c = CompactCurrent(r.current[i]);
        c[6 + 175] = 0;
        ExpandCurrent(c, want.current[i]);
      }
    }
    EXPECT_TRUE(rows[0] == want) << (compact ? "compact" : "full");
    SqliteDb raw;
    ASSERT_TRUE(raw.Open((dir / "PDB.sqlite").string(), false));
    const std::vector<DbValue> key{int64_t{rows[0].index}};
    EXPECT_EQ(Cell(raw, "SELECT length(A1) FROM Results WHERE \"Index\"=?", key),
              compact ? "444" : "572");
    EXPECT_EQ(Cell(raw, "SELECT length(C2) FROM Results WHERE \"Index\"=?", key),
              compact ? "444" : "556");
    EXPECT_EQ(Cell(raw, "SELECT length(Kalibr) FROM Results WHERE \"Index\"=?", key),
              compact ? "512" : "588");
    EXPECT_EQ(Cell(raw, "SELECT Poveritel FROM Results WHERE \"Index\"=?", key), r.verifier);
  }
}

TEST(ResultsFileTest, StoredHexLengthDecidesCompactOrFull) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  std::mt19937 gen(9);
  std::array<uint8_t, kArchiveCompactSize> compact;
  test::FillRandom(compact, gen);
  ArchiveRecord full;
  test::FillRandom(full.bytes, gen);
  ResultsRecord fullPlatform = MakeRecord(1, false, 1);
  const std::string version = fullPlatform.VersionHex();  // the platform word says "full"
  SqliteDb raw;
  ASSERT_TRUE(raw.Open((dir / "PDB.sqlite").string(), false));
  for (const std::string& a1 : {ToHexText(compact), ToHexText(full.bytes)})
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, VersionInfo, A1) VALUES (1, ?, ?)",
                            {version, a1}));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].archive[0], ExpandArchive(compact));  // 444 characters: expanded
  EXPECT_EQ(rows[1].archive[0], full);                    // 572 characters: copied
}

TEST(ResultsFileTest, CarryOverSharesMakerAndProductionAcrossTheSerial) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  ResultsRecord first = MakeRecord(42, false, 1, {2021, 1, 0, 10, 9, 0, 0, 0});
  first.engineer = "Орлов Е.Е.";
  first.produced = {2020, 12, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(db.WriteResult(first, nullptr, true));
  ResultsRecord makerOnly = MakeRecord(42, false, 2, {2022, 1, 0, 10, 9, 0, 0, 0});
  makerOnly.manufacturer = "VUD";
  makerOnly.stateRegister = "40312-11";
  ASSERT_TRUE(db.WriteResult(makerOnly, nullptr, true));
  ResultsRecord other = MakeRecord(43, false, 3);  // another serial stays as it is
  ASSERT_TRUE(db.WriteResult(other, nullptr, true));
  ResultsRecord second = MakeRecord(42, false, 4, {2023, 1, 0, 10, 9, 0, 0, 0});
  ASSERT_TRUE(db.WriteResult(second, nullptr, true));
  EXPECT_EQ(second.engineer, "Орлов Е.Е.");
  EXPECT_EQ(second.manufacturer, "VUD");
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(42), rows, nullptr));
  ASSERT_EQ(rows.size(), 3u);
  for (const ResultsRecord& r : rows) {
    EXPECT_EQ(r.engineer, "Орлов Е.Е.");
    EXPECT_EQ(r.produced, StoredDate(first.produced));
    EXPECT_EQ(r.manufacturer, "VUD");
    EXPECT_EQ(r.stateRegister, "40312-11");
  }
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(43), rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].manufacturer, "");
  EXPECT_TRUE(rows[0].produced.IsZero());
}

// A damaged older row of the serial ends the carry-over read, not the write:
// the new row is stored and takes what the rows before the damage gave.
TEST(ResultsFileTest, DamagedOlderRowDoesNotStopTheWrite) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  ResultsRecord damaged = MakeRecord(42, false, 1, {2021, 1, 0, 10, 9, 0, 0, 0});
  ASSERT_TRUE(db.WriteResult(damaged, nullptr, true));
  ResultsRecord maker = MakeRecord(42, false, 2, {2022, 1, 0, 10, 9, 0, 0, 0});
  maker.manufacturer = "KELVORAN";
  maker.stateRegister = "61127-17";
  ASSERT_TRUE(db.WriteResult(maker, nullptr, true));
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(db.File().Path(), false));
    ASSERT_TRUE(raw.Execute("UPDATE \"Results\" SET \"A1\"='0G1' WHERE \"Index\"=1"));
  }
  ResultsRecord next = MakeRecord(42, false, 3, {2023, 1, 0, 10, 9, 0, 0, 0});
  ASSERT_TRUE(db.WriteResult(next, nullptr, true));
  EXPECT_EQ(next.manufacturer, "KELVORAN");
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(db.File().Path(), false));
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM \"Results\" WHERE \"Serial\"=42"), "3");
  EXPECT_EQ(Cell(raw, "SELECT \"Stateregister\" FROM \"Results\" WHERE \"Index\"=3"), "61127-17");
}

TEST(ResultsFileTest, SearchesReturnTheRowsOfEachShape) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  struct Row {
    uint32_t serial;
    int mode;
    SystemTime print;
  };
  const Row data[] = {
      {100, 0, {2023, 5, 0, 1, 8, 0, 0, 0}}, {100, 0, {2024, 2, 0, 1, 8, 0, 0, 0}},
      {100, 1, {2024, 3, 0, 1, 8, 0, 0, 0}}, {200, 0, {2024, 6, 0, 30, 23, 59, 59, 0}},
      {200, 0, {2025, 1, 0, 1, 0, 0, 0, 0}},
  };
  int seed = 0;
  for (const Row& d : data) {
    ResultsRecord r = MakeRecord(d.serial, false, ++seed, d.print);
    r.mode = d.mode;
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  auto prints = [&](const ResultsQuery& q) {
    std::vector<ResultsRecord> rows;
    EXPECT_TRUE(db.ReadResults(q, rows, nullptr));
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(std::to_string(r.Serial()) + "/" + std::to_string(r.mode) + " " +
                    r.printDate.ToIsoText());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(prints(ResultsQuery::ArchiveSearch(0, 100)),
            (V{"100/0 2023-05-01 08:00:00", "100/0 2024-02-01 08:00:00"}));
  EXPECT_EQ(prints(ResultsQuery::ArchiveSearch(0, {}, SystemTime{2024, 1, 0, 1, 0, 0, 0, 0},
                                               SystemTime{2024, 12, 0, 31, 23, 59, 59, 0})),
            (V{"100/0 2024-02-01 08:00:00", "200/0 2024-06-30 23:59:59"}));
  EXPECT_EQ(prints(ResultsQuery::LatestOfSerialByPrintDate(100)), (V{"100/1 2024-03-01 08:00:00"}));
  EXPECT_EQ(prints(ResultsQuery::LatestOfSerialByIndex(200)), (V{"200/0 2025-01-01 00:00:00"}));
  EXPECT_EQ(prints(ResultsQuery::LatestOfModeAndSerial(0, 100)), (V{"100/0 2024-02-01 08:00:00"}));
  EXPECT_EQ(prints(ResultsQuery::ArchiveSearch(1, 200)), V{});
}

TEST(ResultsFileTest, UpdatesByIndexAndBySerial) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  ResultsRecord a = MakeRecord(5, false, 1, {2024, 1, 0, 1, 8, 0, 0, 0});
  ResultsRecord b = MakeRecord(5, false, 2, {2024, 2, 0, 1, 8, 0, 0, 0});
  ASSERT_TRUE(db.WriteResult(a, nullptr, false));
  ASSERT_TRUE(db.WriteResult(b, nullptr, false));
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(5), rows, nullptr));
  ResultsRecord changed = rows[0];
  changed.printDate = {2024, 2, 0, 9, 12, 0, 0, 0};
  changed.verifier = "Пётр О'Коннор";
  changed.periodical = 0;
  changed.manufacturer = "KELVORAN";
  changed.stateRegister = "61127-17";
  ASSERT_TRUE(db.UpdatePrintData(changed, nullptr));
  ResultsRecord missing = changed;
  missing.index = 999;
  EXPECT_TRUE(db.UpdatePrintData(missing, nullptr));  // no row: nothing to do
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(5), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].printDate, StoredDate(changed.printDate));
  EXPECT_EQ(rows[0].verifier, "Пётр О'Коннор");
  EXPECT_EQ(rows[0].periodical, 0);
  EXPECT_EQ(rows[1].verifier, a.verifier);  // the other row keeps its print data
  EXPECT_EQ(rows[1].periodical, 1);
  for (const auto& r : rows) EXPECT_EQ(r.manufacturer, "KELVORAN");  // maker: every row

  changed.engineer = "Зайцев Д'Ор";
  changed.produced = {2019, 4, 0, 2, 0, 0, 0, 0};
  ASSERT_TRUE(db.UpdateProducedAndEngineer(changed, nullptr));
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(5), rows, nullptr));
  for (const auto& r : rows) {
    EXPECT_EQ(r.engineer, "Зайцев Д'Ор");
    EXPECT_EQ(r.produced, StoredDate(changed.produced));
  }
}

TEST(ResultsFileTest, VerifierNamesPerMode) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  const std::vector<std::string> zero{"Иванов И.И.", "О'Брайен Ш.", "Петрова А.С."};
  const std::vector<std::string> one{"Ахмедов Р.Р."};
  ASSERT_TRUE(db.WriteVerifierNames(zero, 0));
  ASSERT_TRUE(db.WriteVerifierNames(one, 1));
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(db.ReadVerifierNames(names, 0));
  EXPECT_EQ(names, zero);
  ASSERT_TRUE(db.WriteVerifierNames({}, 0));  // zero names: the mode's names go
  ASSERT_TRUE(db.ReadVerifierNames(names, 0));
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(db.ReadVerifierNames(names, 1));
  EXPECT_EQ(names, one);
}

TEST(ResultsFileTest, SaveWithReadBackAndItsFailureMessage) {
  TempDir dir;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  }
  VirtualClock clock;
  ScopedClock scoped(clock);
  ResultsRecord r = MakeRecord(123456, true, 7);
  RecordingReporter rep;
  const std::string path = (dir / "PDB.sqlite").string();
  ASSERT_TRUE(ResultsStore::SaveVerificationResult(path, r, &rep, true));
  EXPECT_TRUE(rep.boxes.empty());
  EXPECT_EQ(clock.SleptMs(), 0u);
  EXPECT_TRUE(ResultsFile::CheckFileAvailable(path, &rep));

  // A file that is no database: every write fails.
  const std::string bad = (dir / "bad.sqlite").string();
  test::WriteFileBytes(bad, std::string(4096, 'x'));
  ASSERT_FALSE(ResultsStore::SaveVerificationResult(bad, r, &rep, true));
  ASSERT_FALSE(rep.boxes.empty());
  EXPECT_EQ(rep.boxes.back().text,
            "Не удалось выполнить запись в базу данных Access (Серийный номер 123456, успешных "
            "попыток записи 0 из 5, успешных чтений 0)!");

  rep.boxes.clear();
  EXPECT_FALSE(ResultsFile::CheckFileAvailable((dir / "none").string(), &rep));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0].text, "Файл базы данных " + (dir / "none").string() +
                                   " не найден или отсутствует соединение!");
}

// The row is committed but cannot be read back (here a trigger of the file
// damages every new row): the read-back is tried again, the row is not
// written a second time.
TEST(ResultsFileTest, ReadBackFailureAfterACommittedWriteWritesNoSecondRow) {
  TempDir dir;
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  }
  const std::string path = (dir / "PDB.sqlite").string();
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    ASSERT_TRUE(
        raw.Execute("CREATE TRIGGER \"damage\" AFTER INSERT ON \"Results\" BEGIN "
                    "UPDATE \"Results\" SET \"A1\"='0G1' WHERE \"Index\"=NEW.\"Index\"; END"));
  }
  VirtualClock clock;
  ScopedClock scoped(clock);
  ResultsRecord r = MakeRecord(654321, true, 7);
  RecordingReporter rep;
  EXPECT_FALSE(ResultsStore::SaveVerificationResult(path, r, &rep, true));
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM \"Results\" WHERE \"Serial\"=654321"), "1");
  ASSERT_FALSE(rep.boxes.empty());
  EXPECT_EQ(rep.boxes.back().text,
            "Не удалось выполнить запись в базу данных Access (Серийный номер 654321, успешных "
            "попыток записи 1 из 5, успешных чтений 0)!");
}

TEST(ResultsFileTest, RetrySeriesReportsOnlyItsFifthFailure) {
  TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  VirtualClock clock;
  ScopedClock scoped(clock);
  // A trigger refuses every insert: each write of both series fails.
  SqliteDb other;
  ASSERT_TRUE(other.Open((dir / "PDB.sqlite").string(), false));
  ASSERT_TRUE(other.Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON Results BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  ResultsRecord r = MakeRecord(1, false, 1);
  RecordingReporter rep;
  EXPECT_FALSE(db.WriteResultWithRetry(r, &rep, false));
  EXPECT_EQ(clock.SleptMs(), 10u * 500u);
  EXPECT_EQ(rep.boxes.size(), 2u);  // the fifth of each series of five
  EXPECT_NE(rep.boxes[0].text.find("Description = refused"), std::string::npos);
  ASSERT_TRUE(other.Execute("DROP TRIGGER refuse"));
  EXPECT_TRUE(db.WriteResultWithRetry(r, &rep, false));
}

}  // namespace
}  // namespace zr3
