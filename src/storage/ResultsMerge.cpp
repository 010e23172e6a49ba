#include "storage/ResultsMerge.h"
#include "storage/ResultsRecord.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "app/Clock.h"
#include "storage/LegacyMdbReader.h"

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
void Refuse(IUserInterface* reporter, const std::string& path, const std::string& why,
            const std::string& detail = {}) {
  if (!reporter) return;
  std::string text = "Невозможно импортировать данные из файла " + path + ": " + why + "!";
  reporter->OnLog((detail.empty() ? text : text + " (" + detail + ")") + "\r\n");
  reporter->Ask(Question{text, kCaptionInformation, mb::kExclamation, {}});
}

}  // namespace

bool ResultsMerge::MergeResults(const std::string& sourcePath, IUserInterface* reporter,
                                const std::function<void(int64_t, int64_t)>& progress) {
  return file_.Guard(reporter, [&] { return MergeResultsImpl(sourcePath, reporter, progress); });
}

bool ResultsMerge::MergeFrom(const std::string& schema, const std::string& table,
                             IUserInterface* reporter) {
  std::vector<std::string> dest;
  if (!file_.ListColumns(kResultsTable, dest)) {
    file_.ReportError(reporter);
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
    SqliteStatement st = file_.db_.Prepare("SELECT * FROM " + QuoteIdent(schema) + "." +
                                           QuoteIdent(table) + " WHERE 1 = 0");
    if (!st.Valid()) {
      file_.ReportError(reporter);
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
    SqliteStatement st = file_.db_.Prepare("SELECT " + row + cells + " FROM " + QuoteIdent(schema) +
                                           "." + QuoteIdent(table) + " AS SRC");
    if (!st.Valid()) {
      file_.ReportError(reporter);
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
        file_.db_.SetError(SQLITE_MISMATCH,
                           "Неверный шестнадцатеричный текст в строке " + st.Text(0));
        file_.ReportError(reporter);
        return false;
      }
    }
    if (rc != SQLITE_DONE) {
      file_.db_.TakeError(rc);
      file_.ReportError(reporter);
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
        file_.db_.Prepare("SELECT count(*) FROM " + QuoteIdent(schema) + "." + QuoteIdent(table));
    if (!count.Valid() || count.Step() != SQLITE_ROW) {
      file_.ReportError(reporter);
      return false;
    }
    read = count.Int(0);
  }
  if (!file_.db_.Execute(sql, values)) {
    file_.ReportError(reporter);
    return false;
  }
  mergeCounts_.read = read;
  mergeCounts_.added = file_.db_.Changes();
  mergeCounts_.present = read - mergeCounts_.added;
  return true;
}

bool ResultsMerge::MergeLegacy(const std::string& path, IUserInterface* reporter,
                               const std::function<void(int64_t, int64_t)>& progress) {
  LegacyMdbReader reader(legacyReader_);
  std::string error;
  if (!reader.Open(path, error)) {
    Refuse(reporter, path, error, reader.Diagnostic());
    return false;
  }
  std::vector<std::string> dest;
  if (!file_.ListColumns(kResultsTable, dest)) {
    file_.ReportError(reporter);
    return false;
  }
  dest.erase(std::remove(dest.begin(), dest.end(), std::string("Index")), dest.end());
  // One transaction: a refused or failed import appends nothing. Each row
  // goes in as it is read, unless a row that was here before the import has
  // the same serial and print date (NULL-safely). Rows of this import never
  // count as partners, so a file's own duplicates all come, as the merge of
  // another results file brings them.
  auto fail = [&] {
    file_.ReportError(reporter);
    file_.db_.Rollback();
    return false;
  };
  if (!file_.db_.Begin()) return fail();
  int64_t before = 0;
  {
    SqliteStatement st = file_.db_.Prepare("SELECT coalesce(max(rowid), 0) FROM main.\"Results\"");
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
    insert = file_.db_.Prepare(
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
          file_.db_.TakeError(rc);
          dbFailed = true;
          return false;
        }
        added += file_.db_.Changes();  // 0 when the row was here before
        ++done;
        if (progress && done % 500 == 0) progress(done, total);
        return true;
      },
      error, &total);
  insert = SqliteStatement();
  if (dbFailed) {
    if (serialAt < 0 || datePrintAt < 0) {
      file_.db_.Rollback();
      Refuse(reporter, path, "в таблице результатов нет ключевых столбцов");
      return false;
    }
    return fail();
  }
  if (!read) {
    file_.db_.Rollback();
    Refuse(reporter, path, error, reader.Diagnostic());
    return false;
  }
  if (progress) progress(done, total);
  if (!file_.db_.Commit()) return fail();
  mergeCounts_.read = done;
  mergeCounts_.added = added;
  mergeCounts_.present = done - added;
  return true;
}

bool ResultsMerge::MergeResultsImpl(const std::string& sourcePath, IUserInterface* reporter,
                                    const std::function<void(int64_t, int64_t)>& progress) {
  mergeCounts_ = MergeCounts{};
  if (!file_.open_) return false;
  if (!file_.Has(kSerial) || !file_.Has(kDatePrint)) {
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
  if (!ResultsFile::CheckWholeFile(file_.path_, reporter, false)) return false;
  const SourceKind kind = DetectKind(source);
  if (kind == SourceKind::kNone) {
    Refuse(reporter, sourcePath, "файл не является базой данных результатов");
    return false;
  }
  if (kind == SourceKind::kJet) return MergeLegacy(source.string(), reporter, progress);

  if (std::filesystem::equivalent(source, file_.path_, ec)) {
    if (!file_.db_.Begin()) {
      file_.ReportError(reporter);
      return false;
    }
    if (!MergeFrom("main", kResultsTable, reporter)) {
      file_.db_.Rollback();
      return false;
    }
    if (!file_.db_.Commit()) {
      file_.ReportError(reporter);
      file_.db_.Rollback();
      return false;
    }
    return true;
  }
  if (!file_.db_.Execute("ATTACH DATABASE ? AS \"src\"", {source.string()})) {
    file_.ReportError(reporter);
    return false;
  }
  bool ok = false;
  {
    SqliteStatement st = file_.db_.Prepare(
        "SELECT count(*) FROM \"src\".sqlite_master WHERE type='table' AND name='Results'");
    int rc = st.Valid() ? st.Step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW) {
      file_.ReportError(reporter);
    } else if (st.Int(0) == 0) {
      Refuse(reporter, sourcePath, "в файле нет таблицы Results");
    } else if (!file_.db_.Begin()) {
      file_.ReportError(reporter);
    } else if (!MergeFrom("src", kResultsTable, reporter)) {
      file_.db_.Rollback();
    } else if (!file_.db_.Commit()) {
      file_.ReportError(reporter);
      file_.db_.Rollback();
    } else {
      ok = true;
    }
  }
  file_.db_.Execute("DETACH DATABASE \"src\"");
  return ok;
}

}  // namespace zr3
