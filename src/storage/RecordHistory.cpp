#include "storage/RecordHistory.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/Cp1251.h"
#include "storage/ProductionQueue.h"
#include "storage/ResultsStore.h"
#include "storage/SqliteDb.h"

namespace zr3 {

namespace results {

bool CreateHistoryTable(SqliteDb& db) {
  // Checked first: an open of a file that has the table writes nothing.
  SqliteStatement st = db.Prepare(
      "SELECT count(*) FROM sqlite_master WHERE name IN ('ResultsHistory', "
      "'ResultsHistoryBySerial', 'ResultsHistoryKeepRows', 'ResultsHistoryKeepAllRows', "
      "'ResultsHistoryKeepRowsReplaced')");
  if (st.Valid() && st.Step() == SQLITE_ROW && st.Int(0) == 5) return true;
  st = SqliteStatement();
  static const char* const kSql = R"SQL(
CREATE TABLE IF NOT EXISTS "ResultsHistory" (
  "Index" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Changed" TEXT NOT NULL,
  "Author" TEXT NOT NULL,
  "Record" INTEGER NOT NULL,
  "Serial" INTEGER NOT NULL,
  "Date" TEXT,
  "Field" TEXT NOT NULL,
  "OldValue" TEXT,
  "NewValue" TEXT
);
CREATE INDEX IF NOT EXISTS "ResultsHistoryBySerial" ON "ResultsHistory" ("Serial", "Index");
CREATE TRIGGER IF NOT EXISTS "ResultsHistoryKeepRows" BEFORE UPDATE ON "ResultsHistory"
BEGIN SELECT RAISE(ABORT, 'the history of stored records is not changed'); END;
CREATE TRIGGER IF NOT EXISTS "ResultsHistoryKeepAllRows" BEFORE DELETE ON "ResultsHistory"
BEGIN SELECT RAISE(ABORT, 'the history of stored records is not changed'); END;
CREATE TRIGGER IF NOT EXISTS "ResultsHistoryKeepRowsReplaced" BEFORE INSERT ON "ResultsHistory"
WHEN EXISTS (SELECT 1 FROM "ResultsHistory" WHERE "Index" = NEW."Index")
BEGIN SELECT RAISE(ABORT, 'the history of stored records is not changed'); END;
)SQL";
  return db.ExecuteScript(kSql);
}

}  // namespace results

using namespace results;

namespace {

SystemTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return SystemTime::FromTm(tm);
}

// Out of memory and the like end an operation as a failure, as every other
// operation of the results file does.
template <typename F, typename R>
bool Guarded(SqliteDb& db, R&& report, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    db.Rollback();
    db.SetError(SQLITE_NOMEM, std::string("Exception: ") + e.what());
    report();
  } catch (...) {
    db.Rollback();
  }
  return false;
}

bool ReadDateText(const SqliteStatement& st, int i, SystemTime& out) {
  if (st.IsNull(i)) return false;
  return ParseDateText(st.TextView(i), out);
}

}  // namespace

std::string HistoryFieldCaption(const std::string& field) {
  static const struct {
    const char* field;
    const char* caption;
  } kCaptions[] = {{"DatePrint", "Дата поверки"},   {"Poveritel", "Поверитель"},
                   {"Periodical", "Периодическая"}, {"Manufacturer", "Изготовитель"},
                   {"Stateregister", "Госреестр"},  {"Sticker", "Номер наклейки"}};
  for (const auto& c : kCaptions)
    if (field == c.field) return c.caption;
  return field;
}

std::string HistoryTimeText(const SystemTime& t) {
  char text[48];  // room for every field at its widest, however damaged the record
  std::snprintf(text, sizeof text, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return text;
}

std::string HistoryValueText(const FieldChange& c, const std::string& value) {
  SystemTime t;
  if (c.field == "DatePrint" && ParseDateText(value, t)) return HistoryTimeText(t);
  return value.empty() ? "-" : value;
}

std::string SystemUserName() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "";
}

std::string ResultsStore::HistoryAuthor() const {
  return historyAuthor_.empty() ? SystemUserName() : historyAuthor_;
}

bool ResultsStore::AppendHistory(int32_t index, const std::vector<FieldChange>& changes,
                                 IUserInterface* reporter, std::vector<HistoryRow>* appended) {
  return Guarded(
      file_.db_, [&] { file_.ReportError(reporter); },
      [&] {
        if (!file_.open_ || file_.RefuseDamaged(reporter)) return false;
        std::vector<const FieldChange*> real;
        for (const FieldChange& c : changes)
          if (c.oldValue != c.newValue) real.push_back(&c);
        if (real.empty()) return true;
        HistoryRow row;
        row.changed = LocalNow();
        row.author = cp1251::TruncateChars(HistoryAuthor(), ResultsRecord::kVerifierSize - 1);
        row.record = index;
        {
          SqliteStatement st = file_.db_.Prepare(
              "SELECT \"VersionInfo\", \"Date\" FROM \"Results\" WHERE \"Index\"=?");
          if (!st.Valid() || !st.Bind(1, int64_t{index})) {
            file_.ReportError(reporter);
            return false;
          }
          const int rc = st.Step();
          if (rc == SQLITE_DONE) return true;
          if (rc != SQLITE_ROW) {
            file_.db_.TakeError(rc);
            file_.ReportError(reporter);
            return false;
          }
          VersionBlock version;
          if (FromHexText(st.TextView(0), version.data(), version.size()))
            row.serial = version.SerialNumber();
          ReadDateText(st, 1, row.runDate);
        }
        const bool own = !file_.db_.InTransaction();
        if (own && !file_.db_.Begin()) {
          file_.ReportError(reporter);
          return false;
        }
        // Each row waits for the production database until it is there; the
        // training file's never go.
        const bool toSend = !ResultsFile::IsTrainingFile(file_.path_);
        if (toSend && !ProductionQueue::EnsureTable(file_.db_)) {
          file_.ReportError(reporter);
          if (own) file_.db_.Rollback();
          return false;
        }
        std::vector<HistoryRow> rows;
        for (const FieldChange* c : real) {
          row.change = *c;
          if (!file_.db_.Execute(
                  "INSERT INTO \"ResultsHistory\" (\"Changed\", \"Author\", \"Record\", "
                  "\"Serial\", \"Date\", \"Field\", \"OldValue\", \"NewValue\") VALUES "
                  "(?,?,?,?,?,?,?,?)",
                  {DateText(row.changed), row.author, int64_t{index}, SerialValue(row.serial),
                   DateText(row.runDate), c->field, c->oldValue, c->newValue})) {
            file_.ReportError(reporter);
            if (own) file_.db_.Rollback();
            return false;
          }
          row.id = file_.db_.LastInsertRowId();
          if (toSend && !ProductionQueue::MarkHistoryUnsent(file_.db_, row.id)) {
            file_.ReportError(reporter);
            if (own) file_.db_.Rollback();
            return false;
          }
          rows.push_back(row);
        }
        if (own && (!file_.CarryIntegrityMark() || !file_.CommitCarryingMark())) {
          file_.ReportError(reporter);
          file_.db_.Rollback();
          return false;
        }
        if (appended) appended->insert(appended->end(), rows.begin(), rows.end());
        return true;
      });
}

bool ResultsStore::ReadHistory(uint32_t serial, std::vector<HistoryRow>& rows,
                               IUserInterface* reporter) {
  rows.clear();
  return Guarded(
      file_.db_, [&] { file_.ReportError(reporter); },
      [&] {
        if (!file_.open_) return false;
        SqliteStatement st = file_.db_.Prepare(
            "SELECT \"Index\", \"Changed\", \"Author\", \"Record\", \"Serial\", \"Date\", \"Field\", "
            "\"OldValue\", \"NewValue\" FROM \"ResultsHistory\" WHERE \"Serial\"=? ORDER BY \"Index\"");
        if (!st.Valid() || !st.Bind(1, SerialValue(serial))) {
          file_.ReportError(reporter);
          return false;
        }
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) {
          HistoryRow& r = rows.emplace_back();
          r.id = st.Int(0);
          ReadDateText(st, 1, r.changed);
          r.author = std::string(st.TextView(2));
          r.record = static_cast<int32_t>(st.Int(3));
          r.serial = static_cast<uint32_t>(st.Int(4));
          ReadDateText(st, 5, r.runDate);
          r.change.field = std::string(st.TextView(6));
          r.change.oldValue = std::string(st.TextView(7));
          r.change.newValue = std::string(st.TextView(8));
        }
        if (rc != SQLITE_DONE) {
          file_.db_.TakeError(rc);
          file_.ReportError(reporter);
          return false;
        }
        return true;
      });
}

bool ResultsStore::ChangedRecords(const std::vector<int32_t>& indexes,
                                  std::vector<int32_t>& changed, IUserInterface* reporter) {
  changed.clear();
  return Guarded(
      file_.db_, [&] { file_.ReportError(reporter); },
      [&] {
        if (!file_.open_) return false;
        SqliteStatement st = file_.db_.Prepare(
            "SELECT DISTINCT \"Record\" FROM \"ResultsHistory\" ORDER BY \"Record\"");
        if (!st.Valid()) {
          file_.ReportError(reporter);
          return false;
        }
        std::vector<int32_t> all;
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) all.push_back(static_cast<int32_t>(st.Int(0)));
        if (rc != SQLITE_DONE) {
          file_.db_.TakeError(rc);
          file_.ReportError(reporter);
          return false;
        }
        for (int32_t i : indexes)
          if (std::binary_search(all.begin(), all.end(), i)) changed.push_back(i);
        return true;
      });
}

}  // namespace zr3
