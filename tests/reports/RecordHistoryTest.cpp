// The history of stored records: the report-data change and a later field
// change (the kind a sticker number is) leave one row per changed field,
// and nothing in the history can be changed afterwards.
#include <gtest/gtest.h>

#include <ctime>

#include "ResultsFileRig.h"
#include "reports/ReportData.h"
#include "storage/SqliteDb.h"

namespace zr3 {
namespace {

using test::At;

std::vector<FieldChange> Changes(const std::vector<HistoryRow>& rows) {
  std::vector<FieldChange> out;
  for (const HistoryRow& r : rows) out.push_back(r.change);
  return out;
}

SystemTime Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return SystemTime::FromTm(tm);
}

TEST(RecordHistoryTest, ReportDataChangeLeavesARowPerChangedField) {
  test::ResultsFileRig rig;
  rig.Store(12345678, At(2026, 3, 5, 10), 0, "Петров П.П.");  // index 1
  rig.Store(12345678, At(2026, 3, 6, 11), 0, "Петров П.П.");  // index 2
  rig.Store(22222222, At(2026, 3, 6, 12), 0, "Петров П.П.");  // index 3
  std::vector<ResultsRecord> all = rig.All();
  ASSERT_EQ(all.size(), 3u);
  for (ResultsRecord& r : all) {  // a maker of their own
    r.manufacturer = "KELVORAN";
    r.stateRegister = "61127-17";
    ASSERT_TRUE(rig.db.UpdateMakerAndRegister(r, &rig.reporter));
  }

  const SystemTime before = Now();
  std::vector<ResultsRecord> shown{all[1]};
  ReportDataTargets t;
  t.results = &rig.db;
  t.reporter = &rig.reporter;
  t.author = [] { return std::string("Сидоров С.С."); };
  // A new verifier and maker; the print date and periodical flag kept.
  ReportDataChange change{"Иванов И.И.", all[1].printDate, 1, all[1].periodical};
  ASSERT_TRUE(UpdateReportData(change, shown, false, t, nullptr));

  std::vector<HistoryRow> rows;
  ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
  // The shown record: verifier, maker, register; the serial's other record:
  // maker and register, which follow the serial.
  EXPECT_EQ(Changes(rows), (std::vector<FieldChange>{
                               {"Poveritel", "Петров П.П.", "Иванов И.И."},
                               {"Manufacturer", "KELVORAN", "VUD"},
                               {"Stateregister", "61127-17", "40312-11"},
                               {"Manufacturer", "KELVORAN", "VUD"},
                               {"Stateregister", "61127-17", "40312-11"},
                           }));
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].record, i < 3 ? 2 : 1) << i;
    EXPECT_EQ(rows[i].serial, 12345678u);
    EXPECT_EQ(rows[i].author, "Сидоров С.С.");
    EXPECT_EQ(rows[i].runDate, i < 3 ? all[1].date : all[0].date);
    EXPECT_GE(rows[i].changed.ToEpochSeconds(), before.ToEpochSeconds());
    EXPECT_LE(rows[i].changed.ToEpochSeconds(), Now().ToEpochSeconds());
    if (i) EXPECT_GT(rows[i].id, rows[i - 1].id);
  }
  std::vector<HistoryRow> other;
  ASSERT_TRUE(rig.db.ReadHistory(22222222, other, &rig.reporter));
  EXPECT_TRUE(other.empty());

  // The same change again changes nothing and leaves no row; a new print
  // date and periodical flag by the system user do.
  ASSERT_TRUE(UpdateReportData(change, shown, false, t, nullptr));
  ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
  EXPECT_EQ(rows.size(), 5u);
  t.author = {};
  // A new day (the record keeps its time of day) and periodical flag.
  ReportDataChange later{"Иванов И.И.", At(2026, 4, 1, 9, 30), 1, all[1].periodical ? 0 : 1};
  ASSERT_TRUE(UpdateReportData(later, shown, false, t, nullptr));
  ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5].change,
            (FieldChange{"DatePrint", "2026-03-06 11:00:00", "2026-04-01 11:00:00"}));
  EXPECT_EQ(rows[6].change.field, "Periodical");
  EXPECT_EQ(rows[6].change.newValue, std::to_string(later.periodical));
  EXPECT_EQ(rows[5].author, SystemUserName());
  EXPECT_FALSE(rows[5].author.empty());

  std::vector<int32_t> changed;
  ASSERT_TRUE(rig.db.ChangedRecords({3, 2, 1, 99}, changed, &rig.reporter));
  EXPECT_EQ(changed, (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(rig.reporter.boxes.empty());
}

TEST(RecordHistoryTest, LaterFieldChangesAreAppendedAndNeverChanged) {
  test::ResultsFileRig rig;
  rig.Store(12345678, At(2026, 3, 5, 10));
  rig.db.SetHistoryAuthor("Петров П.П.");
  std::vector<HistoryRow> appended;
  // A sticker number given later: old value empty.
  ASSERT_TRUE(rig.db.AppendHistory(1, {{"Sticker", "", "A-0042"}, {"Same", "x", "x"}},
                                   &rig.reporter, &appended));
  ASSERT_EQ(appended.size(), 1u);  // an unchanged field leaves no row
  EXPECT_EQ(appended[0].change, (FieldChange{"Sticker", "", "A-0042"}));
  EXPECT_EQ(appended[0].author, "Петров П.П.");
  EXPECT_EQ(appended[0].serial, 12345678u);
  // A record that is not in the file: nothing.
  ASSERT_TRUE(rig.db.AppendHistory(77, {{"Sticker", "", "A-0043"}}, &rig.reporter, &appended));
  EXPECT_EQ(appended.size(), 1u);

  // The file itself refuses to change or delete history rows.
  for (const char* sql :
       {"UPDATE \"ResultsHistory\" SET \"NewValue\"='A-9999'", "DELETE FROM \"ResultsHistory\"",
        "INSERT OR REPLACE INTO \"ResultsHistory\" (\"Index\", \"Changed\", "
        "\"Author\", \"Record\", \"Serial\", \"Field\") VALUES (1, '', '', 1, 1, 'x')"}) {
    EXPECT_FALSE(rig.db.File().ExecuteStatement(sql)) << sql;
  }
  std::vector<HistoryRow> rows;
  ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
  EXPECT_EQ(rows, appended);
}

TEST(RecordHistoryTest, StickerNumbersGivenLaterLeaveTheirRows) {
  test::ResultsFileRig rig;
  rig.Store(12345678, At(2026, 3, 5, 10));
  rig.db.SetHistoryAuthor("Петров П.П.");
  std::string refusal;
  const struct {
    const char* number;
    bool stored;
    int rows;  // history rows after the step
  } steps[] = {{"12345678901", true, 1},
               {"12345678901", true, 1},
               {"1234", false, 1},
               {"10987654321", true, 2},
               {"", true, 3},
               {"", true, 3}};
  for (const auto& step : steps) {
    EXPECT_EQ(rig.db.SetStickerNumber(1, step.number, &rig.reporter, &refusal), step.stored)
        << step.number;
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
    EXPECT_EQ(static_cast<int>(rows.size()), step.rows) << step.number;
  }
  std::vector<HistoryRow> rows;
  ASSERT_TRUE(rig.db.ReadHistory(12345678, rows, &rig.reporter));
  EXPECT_EQ(Changes(rows), (std::vector<FieldChange>{{"Sticker", "", "12345678901"},
                                                     {"Sticker", "12345678901", "10987654321"},
                                                     {"Sticker", "10987654321", ""}}));
  EXPECT_EQ(rows[0].author, "Петров П.П.");
  EXPECT_EQ(rows[0].record, 1);
}

TEST(RecordHistoryTest, OlderFilesGetTheTableAtOpen) {
  test::TempDir dir;
  const std::string path = (dir / "PDB.sqlite").string();
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  }
  {
    // A file of an earlier version: no history table, no triggers.
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    ASSERT_TRUE(raw.ExecuteScript("DROP TABLE \"ResultsHistory\";"));
  }
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path, false, nullptr));
  ASSERT_TRUE(db.File().ExecuteStatement(
      "INSERT INTO \"Results\" (\"Serial\", \"VersionInfo\") VALUES (5, '')"));
  ASSERT_TRUE(db.AppendHistory(1, {{"Sticker", "", "7"}}, nullptr));
  std::vector<std::string> columns;
  ASSERT_TRUE(db.File().ListColumns(results::kHistoryTable, columns));
  EXPECT_EQ(columns, (std::vector<std::string>{"Index", "Changed", "Author", "Record", "Serial",
                                               "Date", "Field", "OldValue", "NewValue"}));
  EXPECT_FALSE(db.File().ExecuteStatement("DELETE FROM \"ResultsHistory\""));
}

}  // namespace
}  // namespace zr3
