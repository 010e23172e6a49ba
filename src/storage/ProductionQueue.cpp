#include "storage/ProductionQueue.h"

#include <sqlite3.h>

#include "storage/ProductionDatabase.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsSchema.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

namespace zr3 {

bool ProductionQueue::EnsureTable(SqliteDb& db) {
  return db.Execute(
             "CREATE TABLE IF NOT EXISTS \"ProductionQueue\" ("
             "\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Kind\" INTEGER NOT NULL, "
             "\"Record\" INTEGER, \"Serial\" INTEGER NOT NULL, \"Date\" TEXT NOT NULL, "
             "\"Attempts\" INTEGER NOT NULL DEFAULT 0, \"LastError\" TEXT, \"LastAttempt\" TEXT)") &&
         db.Execute(
             "CREATE TABLE IF NOT EXISTS \"ProductionQueueHistory\" ("
             "\"History\" INTEGER PRIMARY KEY)");
}

bool ProductionQueue::MarkHistoryUnsent(SqliteDb& db, int64_t historyId) {
  return db.Execute("INSERT OR IGNORE INTO \"ProductionQueueHistory\" (\"History\") VALUES (?)",
                    {historyId});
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
    ok = db.Execute(
        "UPDATE \"ProductionQueue\" SET \"LastError\"=? WHERE \"Serial\"=? AND "
        "\"Date\"=?",
        {error, serial, date});
  } else {
    ok = db.Execute(
        "INSERT INTO \"ProductionQueue\" (\"Kind\",\"Record\",\"Serial\",\"Date\","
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
  ResultsStore results;
  if (!results.File().Open(path_.string(), false, nullptr)) {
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

bool ProductionQueue::UnsentHistory(std::vector<HistoryRow>& out) {
  out.clear();
  SqliteDb db;
  if (!OpenDb(db)) return false;
  SqliteStatement st = db.Prepare(
      "SELECT h.\"Index\", h.\"Changed\", h.\"Author\", h.\"Record\", h.\"Serial\", h.\"Date\", "
      "h.\"Field\", h.\"OldValue\", h.\"NewValue\" FROM \"ProductionQueueHistory\" u "
      "JOIN \"ResultsHistory\" h ON h.\"Index\" = u.\"History\" "
      "WHERE NOT EXISTS (SELECT 1 FROM \"ProductionQueue\" q WHERE q.\"Serial\" = h.\"Serial\") "
      "ORDER BY h.\"Index\"");
  if (!st.Valid()) {
    error_ = db.LastError().description;
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    HistoryRow& r = out.emplace_back();
    r.id = st.Int(0);
    if (!st.IsNull(1)) results::ParseDateText(st.TextView(1), r.changed);
    r.author = st.Text(2);
    r.record = static_cast<int32_t>(st.Int(3));
    r.serial = static_cast<uint32_t>(st.Int(4));
    if (!st.IsNull(5)) results::ParseDateText(st.TextView(5), r.runDate);
    r.change.field = st.Text(6);
    r.change.oldValue = st.Text(7);
    r.change.newValue = st.Text(8);
  }
  if (rc != SQLITE_DONE) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

bool ProductionQueue::HistorySent(int64_t historyId) {
  SqliteDb db;
  if (!OpenDb(db) ||
      !db.Execute("DELETE FROM \"ProductionQueueHistory\" WHERE \"History\"=?", {historyId})) {
    error_ = db.LastError().description;
    return false;
  }
  return true;
}

bool SendHistoryRows(ProductionDatabase& db, ProductionQueue* queue,
                     const std::vector<HistoryRow>& rows, std::string& error, int* sent) {
  for (const HistoryRow& row : rows) {
    if (!db.AppendHistory({row}, error)) return false;
    if (queue && !queue->HistorySent(row.id)) {
      // The server has it and the mark stays: it would go twice. Stop here
      // rather than send more the file cannot account for.
      error = "Не удалось отметить отправленную строку истории: " + queue->LastError();
      return false;
    }
    if (sent) ++*sent;
  }
  return true;
}

}  // namespace zr3
