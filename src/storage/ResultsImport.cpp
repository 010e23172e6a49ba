// The merge of another results file and the import worker.
#include "storage/ResultsImport.h"

#include <sqlite3.h>

#include <algorithm>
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

// `detail` (optional) goes into the log line only: what the Jet reader
// program last said on its standard error.
void Refuse(IStorageReporter* reporter, const std::string& path, const std::string& why,
            const std::string& detail = {}) {
  if (!reporter) return;
  std::string text = "Невозможно импортировать данные из файла " + path + ": " + why + "!";
  reporter->Log(detail.empty() ? text : text + " (" + detail + ")");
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

std::string ImportCountsText(int64_t read, int64_t added, int64_t present) {
  return "Прочитано записей: " + std::to_string(read) + ", добавлено: " + std::to_string(added) +
         ", уже были в файле: " + std::to_string(present);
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
  // A source row whose hex cells do not decode would stop every later read
  // of this file at that row, so such a source is refused as a whole.
  std::string cells;
  for (const char* c : {"VersionInfo", "A1", "A2", "C1", "C2", "Kalibr"})
    if (src.count(c)) cells += ",SRC." + QuoteIdent(c);
  if (!cells.empty()) {
    const std::string row = src.count("Index") ? "SRC.\"Index\"" : "SRC.rowid";
    SqliteStatement st = db_.Prepare("SELECT " + row + cells + " FROM " + QuoteIdent(schema) + "." +
                                     QuoteIdent(table) + " AS SRC");
    if (!st.Valid()) {
      ReportError(reporter);
      return false;
    }
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      // Decoded as a read of the file decodes them (the version first: it
      // says which calibration block the row has).
      ResultsRecord probe;
      bool ok = true;
      for (int i = 1; i < st.ColumnCount() && ok; ++i) {
        const std::string name = st.ColumnName(i);
        const std::string text = st.Text(i);
        if (name == "VersionInfo")
          ok = probe.SetVersionFromHex(text);
        else if (name == "A1" || name == "A2")
          ok = probe.SetArchiveFromHex(name[1] - '1', text);
        else if (name == "C1" || name == "C2")
          ok = probe.SetCurrentFromHex(name[1] - '1', text);
        else
          ok = probe.SetCalibrationFromHex(text);
      }
      if (!ok) {
        db_.SetError(SQLITE_MISMATCH, "Неверный шестнадцатеричный текст в строке " + st.Text(0));
        ReportError(reporter);
        return false;
      }
    }
    if (rc != SQLITE_DONE) {
      db_.TakeError(rc);
      ReportError(reporter);
      return false;
    }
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
  // Keys match NULL-safely (IS): a row whose serial or print date is NULL
  // finds its own copy too, so importing a file again adds nothing. Without a
  // partner the joined destination row is all NULL, its rowid included.
  std::string join;
  for (const char* k : {"Serial", "DatePrint"}) {
    if (!join.empty()) join += " AND ";
    join += "(" + expr(k) + " IS DEST." + QuoteIdent(k) + ")";
  }
  const std::string sql = "INSERT INTO main.\"Results\" (" + cols + ") SELECT " + select +
                          " FROM " + QuoteIdent(schema) + "." + QuoteIdent(table) +
                          " AS SRC LEFT JOIN main.\"Results\" AS DEST ON (" + join +
                          ") WHERE (DEST.rowid IS NULL) ORDER BY SRC.rowid";
  int64_t read = 0;
  {
    SqliteStatement count =
        db_.Prepare("SELECT count(*) FROM " + QuoteIdent(schema) + "." + QuoteIdent(table));
    if (!count.Valid() || count.Step() != SQLITE_ROW) {
      ReportError(reporter);
      return false;
    }
    read = count.Int(0);
  }
  if (!db_.Execute(sql, values)) {
    ReportError(reporter);
    return false;
  }
  mergeCounts_.read = read;
  mergeCounts_.added = db_.Changes();
  mergeCounts_.present = read - mergeCounts_.added;
  return true;
}

bool ResultsDatabase::MergeLegacy(const std::string& path, IStorageReporter* reporter,
                                  const std::function<void(int64_t, int64_t)>& progress) {
  LegacyMdbReader reader(legacyReader_);
  std::string error;
  if (!reader.Open(path, error)) {
    Refuse(reporter, path, error, reader.Diagnostic());
    return false;
  }
  std::vector<std::string> dest;
  if (!ListColumns(kResultsTable, dest)) {
    ReportError(reporter);
    return false;
  }
  dest.erase(std::remove(dest.begin(), dest.end(), std::string("Index")), dest.end());
  // One transaction: a refused or failed import appends nothing. Each row
  // goes in as it is read, unless a row that was here before the import has
  // the same serial and print date (NULL-safely). Rows of this import never
  // count as partners, so a file's own duplicates all come, as the merge of
  // another results file brings them.
  auto fail = [&] {
    ReportError(reporter);
    db_.Rollback();
    return false;
  };
  if (!db_.Begin()) return fail();
  int64_t before = 0;
  {
    SqliteStatement st = db_.Prepare("SELECT coalesce(max(rowid), 0) FROM main.\"Results\"");
    if (!st.Valid() || st.Step() != SQLITE_ROW) return fail();
    before = st.Int(0);
  }
  // Per destination column: the source column it takes, or -1 with the value
  // the schema upgrade gives rows without it; the print date falls back to
  // the run date.
  std::vector<int> from;
  std::vector<bool> shared;
  std::vector<DbValue> defaults;
  int serialAt = -1, datePrintAt = -1;
  SqliteStatement insert;
  bool dbFailed = false;
  int64_t total = 0, done = 0, added = 0;
  std::vector<DbValue> values;
  auto prepare = [&](const std::vector<std::string>& columns) {
    auto find = [&](const std::string& name) {
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
      return -1;
    };
    std::string cols, marks;
    for (size_t d = 0; d < dest.size(); ++d) {
      int i = find(dest[d]);
      if (i < 0 && dest[d] == "DatePrint") i = find("Date");
      from.push_back(i);
      defaults.push_back(i < 0 ? MissingColumnValue(dest[d]) : DbValue{DbNull{}});
      if (dest[d] == "Serial") serialAt = static_cast<int>(d);
      if (dest[d] == "DatePrint") datePrintAt = static_cast<int>(d);
      cols += std::string(cols.empty() ? "" : ",") + QuoteIdent(dest[d]);
      marks += std::string(marks.empty() ? "" : ",") + "?";
    }
    if (serialAt < 0 || datePrintAt < 0) return false;
    // A source column that feeds two (the run date standing in for a missing
    // print date) is copied, any other moved.
    for (size_t d = 0; d < from.size(); ++d)
      shared.push_back(from[d] >= 0 && std::count(from.begin(), from.end(), from[d]) > 1);
    const std::string n = std::to_string(dest.size());
    insert = db_.Prepare(
        "INSERT INTO main.\"Results\" (" + cols + ") SELECT " + marks +
        " WHERE NOT EXISTS (SELECT 1 FROM main.\"Results\" AS DEST WHERE DEST.\"Serial\" IS ?" +
        std::to_string(serialAt + 1) + " AND DEST.\"DatePrint\" IS ?" +
        std::to_string(datePrintAt + 1) + " AND DEST.rowid <= ?" + std::to_string(dest.size() + 1) +
        ")");
    values.assign(dest.size() + 1, DbNull{});
    values.back() = before;
    return insert.Valid();
  };
  std::vector<std::string> columns;
  const bool read = reader.ReadTable(
      kResultsTable, columns,
      [&](std::vector<DbValue>& row) {
        if (!insert.Valid() && !prepare(columns)) {
          dbFailed = true;
          return false;
        }
        for (size_t d = 0; d < from.size(); ++d) {
          if (from[d] < 0)
            values[d] = defaults[d];
          else if (shared[d])
            values[d] = row[static_cast<size_t>(from[d])];
          else
            values[d] = std::move(row[static_cast<size_t>(from[d])]);
        }
        // The values stay put until the step is done: no second copy of the
        // row's kilobytes of hex text.
        const int rc = insert.BindAllInPlace(values) ? insert.Step() : SQLITE_RANGE;
        insert.Reset();
        if (rc != SQLITE_DONE) {
          db_.TakeError(rc);
          dbFailed = true;
          return false;
        }
        added += db_.Changes();  // 0 when the row was here before
        ++done;
        if (progress && done % 500 == 0) progress(done, total);
        return true;
      },
      error, &total);
  insert = SqliteStatement();
  if (dbFailed) {
    if (serialAt < 0 || datePrintAt < 0) {
      db_.Rollback();
      Refuse(reporter, path, "в таблице результатов нет ключевых столбцов");
      return false;
    }
    return fail();
  }
  if (!read) {
    db_.Rollback();
    Refuse(reporter, path, error, reader.Diagnostic());
    return false;
  }
  if (progress) progress(done, total);
  if (!db_.Commit()) return fail();
  mergeCounts_.read = done;
  mergeCounts_.added = added;
  mergeCounts_.present = done - added;
  return true;
}

bool ResultsDatabase::MergeResultsImpl(const std::string& sourcePath, IStorageReporter* reporter,
                                       const std::function<void(int64_t, int64_t)>& progress) {
  mergeCounts_ = MergeCounts{};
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
  // The merge writes many rows: never into a damaged file. A refused source
  // leaves this file untouched, the check's mark included.
  if (!CheckWholeFile(path_, reporter, false)) return false;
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
  questions_ = CancellationSource();  // this import's questions; the last one's stay withdrawn
  read_.store(0);
  added_.store(0);
  present_.store(0);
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
    db.SetLegacyReaderProgram(legacyReader_);
    if (ResultsDatabase::IsTrainingFile(sourcePath) && !ResultsDatabase::IsTrainingFile(destPath)) {
      // Training records never join the real archive.
      Ask(window, "Файл " + sourcePath + " — файл учебного режима: его записи в файл результатов не добавляются.",
          kCaptionInformation, mb::kExclamation);
    } else if (db.Open(destPath, false, reporter)) {
      ok = db.MergeResults(sourcePath, reporter, [&](int64_t done, int64_t total) {
        window->OnProgress("Прочитано записей: " + std::to_string(done) + " из " +
                           std::to_string(total));
      });
      if (ok) {
        const ResultsDatabase::MergeCounts& c = db.LastMergeCounts();
        read_.store(c.read);
        added_.store(c.added);
        present_.store(c.present);
        window->OnLog(ImportCountsText(c.read, c.added, c.present) + "\r\n");
      }
    }
  } catch (const std::exception& e) {
    // Nothing may leave the thread; the import step ends with its message.
    Ask(window, e.what(), kCaptionError, mb::kExclamation);
  }
  lastResult_.store(ok);
  running_.store(false);
  window->OnStatus("Импорт завершен...");
  const int64_t seconds = static_cast<int64_t>((Clock().TickMs() - startMs) / 1000);
  Ask(window, ImportDurationText(seconds), kCaptionInformation, mb::kInformation);
}

}  // namespace zr3
