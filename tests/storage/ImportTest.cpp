// The import of another results file: the merge's key semantics, legacy Jet
// files read cell for cell, older sources, refused paths and the worker.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <condition_variable>
#include <mutex>

#include "storage/LegacyMdbReader.h"
#include "storage/ResultsDatabase.h"
#include "storage/ResultsImport.h"
#include "StorageTestSupport.h"

extern char** environ;

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

const std::string kFixtures = std::string(ZR3_SHARED_DIR) + "/fixtures/legacy-mdb/";

std::vector<std::vector<std::string>> ParseTsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    size_t p = 0;
    while (true) {
      size_t t = line.find('\t', p);
      cells.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
      if (t == std::string::npos) break;
      p = t + 1;
    }
    rows.push_back(std::move(cells));
    pos = end + 1;
  }
  return rows;
}

// gzip -dc into a file (an argument vector, no shell).
std::string Gunzip(const std::string& gz, const std::filesystem::path& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string a0 = "gzip", a1 = "-dc", a2 = gz;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "gzip", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return test::ReadFileBytes(out);
}

int64_t Count(const std::filesystem::path& file) {
  SqliteDb raw;
  EXPECT_TRUE(raw.Open(file.string(), false));
  return std::stoll(Cell(raw, "SELECT count(*) FROM Results"));
}

// Every cell of the file's Results against an expected table: NULL and ''
// alike, singles compared as 32-bit floats.
void ExpectTable(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& want) {
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(file.string(), false));
  SqliteStatement st = raw.Prepare("SELECT * FROM Results ORDER BY \"Index\"");
  ASSERT_TRUE(st.Valid());
  const auto& header = want[0];
  std::vector<int> col(header.size(), -1);
  for (size_t c = 0; c < header.size(); ++c)
    for (int i = 0; i < st.ColumnCount(); ++i)
      if (st.ColumnName(i) == header[c]) col[c] = i;
  for (size_t c = 0; c < header.size(); ++c) ASSERT_GE(col[c], 0) << header[c];
  size_t row = 1;
  int mismatches = 0;
  while (st.Step() == 100) {
    ASSERT_LT(row, want.size());
    for (size_t c = 0; c < header.size() && mismatches < 20; ++c) {
      const std::string& e = want[row][c];
      const int i = col[c];
      bool same;
      std::string got = st.IsNull(i) ? "\\N" : st.Text(i);
      if (header[c].rfind("Ext_", 0) == 0 && e != "\\N" && !st.IsNull(i)) {
        same = std::strtof(e.c_str(), nullptr) == static_cast<float>(st.Real(i));
      } else {
        const bool eNull = e == "\\N" || e.empty(), gNull = got == "\\N" || got.empty();
        same = (eNull && gNull) || e == got;
      }
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << file.filename() << " row " << row << " " << header[c] << ": want "
                      << e.substr(0, 80) << " got " << got.substr(0, 80);
      }
    }
    ++row;
  }
  EXPECT_EQ(row, want.size());
}

struct ImportTest : ::testing::Test {
  TempDir dir;
  RecordingReporter rep;
  std::filesystem::path NewFile(const std::string& name) {
    auto folder = dir / name;
    std::filesystem::create_directories(folder);
    ResultsDatabase db;
    EXPECT_TRUE(db.OpenAtStartup(folder, nullptr));
    return folder / "PDB.sqlite";
  }
};

TEST_F(ImportTest, KeysDecideWhatIsAppended) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(local.string(), false, nullptr));
    ResultsRecord r = MakeRecord(10, false, 1, {2024, 1, 0, 1, 8, 0, 0, 0});
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  {
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(other.string(), false, nullptr));
    // Same serial and print date as the local row, other content: skipped.
    ResultsRecord same = MakeRecord(10, true, 2, {2024, 1, 0, 1, 8, 0, 0, 0});
    same.verifier = "Другой";
    ASSERT_TRUE(db.WriteResult(same, nullptr, false));
    // Two records of one device with different print dates: both come.
    ResultsRecord a = MakeRecord(10, false, 3, {2024, 1, 0, 2, 8, 0, 0, 0});
    a.verifier = "О'Нил Шамиль";
    ASSERT_TRUE(db.WriteResult(a, nullptr, false));
    ResultsRecord b = MakeRecord(11, true, 4, {2024, 1, 0, 2, 8, 0, 0, 0});
    ASSERT_TRUE(db.WriteResult(b, nullptr, false));
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(other.string(), false));
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, DatePrint) VALUES (12, NULL)"));
    ASSERT_TRUE(raw.Execute("INSERT INTO Results (Serial, DatePrint) VALUES (NULL, '2024-01-01 08:00:00')"));
  }
  ResultsDatabase db;
  ASSERT_TRUE(db.Open(local.string(), false, &rep));
  ASSERT_TRUE(db.MergeResults(other.string(), &rep));
  EXPECT_EQ(Count(local), 5);  // 1 + 2 new + 2 with a NULL key
  ASSERT_TRUE(db.MergeResults(other.string(), &rep));
  EXPECT_EQ(Count(local), 7);  // the same file again: only the NULL-key rows once more
  ASSERT_TRUE(db.MergeResults(local.string(), &rep));  // into itself
  EXPECT_EQ(Count(local), 11);  // ... adds again only its four NULL-key rows
  EXPECT_TRUE(rep.boxes.empty());

  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::SerialNewestFirst(10), rows, nullptr));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].verifier, "О'Нил Шамиль");
  EXPECT_EQ(rows[1].verifier, "Иванов И.И.");  // the local row, not the skipped one
  // Imported records read back as they were written (new Index values).
  ResultsDatabase src;
  ASSERT_TRUE(src.Open(other.string(), false, nullptr));
  std::vector<ResultsRecord> original;
  ASSERT_TRUE(src.ReadResults(ResultsQuery::LatestOfSerialByIndex(11), original, nullptr));
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(11), rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  original[0].index = rows[0].index;
  EXPECT_TRUE(rows[0] == original[0]);
}

TEST_F(ImportTest, WithoutNullKeysTheSecondImportAddsNothing) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(other.string(), false, nullptr));
    for (int i = 0; i < 3; ++i) {
      ResultsRecord r = MakeRecord(100 + i, i == 1, i);
      ASSERT_TRUE(db.WriteResult(r, nullptr, false));
    }
  }
  ResultsDatabase db;
  ASSERT_TRUE(db.Open(local.string(), false, &rep));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(db.MergeResults(other.string(), &rep));
    EXPECT_EQ(Count(local), 3);
  }
  ASSERT_TRUE(db.MergeResults(local.string(), &rep));
  EXPECT_EQ(Count(local), 3);
}

TEST_F(ImportTest, LegacyFilesImportEveryValue) {
  if (!LegacyMdbReader::Available()) GTEST_SKIP() << "built without mdbtools";
  struct Case {
    const char* mdb;
    const char* expected;
    bool gz;
  };
  const Case cases[] = {
      {"legacy.mdb", "legacy.expected.tsv", false},
      {"legacy-nocompress.mdb", "legacy-nocompress.expected.tsv", false},
      {"legacy-empty.mdb", "legacy-empty.expected.tsv", false},
      {"legacy-5000.mdb", "legacy-5000.expected.tsv.gz", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mdb);
    auto local = NewFile(c.mdb);
    const std::string text = c.gz ? Gunzip(kFixtures + c.expected, dir / "expected.tsv")
                                  : test::ReadFileBytes(kFixtures + c.expected);
    auto want = ParseTsv(text);
    while (!want.empty() && want.back().size() <= 1) want.pop_back();
    ASSERT_FALSE(want.empty());
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(local.string(), false, &rep));
    int64_t lastDone = -1, total = -1;
    ASSERT_TRUE(db.MergeResults(kFixtures + c.mdb, &rep, [&](int64_t d, int64_t t) {
      lastDone = d;
      total = t;
    }));
    EXPECT_TRUE(rep.boxes.empty()) << rep.boxes[0].text;
    EXPECT_EQ(lastDone, static_cast<int64_t>(want.size() - 1));
    EXPECT_EQ(total, lastDone);
    ExpectTable(local, want);
    // A second import of the same file adds only the rows with a NULL key.
    int64_t nullKeys = 0;
    {
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(local.string(), false));
      nullKeys = std::stoll(
          Cell(raw, "SELECT count(*) FROM Results WHERE Serial IS NULL OR DatePrint IS NULL"));
    }
    ASSERT_TRUE(db.MergeResults(kFixtures + c.mdb, &rep));
    EXPECT_EQ(Count(local), static_cast<int64_t>(want.size() - 1) + nullKeys);
    if (std::string(c.mdb) == "legacy-5000.mdb") {
      EXPECT_EQ(nullKeys, 31);
      // The records read back through the accessor (compact and full forms).
      std::vector<ResultsRecord> rows;
      ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, &rep));
      EXPECT_EQ(rows.size(), static_cast<size_t>(5000 + nullKeys));
    }
  }
}

TEST_F(ImportTest, OlderSourcesImportWithTheMissingColumnsDefaults) {
  auto local = NewFile("local");
  if (LegacyMdbReader::Available()) {
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(local.string(), false, &rep));
    ASSERT_TRUE(db.MergeResults(kFixtures + "legacy-old17.mdb", &rep));
    auto want = ParseTsv(test::ReadFileBytes(kFixtures + "legacy-old17.expected.tsv"));
    while (!want.empty() && want.back().size() <= 1) want.pop_back();
    ExpectTable(local, want);
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(local.string(), false));
    EXPECT_EQ(Cell(raw, "SELECT count(*) FROM Results WHERE Produced='1899-12-30 00:00:00' AND "
                        "Periodical=0 AND Manufacturer IS NULL"),
              "4");
  }
  // An SQLite file from before the print date: the run date is its key.
  auto old = dir / "old.sqlite";
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(old.string(), true));
    ASSERT_TRUE(raw.ExecuteScript(
        "CREATE TABLE Results (\"Index\" INTEGER PRIMARY KEY, Serial INTEGER, Date TEXT, "
        "Poveritel TEXT, Mode INTEGER);"
        "INSERT INTO Results (Serial, Date, Poveritel, Mode) VALUES "
        "(501, '2014-02-03 04:05:06', 'Старый', 0), (502, '2014-02-04 04:05:06', 'Старый', 1);"));
  }
  ResultsDatabase db;
  ASSERT_TRUE(db.Open(local.string(), false, &rep));
  const int64_t before = Count(local);
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(db.MergeResults(old.string(), &rep));
  EXPECT_EQ(Count(local), before + 2);
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(502), rows, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].printDate, rows[0].date);
  EXPECT_EQ(rows[0].mode, 1);
  EXPECT_EQ(rows[0].extTemperature, 24.2f);
  EXPECT_TRUE(rep.boxes.empty());
  // The source itself is never upgraded.
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(old.string(), false));
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM pragma_table_info('Results')"), "5");
}

TEST_F(ImportTest, UnusableSourcesAreRefusedWithAMessage) {
  auto local = NewFile("local");
  test::WriteFileBytes(dir / "notes.txt", "not a database at all, just some text here....");
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open((dir / "empty.sqlite").string(), true));
    ASSERT_TRUE(raw.Execute("CREATE TABLE Other (x INTEGER)"));
  }
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {"", "файл не найден"},
      {(dir / "missing.sqlite").string(), "файл не найден"},
      {dir.path().string(), "файл не найден"},
      {(dir / "notes.txt").string(), "файл не является базой данных результатов"},
      {(dir / "empty.sqlite").string(), "в файле нет таблицы Results"},
      {"file:" + (dir / "missing.sqlite").string() + "?mode=memory", "файл не найден"},
  };
  ResultsDatabase db;
  ASSERT_TRUE(db.Open(local.string(), false, nullptr));
  for (const Case& c : cases) {
    rep.boxes.clear();
    EXPECT_FALSE(db.MergeResults(c.path, &rep)) << c.path;
    ASSERT_EQ(rep.boxes.size(), 1u) << c.path;
    EXPECT_EQ(rep.boxes[0].text,
              "Невозможно импортировать данные из файла " + c.path + ": " + c.why + "!");
  }
  EXPECT_EQ(Count(local), 0);
}

TEST(ImportDurationTest, FormatsHoursMinutesSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {86399, "23:59:59"},
      {90061, "01:01:01"},  // whole days drop out of the hours
  };
  for (auto [s, hms] : cases)
    EXPECT_EQ(ImportDurationText(s),
              std::string("Импорт завершен. Процесс занял ") + hms + " (чч:мм:сс)");
}

struct WindowRecorder : IUserInterface {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  bool done = false;
  void Add(std::string e) {
    std::lock_guard l(m);
    events.push_back(std::move(e));
  }
  int Ask(const Question& question) override {
    const std::string& text = question.text;
    const std::string& caption = question.caption;
    const unsigned style = question.style;
    Add("box " + caption + ": " + text);
    std::lock_guard l(m);
    done = true;
    cv.notify_all();
    return mb::kIdOk;
  }
  void OnLog(const std::string&) override {}
  void OnProgress(const std::string&) override {}
  void OnStatus(const std::string& text) override { Add("status " + text); }
  void OnOperation(const std::string&) override {}
  void OnControlText(int id, const std::string& text) override {
    Add("text " + std::to_string(id) + " " + text);
  }
  void OnBusy(bool) override {}
  void OnDeviceInfo(const std::string&) override {}
  void OnTaskDone(uint32_t) override {}
};

TEST_F(ImportTest, WorkerRunsTheMergeAndReportsItsDuration) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  {
    ResultsDatabase db;
    ASSERT_TRUE(db.Open(other.string(), false, nullptr));
    ResultsRecord r = MakeRecord(7, false, 7);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  WindowRecorder window;
  ResultsImportWorker worker;
  ASSERT_TRUE(worker.Start(local.string(), other.string(), window, &rep));
  worker.Cancel();  // noted, but the merge runs on
  {
    std::unique_lock l(window.m);
    ASSERT_TRUE(window.cv.wait_for(l, std::chrono::seconds(30), [&] { return window.done; }));
  }
  worker.Join();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.LastResult());
  EXPECT_EQ(Count(local), 1);
  const std::vector<std::string> want{
      "status Выполняется импорт данных...",
      "text 1044 Выполняется импорт данных...",
      "status Импорт импорт завершен...",
      "box Информация: Импорт завершен. Процесс занял 00:00:00 (чч:мм:сс)",
  };
  EXPECT_EQ(window.events, want);
}

// The window is closed while the worker's closing message is still open:
// destroying the worker withdraws it (Cancel) instead of waiting for an
// answer that will never come.
TEST_F(ImportTest, DestroyedWorkerWithdrawsItsOpenMessage) {
  auto local = NewFile("local");
  auto other = NewFile("other");
  struct AwayWindow : WindowRecorder {
    int answer = 0;
    int Ask(const Question& q) override {
      PendingAnswer pending(q);
      {
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
      }
      answer = pending.Wait();
      return answer;
    }
  } window;
  {
    ResultsImportWorker worker;
    ASSERT_TRUE(worker.Start(local.string(), other.string(), window, &rep));
    std::unique_lock l(window.m);
    ASSERT_TRUE(window.cv.wait_for(l, std::chrono::seconds(30), [&] { return window.done; }));
  }
  EXPECT_EQ(window.answer, mb::kIdCancel);
}

}  // namespace
}  // namespace zr3
