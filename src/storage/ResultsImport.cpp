// The merge of another results file and the import worker.
#include "storage/ResultsImport.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "app/Clock.h"
#include "storage/LegacyMdbReader.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

using namespace results;

namespace {

enum class SourceKind { kNone, kSqlite, kJet };

SourceKind DetectKind(const std::filesystem::path& p) {
  char head[32] = {};
  std::ifstream f(p, std::ios::binary);
  if (!f.read(head, sizeof head)) return SourceKind::kNone;
  if (std::memcmp(head, "SQLite format 3", 16) == 0) return SourceKind::kSqlite;
  if (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 ||
      std::memcmp(head + 4, "Standard ACE DB", 15) == 0)
    return SourceKind::kJet;
  return SourceKind::kNone;
}

// What a source row without the column brings: the values the schema
// upgrade gives such rows.
DbValue MissingColumnValue(const std::string& name) {
  if (name == "KalibrDataLength" || name == "KalibrCrc" || name == "Periodical") return int64_t{0};
  if (name == "Ext_Temperature") return 24.2;
  if (name == "Ext_Pressure") return 101.99;
  if (name == "Ext_Humidity") return 29.0;
  if (name == "Produced") return std::string(kZeroDateText);
  return DbNull{};
}

void Refuse(IStorageReporter* reporter, const std::string& path, const std::string& why) {
  if (!reporter) return;
  std::string text = "Невозможно импортировать данные из файла " + path + ": " + why + "!";
  reporter->Log(text);
  reporter->Message(text, kCaptionInformation, mb::kExclamation);
}

}  // namespace

std::string ImportDurationText(int64_t s) {
  if (s < 0) s = 0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "Импорт завершен. Процесс занял %.2d:%.2d:%.2d (чч:мм:сс)",
                static_cast<int>(s / 3600 - (s / 86400) * 24),
                static_cast<int>(s / 60 - (s / 3600) * 60), static_cast<int>(s % 60));
  return buf;
}

bool ResultsDatabase::MergeFrom(const std::string& schema, const std::string& table,
                                IStorageReporter* reporter) {
  std::vector<std::string> dest;
  if (!ListColumns(kResultsTable, dest)) {
    ReportError(reporter);
    return false;
  }
  for (auto it = dest.begin(); it != dest.end(); ++it) {
    if (*it == "Index") {
      dest.erase(it);
      break;
    }
  }
  std::set<std::string> src;
  {
    SqliteStatement st =
        db_.Prepare("SELECT * FROM " + QuoteIdent(schema) + "." + QuoteIdent(table) + " WHERE 1 = 0");
    if (!st.Valid()) {
      ReportError(reporter);
      return false;
    }
    for (int i = 0; i < st.ColumnCount(); ++i) src.insert(st.ColumnName(i));
  }
  std::vector<DbValue> values;
  // The expression a source column gives; an older source without the
  // column gives the upgrade's value (its run date for the print date).
  auto expr = [&](const std::string& c) -> std::string {
    if (src.count(c)) return "SRC." + QuoteIdent(c);
    if (c == "DatePrint" && src.count("Date")) return "SRC.\"Date\"";
    values.push_back(MissingColumnValue(c));
    return "?";
  };
  std::string cols, select;
  for (const std::string& c : dest) {
    if (!cols.empty()) {
      cols += ",";
      select += ",";
    }
    cols += QuoteIdent(c);
    select += expr(c) + " AS " + QuoteIdent(c);
  }
  std::string join, filter;
  for (const char* k : {"Serial", "DatePrint"}) {
    if (!join.empty()) {
      join += " AND ";
      filter += " OR ";
    }
    join += "(" + expr(k) + "=DEST." + QuoteIdent(k) + ")";
    filter += "(DEST." + QuoteIdent(k) + " IS NULL)";
  }
  const std::string sql = "INSERT INTO main.\"Results\" (" + cols + ") SELECT " + select +
                          " FROM " + QuoteIdent(schema) + "." + QuoteIdent(table) +
                          " AS SRC LEFT JOIN main.\"Results\" AS DEST ON (" + join + ") WHERE (" +
                          filter + ") ORDER BY SRC.rowid";
  if (!db_.Execute(sql, values)) {
    ReportError(reporter);
    return false;
  }
  return true;
}

bool ResultsDatabase::MergeLegacy(const std::string& path, IStorageReporter* reporter,
                                  const std::function<void(int64_t, int64_t)>& progress) {
  LegacyMdbReader reader;
  std::string error;
  if (!reader.Open(path, error)) {
    Refuse(reporter, path, error);
    return false;
  }
  // The rows go into a temporary table first, so that the merge is the same
  // single statement as for another results file.
  auto fail = [&] {
    ReportError(reporter);
    db_.Rollback();
    db_.Execute("DROP TABLE IF EXISTS temp.\"LegacyResults\"");
    return false;
  };
  if (!db_.Begin()) return fail();
  if (!db_.Execute("DROP TABLE IF EXISTS temp.\"LegacyResults\"")) return fail();
  std::vector<std::string> columns;
  SqliteStatement insert;
  bool dbFailed = false;
  int64_t total = 0, done = 0;
  auto prepare = [&] {
    std::string def, marks;
    for (const std::string& c : columns) {
      def += std::string(def.empty() ? "" : ",") + QuoteIdent(c);
      marks += std::string(marks.empty() ? "" : ",") + "?";
    }
    if (!db_.Execute("CREATE TEMP TABLE \"LegacyResults\" (" + def + ")")) return false;
    insert = db_.Prepare("INSERT INTO temp.\"LegacyResults\" VALUES (" + marks + ")");
    return insert.Valid();
  };
  bool read = reader.ReadTable(
      kResultsTable, columns,
      [&](const std::vector<DbValue>& row) {
        if (!insert.Valid() && !prepare()) {
          dbFailed = true;
          return false;
        }
        insert.Reset();
        int rc = insert.BindAll(row) ? insert.Step() : SQLITE_RANGE;
        if (rc != SQLITE_DONE) {
          db_.TakeError(rc);
          dbFailed = true;
          return false;
        }
        ++done;
        if (progress && done % 500 == 0) progress(done, total);
        return true;
      },
      error, &total);
  if (dbFailed) return fail();
  if (!read) {
    db_.Rollback();
    Refuse(reporter, path, error);
    return false;
  }
  if (progress) progress(done, total);
  if (!insert.Valid() && !prepare()) return fail();  // an empty table
  insert = SqliteStatement();
  if (!MergeFrom("temp", "LegacyResults", reporter)) {
    db_.Rollback();
    db_.Execute("DROP TABLE IF EXISTS temp.\"LegacyResults\"");
    return false;
  }
  if (!db_.Execute("DROP TABLE temp.\"LegacyResults\"") || !db_.Commit()) return fail();
  return true;
}

bool ResultsDatabase::MergeResultsImpl(const std::string& sourcePath, IStorageReporter* reporter,
                                       const std::function<void(int64_t, int64_t)>& progress) {
  if (!open_) return false;
  if (!Has(kSerial) || !Has(kDatePrint)) {
    Refuse(reporter, sourcePath, "в таблице результатов нет ключевых столбцов");
    return false;
  }
  std::error_code ec;
  if (sourcePath.empty() || !std::filesystem::is_regular_file(sourcePath, ec)) {
    Refuse(reporter, sourcePath, "файл не найден");
    return false;
  }
  // An absolute canonical path: never mistaken for a URI or a special name.
  const std::filesystem::path source = std::filesystem::canonical(sourcePath, ec);
  if (ec) {
    Refuse(reporter, sourcePath, "файл недоступен");
    return false;
  }
  const SourceKind kind = DetectKind(source);
  if (kind == SourceKind::kNone) {
    Refuse(reporter, sourcePath, "файл не является базой данных результатов");
    return false;
  }
  if (kind == SourceKind::kJet) return MergeLegacy(source.string(), reporter, progress);

  if (std::filesystem::equivalent(source, path_, ec)) {
    if (!db_.Begin()) {
      ReportError(reporter);
      return false;
    }
    if (!MergeFrom("main", kResultsTable, reporter)) {
      db_.Rollback();
      return false;
    }
    if (!db_.Commit()) {
      ReportError(reporter);
      db_.Rollback();
      return false;
    }
    return true;
  }
  if (!db_.Execute("ATTACH DATABASE ? AS \"src\"", {source.string()})) {
    ReportError(reporter);
    return false;
  }
  bool ok = false;
  {
    SqliteStatement st = db_.Prepare(
        "SELECT count(*) FROM \"src\".sqlite_master WHERE type='table' AND name='Results'");
    int rc = st.Valid() ? st.Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW) {
      ReportError(reporter);
    } else if (st.Int(0) == 0) {
      Refuse(reporter, sourcePath, "в файле нет таблицы Results");
    } else if (!db_.Begin()) {
      ReportError(reporter);
    } else if (!MergeFrom("src", kResultsTable, reporter)) {
      db_.Rollback();
    } else if (!db_.Commit()) {
      ReportError(reporter);
      db_.Rollback();
    } else {
      ok = true;
    }
  }
  db_.Execute("DETACH DATABASE \"src\"");
  return ok;
}

// ---------------------------------------------------------------------------

ResultsImportWorker::~ResultsImportWorker() {
  questions_.Cancel();
  Join();
}

int ResultsImportWorker::Ask(IUserInterface* window, const std::string& text, const char* caption,
                             unsigned style) {
  return window->Ask(Question{text, caption, style, questions_.Token()});
}

void ResultsImportWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

bool ResultsImportWorker::Start(const std::string& destPath, const std::string& sourcePath,
                                IUserInterface& window, IStorageReporter* reporter,
                                const std::string& defaultEngineer) {
  if (running_.exchange(true)) return false;
  Join();
  cancel_.store(false);
  questions_.Renew();
  thread_ = std::thread(&ResultsImportWorker::Run, this, destPath, sourcePath, &window, reporter,
                        defaultEngineer);
  return true;
}

void ResultsImportWorker::Run(std::string destPath, std::string sourcePath,
                              IUserInterface* window, IStorageReporter* reporter,
                              std::string defaultEngineer) {
  const uint64_t startMs = Clock().TickMs();
  window->OnStatus("Выполняется импорт данных...");
  window->OnControlText(kImportWindowTextId, "Выполняется импорт данных...");
  bool ok = false;
  try {
    ResultsDatabase db;
    if (!defaultEngineer.empty()) db.SetDefaultEngineer(defaultEngineer);
    if (db.Open(destPath, false, reporter)) {
      ok = db.MergeResults(sourcePath, reporter, [&](int64_t done, int64_t total) {
        window->OnProgress("Прочитано записей: " + std::to_string(done) + " из " +
                           std::to_string(total));
      });
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread; the import step ends with its message.
    Ask(window, e.what(), kCaptionError, mb::kExclamation);
  }
  lastResult_.store(ok);
  running_.store(false);
  window->OnStatus("Импорт импорт завершен...");
  const int64_t seconds = static_cast<int64_t>((Clock().TickMs() - startMs) / 1000);
  Ask(window, ImportDurationText(seconds), kCaptionInformation, mb::kInformation);
}

}  // namespace zr3
