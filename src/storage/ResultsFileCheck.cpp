// The results file's fitness: the damage test of the start-up open, the
// check a run makes before it touches a device, and the whole-file check.
// A run that would store into a file that cannot take the record must not
// lock a calculator's calibration first.
//
// What every open and every run checks costs the same on any file: the
// header, the schema, the pages a write goes through, a write rolled back.
// The walk over every page (quick_check) is made at most once per process
// and file state, and not at all when the file says it is unchanged since
// its last clean walk. The mark row holds the file change counter the
// header will show after the mark's own commit, and the modification time
// the file is given right after that commit. Every commit of any SQLite
// writer (another station, the shell, an older program) moves the counter
// on, and any write at all (a copy broken off, a program that is no
// database) sets the time to its own moment, so a mark that still matches
// names exactly the state that was walked, or a state this program reached
// from it by its own writes, which carry the mark along in their
// transaction. Where the time cannot be set (a file of another user) the
// mark never matches and every start walks the file.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <system_error>

#include "app/Clock.h"
#include "app/StringFormat.h"
#include "storage/ResultsFile.h"

namespace zr3 {

using namespace results;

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

bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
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

uint32_t Big32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// What identifies a state of the file: the header's change counter and
// size, and the file itself (a file put in its place is another file).
struct FileState {
  bool read = false;
  bool sound = false;            // the header agrees with itself and the file's size
  bool rollbackJournal = false;  // only then does every commit move the counter on
  uint32_t changeCounter = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileState& o) const {
    return read && o.read && changeCounter == o.changeCounter && size == o.size &&
           modifiedNs == o.modifiedNs && device == o.device && inode == o.inode;
  }
};

// The header as the file holds it now, read through the connection `db` has
// on it (SqliteDb::ReadMainFile says why never beside it). Read under a read
// transaction: no commit can change it meanwhile, and a hot journal has been
// rolled back.
FileState ReadState(SqliteDb& db, const std::string& path) {
  FileState s;
  struct stat st {};
  unsigned char h[100];
  size_t n = 0;
  uint64_t size = 0;
  if (::stat(path.c_str(), &st) != 0 || !db.ReadMainFile(h, sizeof h, &n, &size)) return s;
  s.read = true;
  s.size = size;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  if (s.size == 0) {
    // An empty file is an empty database to SQLite; the schema test decides.
    s.sound = true;
    return s;
  }
  if (n != sizeof h || std::string_view(reinterpret_cast<const char*>(h), 16) !=
                           std::string_view("SQLite format 3\0", 16))
    return s;
  uint32_t pageSize = uint32_t{h[16]} << 8 | h[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return s;
  if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2) return s;
  s.rollbackJournal = h[18] == 1 && h[19] == 1;
  s.changeCounter = Big32(h + 24);
  const uint32_t pageCount = Big32(h + 28);
  // A file cut short (a copy broken off, a full disk) has fewer pages than
  // its header counts; the count is trustworthy only when it was written by
  // the same commit as the change counter.
  if (s.size % pageSize != 0) return s;
  if (Big32(h + 92) == s.changeCounter && pageCount != 0 && uint64_t{pageCount} * pageSize > s.size)
    return s;
  s.sound = true;
  return s;
}

// One step's result: the step went through, the file is damaged, or the
// file could not be looked at (a lock, no access: no finding).
enum class Step { kOk, kDamaged, kLocked, kNoAccess };

Step Failed(const DbError& e) {
  if (IsBusy(e.code)) return Step::kLocked;
  if (IsNoAccess(e.code)) return Step::kNoAccess;
  return Step::kDamaged;
}

// One row of one column; the step's result.
Step QueryCell(SqliteDb& db, const char* sql, std::string* value = nullptr) {
  SqliteStatement st = db.Prepare(sql);
  if (!st.Valid()) return Failed(db.LastError());
  const int rc = st.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    db.TakeError(rc);
    return Failed(db.LastError());
  }
  if (value) *value = rc == SQLITE_ROW && !st.IsNull(0) ? st.Text(0) : std::string();
  return Step::kOk;
}

// The checks that cost the same on any file, inside the caller's read
// transaction: the schema, the header, and the pages a new row goes
// through (the table's last rows, both ends of each index, the sequence).
// Loading a page makes SQLite test its structure.
Step CheckCheaply(SqliteDb& db, const std::string& path, FileState* state) {
  std::string tables;
  if (Step s = QueryCell(db,
                         "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                         "('Results','PoveritelList')",
                         &tables);
      s != Step::kOk)
    return s;
  // An empty file is a valid, empty SQLite database: without the tables it
  // is no results file.
  if (tables != "2") return Step::kDamaged;
  *state = ReadState(db, path);
  if (!state->read) return Step::kNoAccess;
  if (!state->sound) return Step::kDamaged;
  for (const char* probe : {
           "SELECT max(\"Index\") FROM \"Results\"",
           "SELECT min(\"Serial\") FROM \"Results\"",
           "SELECT max(\"Serial\") FROM \"Results\"",
           "SELECT min(\"Mode\") FROM \"Results\"",
           "SELECT max(\"Mode\") FROM \"Results\"",
           "SELECT max(\"Index\") FROM \"PoveritelList\"",
           "SELECT count(*) FROM sqlite_master WHERE name='sqlite_sequence' AND "
           "(SELECT count(*) FROM sqlite_sequence) >= 0",
       }) {
    if (Step s = QueryCell(db, probe); s != Step::kOk) return s;
  }
  return Step::kOk;
}

// What this process found by walking a file, by path.
struct Verdict {
  FileState state;
  bool damaged = false;
};
// One walk at a time (a second asker waits for the first one's verdict);
// the verdicts under a lock of their own that is never held for long.
std::mutex& WalkMutex() {
  static std::mutex m;
  return m;
}
std::mutex& VerdictMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Verdict>& Verdicts() {
  static std::map<std::string, Verdict> v;
  return v;
}

void Remember(const std::string& path, const FileState& state, bool damaged) {
  std::lock_guard<std::mutex> lock(VerdictMutex());
  Verdicts()[path] = Verdict{state, damaged};
}

bool Recalled(const std::string& path, const FileState& state, bool* damaged) {
  std::lock_guard<std::mutex> lock(VerdictMutex());
  const auto v = Verdicts().find(path);
  if (v == Verdicts().end() || !(v->second.state == state)) return false;
  *damaged = v->second.damaged;
  return true;
}

int64_t NextCounter(uint32_t counter) { return (int64_t{counter} + 1) & 0xFFFFFFFF; }

// The modification time a mark names: a whole second before now, which
// every file system keeps exactly and no later write can give the file.
int64_t MarkTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t{now.tv_sec} - 1) * 1000000000;
}

// Gives the file the time its mark names (after the mark's commit).
bool PinTime(const std::string& path, int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

constexpr const char* kMarkTable = "IntegrityMark";

}  // namespace

std::string ResultsFile::DamageText(const std::string& path, bool* locked) {
  if (locked) *locked = false;
  SqliteDb db;
  if (!OpenForCheck(db, path)) {
    const Step s = Failed(db.LastError());
    if (s == Step::kLocked && locked) *locked = true;
    return s == Step::kDamaged ? DamagedText(path) : std::string();
  }
  // A lock or a file that may not be read at all is no finding about its
  // contents; whoever opens it next reports that.
  FileState state;
  if (!db.Begin(false)) return {};
  const Step s = CheckCheaply(db, path, &state);
  db.Rollback();
  if (s == Step::kLocked && locked) *locked = true;
  if (s == Step::kDamaged) return DamagedText(path);
  bool damaged = false;
  if (s == Step::kOk && Recalled(path, state, &damaged) && damaged) return DamagedText(path);
  return {};
}

std::string ResultsFile::WholeFileDamageText(const std::string& path, bool* locked, bool mark) {
  if (locked) *locked = false;
  std::lock_guard<std::mutex> lock(WalkMutex());
  SqliteDb db;
  auto failed = [&](Step s) -> std::string {
    db.Rollback();
    if (s == Step::kLocked && locked) *locked = true;
    return s == Step::kDamaged ? DamagedText(path) : std::string();
  };
  if (!OpenForCheck(db, path)) return failed(Failed(db.LastError()));
  if (!db.Begin(false)) return failed(Failed(db.LastError()));
  FileState state;
  if (Step s = CheckCheaply(db, path, &state); s != Step::kOk) {
    if (s == Step::kDamaged) Remember(path, state, true);
    return failed(s);
  }
  if (bool damaged = false; Recalled(path, state, &damaged)) {
    db.Rollback();
    return damaged ? DamagedText(path) : std::string();
  }
  std::string markText;
  const bool marked =
      state.rollbackJournal &&
      QueryCell(db,
                "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='IntegrityMark'",
                &markText) == Step::kOk &&
      markText == "1" &&
      QueryCell(db,
                "SELECT \"ChangeCounter\" || ' ' || \"Modified\" FROM \"IntegrityMark\" "
                "WHERE \"Id\"=1",
                &markText) == Step::kOk &&
      markText == std::to_string(state.changeCounter) + " " + std::to_string(state.modifiedNs);
  if (marked) {
    db.Rollback();
    Remember(path, state, false);
    return {};
  }
  std::string result;
  if (Step s = QueryCell(db, "PRAGMA quick_check(1)", &result); s != Step::kOk) {
    if (s == Step::kDamaged) Remember(path, state, true);
    return failed(s);
  }
  if (result != "ok") {
    Remember(path, state, true);
    return failed(Step::kDamaged);
  }
  // The walked state is marked in the same transaction; the commit moves
  // the counter on by one. A file another program is writing keeps no mark
  // (the next start walks it again).
  bool markWritten = false;
  const int64_t markTime = MarkTime();
  if (mark && state.rollbackJournal) {
    const std::string sql = std::string("CREATE TABLE IF NOT EXISTS \"") + kMarkTable +
                            "\" (\"Id\" INTEGER PRIMARY KEY, \"ChangeCounter\" INTEGER, "
                            "\"Modified\" INTEGER, \"CheckedAt\" TEXT)";
    markWritten =
        db.Execute(sql) &&
        db.Execute(std::string("INSERT OR REPLACE INTO \"") + kMarkTable +
                       "\" (\"Id\", \"ChangeCounter\", \"Modified\", \"CheckedAt\") "
                       "VALUES (1, ?, ?, ?)",
                   {NextCounter(state.changeCounter), markTime, DateText(Clock().LocalNow())}) &&
        db.Commit();
  }
  db.Rollback();
  if (markWritten) {
    PinTime(path, markTime);
    // The state the commit made, under a read transaction of its own.
    if (db.Begin(false) && QueryCell(db, "SELECT count(*) FROM sqlite_master") == Step::kOk)
      state = ReadState(db, path);
    db.Rollback();
  }
  Remember(path, state, false);
  return {};
}

bool ResultsFile::KnownDamaged(const std::string& path) {
  std::lock_guard<std::mutex> lock(VerdictMutex());
  const auto v = Verdicts().find(path);
  if (v == Verdicts().end() || !v->second.damaged) return false;
  // A file put in the place of the damaged one is judged afresh.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == v->second.state.device &&
         st.st_ino == v->second.state.inode;
}

bool ResultsFile::CarryIntegrityMark() {
  // Inside this object's write transaction, before the commit: the header
  // on disk is the state the transaction started from.
  markCarried_ = 0;
  SqliteStatement has =
      db_.Prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='IntegrityMark'");
  if (!has.Valid() || has.Step() != SQLITE_ROW || has.Int(0) != 1) return true;
  has = SqliteStatement();
  const FileState state = ReadState(db_, path_);
  if (!state.read || !state.rollbackJournal) return true;
  const int64_t markTime = MarkTime();
  if (!db_.Execute(std::string("UPDATE \"") + kMarkTable +
                       "\" SET \"ChangeCounter\"=?, \"Modified\"=? WHERE \"Id\"=1 AND "
                       "\"ChangeCounter\"=? AND \"Modified\"=?",
                   {NextCounter(state.changeCounter), markTime, int64_t{state.changeCounter},
                    state.modifiedNs}))
    return false;
  if (db_.Changes() == 1) markCarried_ = markTime;
  return true;
}

bool ResultsFile::CommitCarryingMark() {
  if (!db_.Commit()) return false;
  if (markCarried_ != 0) PinTime(path_, markCarried_);
  markCarried_ = 0;
  return true;
}

std::string ResultsFile::CheckWritable(const std::string& path, bool openedAtStartup) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return gFormat("Файл базы данных %s не найден или отсутствует соединение!", path.c_str());
  if (::access(path.c_str(), R_OK) != 0) return NotWritableText(path, "нет доступа к файлу");
  bool locked = false;
  // A file the start-up did not open is refused anyway: it is not walked
  // (the walk would mark it).
  std::string damage =
      openedAtStartup ? WholeFileDamageText(path, &locked) : DamageText(path, &locked);
  if (!damage.empty()) return damage;
  if (locked) return LockedText(path);

  // A write the way a store makes it: the lock, a row and its index
  // entries, the journal beside the file; then nothing of it is kept.
  SqliteDb db;
  if (!OpenForCheck(db, path)) return DamagedText(path);
  auto refused = [&]() -> std::string {
    const DbError e = db.LastError();
    db.Rollback();
    if (IsBusy(e.code)) return LockedText(path);
    if (IsDamage(e.code)) return DamagedText(path);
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
  // The indexes the start-up open makes: without them the store would walk
  // the whole table for its carry-over.
  std::string indexes;
  if (QueryCell(db,
                "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                "('ResultsBySerial','ResultsByModeDate')",
                &indexes) != Step::kOk ||
      indexes != std::to_string(kIndexNames.size()))
    return DamagedText(path);

  if (!openedAtStartup)
    return gFormat("Файл базы данных %s не был открыт при запуске программы!", path.c_str());
  return {};
}

bool ResultsFile::CheckBeforeRun(const std::string& path, bool openedAtStartup,
                                 IUserInterface* reporter) {
  const std::string problem = CheckWritable(path, openedAtStartup);
  if (problem.empty()) return true;
  if (reporter) {
    reporter->OnLog(problem + "\r\n");
    reporter->Ask(Question{problem, kCaptionInformation, mb::kInformation, {}});
  }
  return false;
}

bool ResultsFile::CheckWholeFile(const std::string& path, IUserInterface* reporter, bool mark) {
  const std::string damage = WholeFileDamageText(path, nullptr, mark);
  if (damage.empty()) return true;
  if (reporter) {
    reporter->OnLog(damage + "\r\n");
    reporter->Ask(Question{damage, kCaptionInformation, mb::kExclamation, {}});
  }
  return false;
}

}  // namespace zr3
