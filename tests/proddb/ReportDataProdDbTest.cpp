// The report-data change into both databases: a real results file and the
// test MariaDB server (tests/proddb/mariadb.sh): the shown records change in
// both, every other row and column stays as it was.
#include <gtest/gtest.h>
#include <mysql.h>

#include <fstream>
#include <map>

#include "reports/ReportData.h"
#include "storage/ProductionDatabase.h"
#include "storage/ResultsStore.h"
#include "storage/StorageTestSupport.h"

namespace zr3 {
namespace {

const std::string kServerDir = std::string(ZR3_BINARY_DIR) + "/tests/mariadb";

std::string FirstLine(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// Reads what the server holds, as UTF-8.
class Peek {
 public:
  Peek() {
    m_ = mysql_init(nullptr);
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    ok_ = mysql_real_connect(m_, "127.0.0.1", "zr3test",
                             FirstLine(kServerDir + "/password").c_str(), "zr3",
                             std::stoul(FirstLine(kServerDir + "/port")), nullptr, 0) != nullptr;
  }
  ~Peek() { mysql_close(m_); }
  bool Ok() const { return ok_; }
  bool Exec(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) == 0) {
      if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
      return true;
    }
    ADD_FAILURE() << sql << ": " << mysql_error(m_);
    return false;
  }
  // False, without a failure, when the server refuses the statement.
  bool Try(const std::string& sql) {
    if (mysql_query(m_, sql.c_str()) != 0) return false;
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return true;
  }
  // Every row as "col=value" joined by "|", rows by "\n".
  std::string Rows(const std::string& sql) {
    std::string out;
    if (mysql_query(m_, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(m_);
      return out;
    }
    MYSQL_RES* r = mysql_store_result(m_);
    if (!r) return out;
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      for (unsigned i = 0; i < mysql_num_fields(r); ++i)
        out += std::string(mysql_fetch_field_direct(r, i)->name) + "=" +
               (row[i] ? row[i] : "NULL") + "|";
      out += "\n";
    }
    mysql_free_result(r);
    return out;
  }

 private:
  MYSQL* m_;
  bool ok_;
};

struct ReportDataBothDatabases : ::testing::Test {
  test::TempDir dir;
  ResultsStore results;
  ProductionDatabase production;
  test::RecordingReporter reporter;
  Peek peek;
  std::string error;

  void SetUp() override {
    ASSERT_TRUE(peek.Ok());
    ASSERT_TRUE(results.File().OpenAtStartup(dir.path(), &reporter));
    ASSERT_TRUE(production.Connect("127.0.0.1", "zr3test", FirstLine(kServerDir + "/password"),
                                   std::stoul(FirstLine(kServerDir + "/port")), error))
        << error;
  }
  // Each test has serials of its own: the tests may run side by side.
  void Clean(uint32_t from, uint32_t to) {
    for (const char* t : {"vestora", "adevices", "ahistory"})
      ASSERT_TRUE(peek.Exec(std::string("DELETE FROM ") + t + " WHERE serial BETWEEN " +
                            std::to_string(from) + " AND " + std::to_string(to)));
  }
  // A run's record in both places, as the run leaves it.
  ResultsRecord Run(uint32_t serial, SystemTime when, const char* verifier) {
    ResultsRecord r = test::MakeRecord(serial, false, serial, when);
    r.verifier = verifier;
    r.periodical = 0;
    r.manufacturer = "KELVORAN";
    r.stateRegister = "61127-17";
    EXPECT_TRUE(results.WriteResult(r, &reporter, false));
    EXPECT_TRUE(production.StoreVerificationRow(r, error)) << error;
    return r;
  }
};

TEST_F(ReportDataBothDatabases, ChangedInBothNothingElseTouched) {
  Clean(16000001, 16000003);
  ASSERT_TRUE(
      peek.Exec("INSERT INTO adevices (serial, model, verified) VALUES (16000001, 1, 0), "
                "(16000002, 1, 0)"));
  Run(16000001, {2025, 4, 0, 1, 9, 0, 0, 0}, "Петров П.П.");
  Run(16000002, {2025, 4, 0, 2, 9, 0, 0, 0}, "Петров П.П.");
  Run(16000003, {2025, 4, 0, 3, 9, 0, 0, 0}, "Петров П.П.");
  {
    ResultsRecord again = test::MakeRecord(16000001, false, 16000001, {2025, 4, 0, 1, 9, 0, 0, 0});
    again.verifier = "Петров П.П.";
    ASSERT_TRUE(production.StoreVerificationRow(again, error)) << error;
  }
  std::vector<ResultsRecord> stored;
  ASSERT_TRUE(results.ReadResults(ResultsQuery::All(), stored, &reporter));
  ASSERT_EQ(stored.size(), 3u);
  // The first copy of 16000001 is older than the one sent again.
  const char* const kOlderCopy =
      "SELECT id, poveritel, printdate, periodical, mdbdate, a1 FROM vestora WHERE "
      "serial=16000001 ORDER BY id LIMIT 1";
  const std::string olderBefore = peek.Rows(kOlderCopy);
  const std::string untouchedVestora = peek.Rows("SELECT * FROM vestora WHERE serial=16000002");
  const std::string untouchedDevice = peek.Rows("SELECT * FROM adevices WHERE serial=16000002");

  std::vector<ResultsRecord> shown{stored[0], stored[2]};  // serials 16000001 and 16000003
  ASSERT_TRUE(peek.Exec("INSERT INTO adevices (serial, model, verified) VALUES (16000003, 1, 0)"));
  ReportDataTargets t;
  t.results = &results;
  t.production = &production;
  t.reporter = &reporter;
  ReportDataChange change{"О'Нил Ё.Ж.", {2025, 5, 0, 20, 0, 0, 0, 0}, 1, 1};
  EXPECT_TRUE(UpdateReportData(change, shown, false, t, nullptr));
  EXPECT_TRUE(reporter.boxes.empty()) << reporter.boxes[0].text;

  // Results file: the two rows changed, the third as it was.
  std::vector<ResultsRecord> after;
  ASSERT_TRUE(results.ReadResults(ResultsQuery::All(), after, &reporter));
  EXPECT_EQ(after[1], stored[1]);
  for (int i : {0, 2}) {
    ResultsRecord expect = stored[i];
    expect.verifier = "О'Нил Ё.Ж.";
    // The day moves, the record's time of day stays.
    expect.printDate = SystemTime::Make(2025, 5, 20, stored[i].printDate.hour,
                                        stored[i].printDate.minute, stored[i].printDate.second);
    expect.manufacturer = "VUD";
    expect.stateRegister = "40312-11";
    expect.periodical = 1;
    EXPECT_EQ(after[i], expect) << i;
  }

  // Production database: the newest copy of each shown row changed ...
  for (const char* serial : {"16000001", "16000003"}) {
    const std::string row = peek.Rows(
        std::string("SELECT poveritel, printdate, periodical, manufacturer, stateregister FROM "
                    "vestora WHERE serial=") +
        serial + " ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(row,
              "poveritel=О'Нил Ё.Ж.|printdate=2025-05-20 09:00:00|periodical=1|"
              "manufacturer=VUD|stateregister=40312-11|\n")
        << serial;
    const std::string dev = peek.Rows(std::string("SELECT verified, verify, comment FROM adevices "
                                                  "WHERE serial=") +
                                      serial);
    EXPECT_EQ(dev, "verified=1|verify=2025-05-20 09:00:00|comment=Установка даты поверки|\n")
        << serial;
  }
  // ... the older copy kept its verifier and date (the maker follows the
  // serial), the other serial and its device row are as they were.
  EXPECT_EQ(peek.Rows(kOlderCopy), olderBefore);
  EXPECT_NE(olderBefore.find("poveritel=Петров П.П."), std::string::npos);
  EXPECT_EQ(peek.Rows("SELECT * FROM vestora WHERE serial=16000002"), untouchedVestora);
  EXPECT_EQ(peek.Rows("SELECT * FROM adevices WHERE serial=16000002"), untouchedDevice);
}

TEST_F(ReportDataBothDatabases, FailingStepsAreEachShownAndTheOthersStillRun) {
  Clean(16000011, 16000011);
  Run(16000011, {2025, 4, 0, 1, 9, 0, 0, 0}, "Петров П.П.");
  std::vector<ResultsRecord> shown;
  ASSERT_TRUE(results.ReadResults(ResultsQuery::All(), shown, &reporter));
  ProductionDatabase offline;  // never connected
  ReportDataTargets t;
  t.results = &results;
  t.production = &offline;
  t.reporter = &reporter;
  ReportDataChange change{"Сидоров С.С.", {2025, 6, 0, 1, 0, 0, 0, 0}, 0, 1};
  EXPECT_FALSE(UpdateReportData(change, shown, false, t, nullptr));
  // Find, maker and device steps fail (the update of a copy never found is
  // skipped); the device step is also logged.
  ASSERT_EQ(reporter.boxes.size(), 3u);
  for (const auto& b : reporter.boxes) {
    EXPECT_EQ(b.text, "Ошибка при работе с базой данных MySQL: Нет подключения к базе данных!");
    EXPECT_EQ(b.caption, "Информация");
    EXPECT_EQ(b.style, mb::kExclamation);
  }
  ASSERT_EQ(reporter.logs.size(), 1u);
  // The results file took the change all the same.
  std::vector<ResultsRecord> after;
  ASSERT_TRUE(results.ReadResults(ResultsQuery::All(), after, &reporter));
  EXPECT_EQ(after[0].verifier, "Сидоров С.С.");
}

// The migration script as an administrator runs it through the client:
// DELIMITER lines switch the statement end, "--" lines are comments.
std::vector<std::string> ScriptStatements(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> statements;
  std::string line, current, delimiter = ";";
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    if (line.rfind("DELIMITER ", 0) == 0) {
      delimiter = line.substr(10);
      continue;
    }
    current += line + "\n";
    for (size_t at; (at = current.find(delimiter)) != std::string::npos;) {
      const std::string statement = current.substr(0, at);
      if (statement.find_first_not_of(" \n") != std::string::npos) statements.push_back(statement);
      current.erase(0, at + delimiter.size());
    }
  }
  return statements;
}

TEST_F(ReportDataBothDatabases, HistoryRowsGoWhereTheTableExists) {
  Clean(16000021, 16000021);
  ASSERT_TRUE(peek.Exec("DROP TABLE IF EXISTS vestora_history"));
  ASSERT_TRUE(peek.Exec("INSERT INTO adevices (serial, model, verified) VALUES (16000021, 1, 0)"));
  Run(16000021, {2025, 4, 0, 1, 9, 0, 0, 0}, "Петров П.П.");
  std::vector<ResultsRecord> shown;
  ASSERT_TRUE(results.ReadResults(ResultsQuery::All(), shown, &reporter));
  ASSERT_EQ(shown.size(), 1u);
  ReportDataTargets t;
  t.results = &results;
  t.production = &production;
  t.reporter = &reporter;
  t.author = [] { return std::string("О'Нил Ё.Ж."); };
  // Without the table: the change goes through, the history stays local.
  ReportDataChange change{"Сидоров С.С.", {2025, 5, 0, 20, 0, 0, 0, 0}, 0, 0};
  EXPECT_TRUE(UpdateReportData(change, shown, false, t, nullptr));
  EXPECT_TRUE(reporter.boxes.empty()) << reporter.boxes[0].text;

  const auto statements =
      ScriptStatements(std::string(ZR3_SOURCE_DIR) + "/docs/migrations/vestora_history.sql");
  ASSERT_EQ(statements.size(), 3u);
  for (const std::string& sql : statements) ASSERT_TRUE(peek.Exec(sql));
  change.verifier = "Кузнецов А.В.";
  change.periodical = 1;
  EXPECT_TRUE(UpdateReportData(change, shown, false, t, nullptr));
  EXPECT_TRUE(reporter.boxes.empty()) << reporter.boxes[0].text;
  std::vector<HistoryRow> local;
  ASSERT_TRUE(results.ReadHistory(16000021, local, &reporter));
  ASSERT_EQ(local.size(), 4u);  // verifier and print date, then verifier and periodical
  EXPECT_EQ(peek.Rows("SELECT author, record, serial, mdbdate, field, old_value, new_value FROM "
                      "vestora_history WHERE serial=16000021 ORDER BY id"),
            "author=О'Нил Ё.Ж.|record=1|serial=16000021|mdbdate=2025-04-01 09:00:00|"
            "field=Poveritel|old_value=Сидоров С.С.|new_value=Кузнецов А.В.|\n"
            "author=О'Нил Ё.Ж.|record=1|serial=16000021|mdbdate=2025-04-01 09:00:00|"
            "field=Periodical|old_value=0|new_value=1|\n");
  EXPECT_EQ(peek.Rows(
                "SELECT changed FROM vestora_history WHERE serial=16000021 ORDER BY id LIMIT 1"),
            "changed=" + ProductionDatabase::DateTimeText(local[2].changed) + "|\n");
  // The server keeps its rows too.
  EXPECT_FALSE(peek.Try("UPDATE vestora_history SET new_value='x' WHERE serial=16000021"));
  EXPECT_FALSE(peek.Try("DELETE FROM vestora_history WHERE serial=16000021"));
  EXPECT_NE(peek.Rows("SELECT count(*) AS n FROM vestora_history WHERE serial=16000021"), "n=0|\n");
}

}  // namespace
}  // namespace zr3
