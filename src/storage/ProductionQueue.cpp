#include "storage/ProductionQueue.h"

#include <sqlite3.h>

#include "storage/ResultsDatabase.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsSchema.h"
#include "storage/SqliteDb.h"

namespace zr3 {

bool ProductionQueue::EnsureTable(SqliteDb& db) {
  return db.Execute(
      "CREATE TABLE IF NOT EXISTS \"ProductionQueue\" ("
      "\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Kind\" INTEGER NOT NULL, "
      "\"Record\" INTEGER, \"Serial\" INTEGER NOT NULL, \"Date\" TEXT NOT NULL, "
      "\"Attempts\" INTEGER NOT NULL DEFAULT 0, \"LastError\" TEXT, \"LastAttempt\" TEXT)");
}

bool ProductionQueue::OpenDb(SqliteDb& db) {
  if (!db.Open(path_.string(), false) || !EnsureTable(db)) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

bool ProductionQueue::Add(Kind kind, const ResultsRecord& record, const std::string& error) {
  SqliteDb db;
  if (!OpenDb(db) || !db.Begin()) {
    if (error_.empty()) error_ = db.LastError().description;
    return false;
  }
  const int64_t serial = SerialValue(record.Serial());
  const std::string date = results::DateText(record.date);
  // A waiting store sends the row as it is then; a waiting report-data entry
  // reads it then as well.
  SqliteStatement st = db.Prepare(
      "SELECT count(*) FROM \"ProductionQueue\" WHERE \"Serial\"=? AND \"Date\"=? AND "
      "(\"Kind\"=? OR \"Kind\"=0)");
  bool waiting = false;
  if (st.Valid() && st.BindAll({serial, date, int64_t{kind}}) && st.Step() == SQLITE_ROW)
    waiting = st.Int(0) > 0;
  st = SqliteStatement();
  bool ok = true;
  if (waiting) {
    ok = db.Execute("UPDATE \"ProductionQueue\" SET \"LastError\"=? WHERE \"Serial\"=? AND "
                    "\"Date\"=?",
                    {error, serial, date});
  } else {
    ok = db.Execute("INSERT INTO \"ProductionQueue\" (\"Kind\",\"Record\",\"Serial\",\"Date\","
                    "\"LastError\") VALUES (?,?,?,?,?)",
                    {int64_t{kind}, int64_t{record.index}, serial, date, error});
  }
  if (!ok || !db.Commit()) {
    error_ = db.LastError().description;
    db.Rollback();
    return false;
  }
  return true;
}

bool ProductionQueue::List(std::vector<QueuedRecord>& out) {
  out.clear();
  SqliteDb db;
  if (!OpenDb(db)) return false;
  SqliteStatement st = db.Prepare(
      "SELECT \"Id\",\"Kind\",\"Record\",\"Serial\",\"Date\",\"Attempts\",\"LastError\","
      "\"LastAttempt\" FROM \"ProductionQueue\" ORDER BY \"Id\"");
  if (!st.Valid()) {
    error_ = db.LastError().description;
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    QueuedRecord e;
    e.id = st.Int(0);
    e.kind = static_cast<int>(st.Int(1));
    e.record = st.Int(2);
    e.serial = static_cast<uint32_t>(st.Int(3));
    results::ParseDateText(st.TextView(4), e.date);
    e.attempts = static_cast<int>(st.Int(5));
    e.lastError = st.Text(6);
    e.lastAttempt = st.Text(7);
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

int ProductionQueue::Count() {
  SqliteDb db;
  if (!OpenDb(db)) return -1;
  SqliteStatement st = db.Prepare("SELECT count(*) FROM \"ProductionQueue\"");
  if (!st.Valid() || st.Step() != SQLITE_ROW) return -1;
  return static_cast<int>(st.Int(0));
}

bool ProductionQueue::Remove(int64_t id) {
  SqliteDb db;
  if (!OpenDb(db) || !db.Execute("DELETE FROM \"ProductionQueue\" WHERE \"Id\"=?", {id})) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

bool ProductionQueue::NoteFailure(int64_t id, const std::string& error, const SystemTime& when) {
  SqliteDb db;
  if (!OpenDb(db) ||
      !db.Execute("UPDATE \"ProductionQueue\" SET \"Attempts\"=\"Attempts\"+1, \"LastError\"=?, "
                  "\"LastAttempt\"=? WHERE \"Id\"=?",
                  {error, results::DateText(when), id})) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

bool ProductionQueue::ReadRecord(const QueuedRecord& entry, ResultsRecord& record,
                                 std::string& error) {
  ResultsDatabase results;
  if (!results.Open(path_.string(), false, nullptr)) {
    error = "Не удалось открыть файл результатов " + path_.string();
    return false;
  }
  std::vector<ResultsRecord> rows;
  if (!results.ReadResults(ResultsQuery::ReadBack(entry.serial, entry.date), rows, nullptr) ||
      rows.empty()) {
    error = "Запись не найдена в файле результатов";
    return false;
  }
  record = rows.back();
  return true;
}

}  // namespace zr3
