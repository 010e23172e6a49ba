// The results file's fitness: a damaged file at start-up, the check before a
// run, and a damaged hex cell that costs only its own record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StorageTestSupport.h"
#include "app/Clock.h"
#include "storage/ResultsStore.h"

namespace zr3 {
namespace {

using test::Cell;
using test::MakeRecord;
using test::RecordingReporter;
using test::TempDir;

std::string DamagedText(const std::string& path) {
  return "Файл базы данных " + path + " поврежден или не является базой данных результатов!";
}

// A results file with `rows` records.
void FillFile(const std::filesystem::path& folder, int rows) {
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(folder, nullptr));
  for (int i = 0; i < rows; ++i) {
    ResultsRecord r = MakeRecord(100 + i, i % 2 == 0, i);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
}

enum class Damage { kNotADatabase, kEmpty, kNoTables, kCut, kZeroedPages };

void Spoil(const std::filesystem::path& path, Damage d) {
  switch (d) {
    case Damage::kNotADatabase: test::WriteFileBytes(path, std::string(4096, 'x')); break;
    case Damage::kEmpty: test::WriteFileBytes(path, ""); break;
    case Damage::kNoTables: {
      std::filesystem::remove(path);
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(path.string(), true));
      ASSERT_TRUE(raw.Execute("CREATE TABLE Other (x INTEGER)"));
      break;
    }
    case Damage::kCut: {
      const std::string bytes = test::ReadFileBytes(path);
      test::WriteFileBytes(path, bytes.substr(0, bytes.size() / 2 + 123));
      break;
    }
    case Damage::kZeroedPages: {
      // A page of the records in the middle overwritten, as a failing disk
      // leaves it; which page holds them depends on the tables the file has.
      int64_t page = 0, pageSize = 0;
      {
        SqliteDb raw;
        ASSERT_TRUE(raw.Open(path.string(), false));
        pageSize = std::stoll(Cell(raw, "PRAGMA page_size"));
        const int64_t leaves = std::stoll(
            Cell(raw, "SELECT count(*) FROM dbstat WHERE name='Results' AND pagetype='leaf'"));
        ASSERT_GT(leaves, 2);
        page = std::stoll(Cell(raw,
                               "SELECT pageno FROM dbstat WHERE name='Results' AND "
                               "pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET " +
                                   std::to_string(leaves / 2)));
      }
      std::string bytes = test::ReadFileBytes(path);
      bytes.replace((page - 1) * pageSize, pageSize, std::string(pageSize, '\0'));
      test::WriteFileBytes(path, bytes);
      break;
    }
  }
}

// The start-up: the open sees what the header, the schema and the pages of
// a new row show; pages in the middle only the start-up's whole-file check
// (the station's worker) finds.
TEST(ResultsFileCheck, DamagedFileAtStartUpIsReportedOnceAndLeftAsItIs) {
  struct Case {
    Damage damage;
    bool seenAtOpen;
  } cases[] = {{Damage::kNotADatabase, true},
               {Damage::kEmpty, true},
               {Damage::kNoTables, true},
               {Damage::kCut, true},
               {Damage::kZeroedPages, false}};
  for (const auto [d, seenAtOpen] : cases) {
    SCOPED_TRACE(static_cast<int>(d));
    TempDir dir;
    FillFile(dir.path(), 60);
    const std::filesystem::path path = dir / "PDB.sqlite";
    Spoil(path, d);
    const std::string before = test::ReadFileBytes(path);
    RecordingReporter rep;
    ResultsStore db;
    if (seenAtOpen) {
      EXPECT_FALSE(db.File().OpenAtStartup(dir.path(), &rep));
      EXPECT_FALSE(db.File().IsOpen());
    } else {
      EXPECT_TRUE(db.File().OpenAtStartup(dir.path(), &rep) || !rep.boxes.empty());
      if (rep.boxes.empty()) EXPECT_FALSE(ResultsFile::CheckWholeFile(path.string(), &rep));
    }
    ASSERT_EQ(rep.boxes.size(), 1u);
    EXPECT_EQ(rep.boxes[0].text, DamagedText(path.string()));
    EXPECT_EQ(rep.boxes[0].caption, "Информация");
    EXPECT_EQ(rep.logs, std::vector<std::string>{DamagedText(path.string())});
    EXPECT_EQ(test::ReadFileBytes(path), before) << "written into";
    EXPECT_FALSE(std::filesystem::exists(dir / "PDB.sqlite-journal"));
    // The run's check says the same.
    EXPECT_EQ(ResultsFile::CheckWritable(path.string(), false), DamagedText(path.string()));
  }
}

// The header's change counter: every commit of any SQLite writer moves it.
uint32_t ChangeCounter(const std::filesystem::path& path) {
  const std::string bytes = test::ReadFileBytes(path);
  if (bytes.size() < 28) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 24;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Damage only a walk over every page finds: a leaf in the middle of the
// table, which neither the open nor a new row goes through. The open and
// the reads go on; the walk finds it, and from then on nothing is written
// into the file and no run starts on it.
TEST(ResultsFileCheck, DamageOnlyTheWholeWalkFindsStopsRunsAndWrites) {
  TempDir dir;
  FillFile(dir.path(), 400);
  const std::filesystem::path path = dir / "PDB.sqlite";
  {
    std::string bytes = test::ReadFileBytes(path);
    const size_t page = 16384;
    const size_t from = bytes.size() / 2 / page * page;
    bytes.replace(from, page, std::string(page, '\0'));
    test::WriteFileBytes(path, bytes);
  }
  const std::string before = test::ReadFileBytes(path);
  RecordingReporter rep;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), &rep));
  EXPECT_TRUE(rep.boxes.empty());
  EXPECT_EQ(ResultsFile::DamageText(path.string()), "");

  EXPECT_EQ(ResultsFile::WholeFileDamageText(path.string()), DamagedText(path.string()));
  EXPECT_TRUE(ResultsFile::KnownDamaged(path.string()));
  EXPECT_EQ(ResultsFile::DamageText(path.string()), DamagedText(path.string()));
  EXPECT_EQ(ResultsFile::CheckWritable(path.string(), true), DamagedText(path.string()));
  ResultsRecord r = MakeRecord(900, false, 9);
  EXPECT_FALSE(db.WriteResult(r, &rep, false));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0].text, DamagedText(path.string()));
  EXPECT_FALSE(db.WriteVerifierNames({"Петров П.П."}, 0));
  EXPECT_FALSE(db.UpdatePrintData(r, nullptr));
  EXPECT_EQ(test::ReadFileBytes(path), before) << "written into";
  // A sound file put in its place is judged afresh.
  db.File().Close();
  std::filesystem::remove(path);
  FillFile(dir.path(), 2);
  EXPECT_FALSE(ResultsFile::KnownDamaged(path.string()));
  EXPECT_EQ(ResultsFile::CheckWritable(path.string(), true), "");
}

// A clean walk is remembered in the file: the next check of the same state,
// or of a state this program's own writes made from it, reads nothing but
// the header and the mark (and writes nothing); a commit of another writer
// makes the next check walk the file again and mark it anew. A table
// another part creates at open costs one walk, not every start.
TEST(ResultsFileCheck, CleanWalkIsRememberedInTheFileUntilAnotherWriterChangesIt) {
  TempDir dir;
  FillFile(dir.path(), 5);
  const std::filesystem::path path = dir / "PDB.sqlite";
  auto checkWrites = [&]() {
    const std::string before = test::ReadFileBytes(path);
    EXPECT_EQ(ResultsFile::WholeFileDamageText(path.string()), "");
    return test::ReadFileBytes(path) != before;
  };
  auto markMatches = [&] {
    SqliteDb raw;
    if (!raw.Open(path.string(), false)) return false;
    return Cell(raw, "SELECT ChangeCounter FROM IntegrityMark WHERE Id=1") ==
           std::to_string(ChangeCounter(path));
  };
  // The rows written after the start-up walk carried the mark along.
  EXPECT_TRUE(markMatches());
  EXPECT_FALSE(checkWrites());
  {
    ResultsStore db;
    ASSERT_TRUE(db.File().Open(path.string(), false, nullptr));
    ResultsRecord r = MakeRecord(700, true, 7);
    ASSERT_TRUE(db.WriteResult(r, nullptr, true));
    ResultsRecord printed = r;
    printed.verifier = "Сидоров С.С.";
    ASSERT_TRUE(db.UpdatePrintData(printed, nullptr));
    ASSERT_TRUE(db.WriteVerifierNames({"Сидоров С.С."}, 0));
  }
  EXPECT_TRUE(markMatches());
  EXPECT_FALSE(checkWrites());
  struct Foreign {
    const char* name;
    const char* sql;
  } foreign[] = {
      {"a row from another program", "INSERT INTO Results (Serial, Mode) VALUES (42, 0)"},
      {"a table made at open", "CREATE TABLE IF NOT EXISTS OtherPart (x INTEGER)"},
  };
  for (const Foreign& f : foreign) {
    SCOPED_TRACE(f.name);
    {
      SqliteDb raw;
      ASSERT_TRUE(raw.Open(path.string(), false));
      ASSERT_TRUE(raw.Execute(f.sql));
    }
    EXPECT_FALSE(markMatches());
    EXPECT_TRUE(checkWrites()) << "not walked again";
    EXPECT_TRUE(markMatches());
    EXPECT_FALSE(checkWrites());
  }
  // A rolled-back write leaves the counter and the mark as they were.
  EXPECT_EQ(ResultsFile::CheckWritable(path.string(), true), "");
  EXPECT_TRUE(markMatches());
}

TEST(ResultsFileCheck, SoundFilePassesAndKeepsNothingOfTheTestWrite) {
  TempDir dir;
  FillFile(dir.path(), 3);
  const std::string path = (dir / "PDB.sqlite").string();
  EXPECT_EQ(ResultsFile::CheckWritable(path, true), "");
  RecordingReporter rep;
  EXPECT_TRUE(ResultsFile::CheckBeforeRun(path, true, &rep));
  EXPECT_TRUE(rep.boxes.empty());
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  EXPECT_EQ(Cell(raw, "SELECT count(*) FROM Results"), "3");
  // The check's row took no index: the next record gets the next one.
  EXPECT_EQ(Cell(raw, "SELECT seq FROM sqlite_sequence WHERE name='Results'"), "3");
}

TEST(ResultsFileCheck, MissingOrNotOpenedFileEndsTheRunWithItsMessage) {
  TempDir dir;
  const std::string missing = (dir / "PDB.sqlite").string();
  RecordingReporter rep;
  EXPECT_FALSE(ResultsFile::CheckBeforeRun(missing, true, &rep));
  ASSERT_EQ(rep.boxes.size(), 1u);
  EXPECT_EQ(rep.boxes[0].text,
            "Файл базы данных " + missing + " не найден или отсутствует соединение!");
  EXPECT_EQ(rep.boxes[0].style, mb::kInformation);
  EXPECT_EQ(rep.logs.size(), 1u);

  FillFile(dir.path(), 1);
  EXPECT_EQ(ResultsFile::CheckWritable(missing, false),
            "Файл базы данных " + missing + " не был открыт при запуске программы!");
}

// What the check says to a user who may read but not write the file (the
// test drops to an unprivileged user when it runs as root, which writes
// anything).
std::string CheckAsReader(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::string text = ResultsFile::CheckWritable(path, true);
    if (write(fds[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "<child failed>";
}

TEST(ResultsFileCheck, FileThatCannotBeWrittenIsRefused) {
  TempDir dir;
  FillFile(dir.path(), 2);
  const std::filesystem::path path = dir / "PDB.sqlite";
  // Readable by everyone, writable by its owner only, in a folder the same.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), geteuid() == 0 ? 0644 : 0444), 0);
  const std::string before = test::ReadFileBytes(path);
  EXPECT_EQ(CheckAsReader(path.string()),
            "Запись в файл базы данных " + path.string() +
                " невозможна: нет права записи в файл или его папку!");
  EXPECT_EQ(test::ReadFileBytes(path), before);
  chmod(path.c_str(), 0644);
}

TEST(ResultsFileCheck, DamagedHexCellHidesOnlyItsOwnRecord) {
  TempDir dir;
  FillFile(dir.path(), 0);
  ResultsStore db;
  ASSERT_TRUE(db.File().Open((dir / "PDB.sqlite").string(), false, nullptr));
  for (uint32_t serial : {501u, 502u, 503u, 504u}) {
    ResultsRecord r = MakeRecord(serial, serial % 2 == 0, serial);
    ASSERT_TRUE(db.WriteResult(r, nullptr, false));
  }
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(db.File().Path(), false));
    // Odd length in one row, a character that is no hex digit in another;
    // a row with more characters than its field holds stays usable.
    ASSERT_TRUE(raw.Execute("UPDATE Results SET A1=substr(A1, 2) WHERE \"Index\"=2"));
    ASSERT_TRUE(
        raw.Execute("UPDATE Results SET Kalibr='Z' || substr(Kalibr, 2) WHERE \"Index\"=3"));
    ASSERT_TRUE(
        raw.Execute("UPDATE Results SET VersionInfo=VersionInfo || 'ZZ' WHERE \"Index\"=4"));
  }
  RecordingReporter rep;
  std::vector<ResultsRecord> rows;
  ASSERT_TRUE(db.ReadResults(ResultsQuery::All(), rows, &rep));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Serial(), 501u);
  EXPECT_EQ(rows[1].Serial(), 504u);
  EXPECT_TRUE(rep.boxes.empty());
  EXPECT_EQ(rep.logs, (std::vector<std::string>{
                          "Запись 2 файла результатов повреждена (столбец A1) и пропущена!",
                          "Запись 3 файла результатов повреждена (столбец Kalibr) и пропущена!"}));
  // A search touching the damaged row still finds the others.
  ASSERT_TRUE(db.ReadResults(ResultsQuery::ArchiveSearch(0), rows, nullptr));
  EXPECT_EQ(rows.size(), 2u);
  // The damaged record itself is not offered as if it were sound.
  ASSERT_TRUE(db.ReadResults(ResultsQuery::LatestOfSerialByIndex(502), rows, nullptr));
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace zr3

namespace zr3 {
namespace {

// Each search shape is served by the index made for it, also in a young
// file: a search of one serial must never walk a whole mode in date order,
// and no search sorts what its index already orders. The archive search's
// list form reads the index alone.
TEST(ResultsIndexes, EverySearchShapeUsesItsIndex) {
  test::TempDir dir;
  ResultsStore db;
  ASSERT_TRUE(db.File().OpenAtStartup(dir.path(), nullptr));
  const SystemTime from{2020, 1, 0, 1, 0, 0, 0, 0}, to{2020, 12, 0, 31, 23, 59, 59, 0};
  const std::string list = "\"Index\",\"VersionInfo\",\"DatePrint\",\"Mode\",\"Poveritel\"";
  struct Case {
    ResultsQuery query;
    const char* index;
    bool listForm;
    bool sorted = true;  // the index gives the order
  };
  const Case cases[] = {
      {ResultsQuery::ArchiveSearch(0, 1234u), "ResultsBySerial", false},
      {ResultsQuery::ArchiveSearch(0, 1234u, from, to), "ResultsBySerial", false},
      {ResultsQuery::ArchiveSearch(1, {}, from, to), "ResultsByModeDate", false},
      {ResultsQuery::ArchiveSearch(0), "ResultsByModeDate", false},
      {ResultsQuery::ArchiveSearch(0, 1234u), "ResultsBySerial", true},
      {ResultsQuery::ArchiveSearch(0, 1234u, from, to), "ResultsBySerial", true},
      {ResultsQuery::ArchiveSearch(1, {}, from, to), "ResultsByModeDate", true},
      {ResultsQuery::ArchiveSearch(0), "ResultsByModeDate", true},
      // The few rows of one serial are put in index order after the search.
      {ResultsQuery::LatestOfSerialByIndex(1234), "ResultsBySerial", false, false},
      {ResultsQuery::LatestOfSerialByPrintDate(1234), "ResultsBySerial", false},
      {ResultsQuery::LatestOfModeAndSerial(0, 1234), "ResultsBySerial", false},
      {ResultsQuery::SerialNewestFirst(1234), "ResultsBySerial", false},
  };
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(db.File().Path(), false));
  for (const auto& [query, index, listForm, sorted] : cases) {
    const std::string sql = listForm ? query.SqlSelecting(list) : query.Sql();
    SqliteStatement st = raw.Prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(st.Valid()) << sql;
    st.BindAll(query.Values());
    std::string plan;
    while (st.Step() == 100) plan += st.Text(3) + "\n";
    EXPECT_NE(plan.find(index), std::string::npos) << sql << "\n" << plan;
    if (sorted) EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    if (listForm) EXPECT_NE(plan.find("COVERING INDEX"), std::string::npos) << sql << "\n" << plan;
  }
}

// A file of the version before the covering indexes: its two indexes are
// replaced at the next open, its records stay, and a later open finds
// nothing to do.
TEST(ResultsIndexes, FormerIndexesAreReplacedAtOpen) {
  test::TempDir dir;
  FillFile(dir.path(), 3);
  const std::string path = (dir / "PDB.sqlite").string();
  const std::string names =
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
      "tbl_name='Results' ORDER BY name)";
  {
    SqliteDb raw;
    ASSERT_TRUE(raw.Open(path, false));
    ASSERT_TRUE(
        raw.ExecuteScript("DROP INDEX ResultsBySerial; DROP INDEX ResultsByModeDate; "
                          "CREATE INDEX ResultsSerialDatePrint ON Results (Serial, DatePrint); "
                          "CREATE INDEX ResultsModeDatePrint ON Results (Mode, DatePrint);"));
  }
  ResultsStore db;
  ASSERT_TRUE(db.File().Open(path, false, nullptr));
  std::vector<ResultsListEntry> list;
  ASSERT_TRUE(db.ReadResultList(ResultsQuery::ArchiveSearch(0), list, nullptr));
  EXPECT_EQ(list.size(), 3u);
  db.File().Close();
  SqliteDb raw;
  ASSERT_TRUE(raw.Open(path, false));
  EXPECT_EQ(Cell(raw, names), "ResultsByModeDate,ResultsBySerial");
  const std::string version = Cell(raw, "PRAGMA schema_version");
  ASSERT_TRUE(db.File().Open(path, false, nullptr));
  db.File().Close();
  EXPECT_EQ(Cell(raw, "PRAGMA schema_version"), version);
}

}  // namespace
}  // namespace zr3

namespace zr3 {
namespace {

// A file another process keeps locked for writing while a run stores its
// record: the store makes its specified attempts (five of two series of
// five writes, 500 ms after each failed one, on the virtual clock here)
// and then reports the failure; no attempt waits long on the lock itself.
TEST(ResultsFileCheck, StoreIntoALockedFileMakesTheSpecifiedAttempts) {
  test::TempDir dir;
  FillFile(dir.path(), 1);
  const std::string path = (dir / "PDB.sqlite").string();
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    SqliteDb db;
    const char ok = db.Open(path, false) && db.Execute("BEGIN IMMEDIATE") ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);

  VirtualClock clock;
  ScopedClock scoped(clock);
  const uint64_t start = clock.TickMs();
  RecordingReporter rep;
  ResultsRecord r = MakeRecord(777, false, 7);
  EXPECT_FALSE(ResultsStore::SaveVerificationResult(path, r, &rep, true));
  EXPECT_EQ(clock.TickMs() - start, 5u * 2 * 5 * 500);
  ASSERT_FALSE(rep.boxes.empty());
  EXPECT_EQ(rep.boxes.back().text,
            "Не удалось выполнить запись в базу данных Access (Серийный номер 777, успешных "
            "попыток записи 0 из 5, успешных чтений 0)!");
  close(release[1]);
  waitpid(pid, nullptr, 0);
  // Once the other program lets go, the store goes through.
  rep.boxes.clear();
  EXPECT_TRUE(ResultsStore::SaveVerificationResult(path, r, &rep, true));
  EXPECT_TRUE(rep.boxes.empty());
}

}  // namespace
}  // namespace zr3
