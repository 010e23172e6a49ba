// The results file's fitness: the damage test of the start-up open and the
// check a run makes before it touches a device. A run that would store into
// a file that cannot take the record must not lock a calculator's
// calibration first.
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "app/StringFormat.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

namespace {

// One wait for another program's write; the run's store has its own retries.
constexpr int kCheckBusyTimeoutMs = 500;

bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsNoAccess(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_AUTH;
}

std::string DamagedText(const std::string& path) {
  return gFormat("Файл базы данных %s поврежден или не является базой данных результатов!",
                 path.c_str());
}

std::string NotWritableText(const std::string& path, const std::string& why) {
  return gFormat("Запись в файл базы данных %s невозможна: %s!", path.c_str(), why.c_str());
}

std::string LockedText(const std::string& path) {
  return NotWritableText(path, "файл занят другой программой");
}

// Opens the file for the checks; false when even that fails (no handle).
bool OpenForCheck(SqliteDb& db, const std::string& path) {
  return db.Open(path, false, kCheckBusyTimeoutMs);
}

}  // namespace

std::string ResultsDatabase::DamageText(const std::string& path, bool* locked) {
  if (locked) *locked = false;
  SqliteDb db;
  // A lock or a file that may not be read at all is no finding about its
  // contents; whoever opens it next reports that.
  auto failed = [&](int code) -> std::string {
    if (IsBusy(code)) {
      if (locked) *locked = true;
      return {};
    }
    if (IsNoAccess(code)) return {};
    return DamagedText(path);
  };
  if (!OpenForCheck(db, path)) return failed(db.LastError().code);
  {
    // quick_check walks every page's structure but not the index contents.
    SqliteStatement st = db.Prepare("PRAGMA quick_check(1)");
    if (!st.Valid()) return failed(db.LastError().code);
    const int rc = st.Step();
    if (rc != SQLITE_ROW) {
      db.TakeError(rc);
      return failed(db.LastError().code);
    }
    if (st.Text(0) != "ok") return DamagedText(path);
  }
  // An empty file is a valid, empty SQLite database: without the tables it
  // is no results file.
  SqliteStatement st = db.Prepare(
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('Results','PoveritelList')");
  if (!st.Valid()) return failed(db.LastError().code);
  const int rc = st.Step();
  if (rc != SQLITE_ROW) {
    db.TakeError(rc);
    return failed(db.LastError().code);
  }
  if (st.Int(0) != 2) return DamagedText(path);
  return {};
}

std::string ResultsDatabase::CheckWritable(const std::string& path, bool openedAtStartup) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return gFormat("Файл базы данных %s не найден или отсутствует соединение!", path.c_str());
  if (::access(path.c_str(), R_OK) != 0)
    return NotWritableText(path, "нет доступа к файлу");
  bool locked = false;
  std::string damage = DamageText(path, &locked);
  if (!damage.empty()) return damage;
  if (locked) return LockedText(path);

  // A write the way a store makes it: the lock, a row, its journal beside
  // the file; then nothing of it is kept.
  SqliteDb db;
  if (!OpenForCheck(db, path)) return DamagedText(path);
  auto refused = [&]() -> std::string {
    const DbError& e = db.LastError();
    db.Rollback();
    if (IsBusy(e.code)) return LockedText(path);
    if ((e.code & 0xFF) == SQLITE_READONLY || (e.code & 0xFF) == SQLITE_PERM ||
        (e.code & 0xFF) == SQLITE_CANTOPEN)
      return NotWritableText(path, "нет права записи в файл или его папку");
    if ((e.code & 0xFF) == SQLITE_FULL) return NotWritableText(path, "диск заполнен");
    return NotWritableText(path, e.description);
  };
  if (!db.Begin()) return refused();
  if (!db.Execute("INSERT INTO \"Results\" DEFAULT VALUES")) return refused();
  db.Rollback();
  if (db.InTransaction()) return NotWritableText(path, db.LastError().description);

  if (!openedAtStartup)
    return gFormat("Файл базы данных %s не был открыт при запуске программы!", path.c_str());
  return {};
}

bool ResultsDatabase::CheckBeforeRun(const std::string& path, bool openedAtStartup,
                                     IStorageReporter* reporter) {
  const std::string problem = CheckWritable(path, openedAtStartup);
  if (problem.empty()) return true;
  if (reporter) {
    reporter->Log(problem);
    reporter->Message(problem, kCaptionInformation, mb::kInformation);
  }
  return false;
}

}  // namespace zr3
