#include "storage/ResultsFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/CHeatMeterVestoraApp.h"
#include "app/Cp1251.h"
#include "app/FileHelpers.h"
#include "app/StringFormat.h"
#include "storage/ProductionQueue.h"
#include "storage/RecordHistory.h"
#include "storage/ResultsStickers.h"

namespace zr3 {

using namespace results;

namespace {

std::string Column(Col c) { return QuoteIdent(kColumnNames[c]); }

// Texts go into columns no wider than the column allows.
std::string Cut(std::string_view s, size_t chars) { return cp1251::TruncateChars(s, chars); }

}  // namespace

std::filesystem::path ResultsFile::ResultsFolder(int useWorkFolderDb,
                                                 const std::string& workFolderPathDb,
                                                 const std::filesystem::path& programDir) {
  if (useWorkFolderDb != 0) return programDir;
  return std::filesystem::path(workFolderPathDb);
}

std::filesystem::path ResultsFile::ResultsPath(const std::filesystem::path& folder) {
  return folder / (TheApp().IsTraining() ? results::kTrainingFileName : results::kFileName);
}

std::string ResultsFile::ErrorReportText(const DbError& e) {
  char code[64];
  std::snprintf(code, sizeof code, "Code = %08lx\r\n",
                static_cast<unsigned long>(static_cast<uint32_t>(e.code)));
  std::string text = "Error:";
  text += code;
  text += "Code measning = " + e.meaning + "\r\n";
  text += "Source = SQLite\r\n";
  text += "Source = SQLite\r\n";
  text += "Description = " + e.description + "\r\n";
  return text;
}

void ResultsFile::ReportError(IUserInterface* reporter) {
  const DbError& e = db_.LastError();
  lastError_ = e.code & 0xFFFF;
  if (!reporter) return;
  std::string text = ErrorReportText(e);
  reporter->OnLog(text + "\r\n");
  reporter->Ask(Question{text, kCaptionInformation, mb::kExclamation, {}});
}

// The template's tables with the search indexes: a run may store into the
// file before any open has upgraded it.
bool ResultsFile::CreateFromTemplate(const std::filesystem::path& path, std::string& error) {
  std::filesystem::path tmp = path;
  tmp += ".new";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  {
    // Create the file first ourselves, so that a folder we may not write
    // into is reported with the system's own text.
    const int fd = ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = SystemErrorText(errno);
      return false;
    }
    ::close(fd);
  }
  {
    SqliteDb db;
    // A record is about 2.7 KB: one to a 4 KB page would leave a third of
    // the file empty; 16 KB pages hold five.
    bool ok = db.Open(tmp.string(), true) && db.Execute("PRAGMA page_size=16384") && db.Begin() &&
              db.ExecuteScript(TemplateSql()) && db.ExecuteScript(IndexSql()) &&
              db.ExecuteScript(IndexStatisticsSql()) && db.Commit();
    if (!ok) {
      error = db.LastError().description;
      db.Close();
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    error = SystemErrorText(ec.value());
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool ResultsFile::OpenAtStartup(const std::filesystem::path& folder, IUserInterface* reporter) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    if (reporter)
      reporter->Ask(
          Question{gFormat("Невозможно открыть базу данных!\r\nУказанный каталог %s не найден!",
                           folder.string().c_str()),
                   kCaptionInformation,
                   mb::kInformation,
                   {}});
    return false;
  }
  std::filesystem::path path = ResultsPath(folder);
  if (!std::filesystem::exists(path, ec)) {
    std::string error;
    if (!CreateFromTemplate(path, error) && reporter)
      reporter->Ask(Question{error, kCaptionInformation, mb::kInformation, {}});
  } else {
    // A damaged file is said so once, in plain words, and left as it is:
    // the upgrade would write into it.
    const std::string damage = DamageText(path.string());
    if (!damage.empty()) {
      if (reporter) {
        reporter->OnLog(damage + "\r\n");
        reporter->Ask(Question{damage, kCaptionInformation, mb::kExclamation, {}});
      }
      return false;
    }
  }
  return Open(path.string(), true, reporter);
}

bool ResultsFile::Open(const std::string& path, bool fixUpAllowed, IUserInterface* reporter) {
  Close();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (reporter)
      reporter->Ask(
          Question{gFormat("Невозможно открыть базу данных!\r\nФайл %s не найден!", path.c_str()),
                   kCaptionInformation,
                   mb::kInformation,
                   {}});
    return false;
  }
  path_ = path;
  if (!db_.Open(path, false, busyTimeoutMs_) || !FindPositions()) {
    ReportError(reporter);
    db_.Rollback();
    db_.Close();
    return false;
  }
  if (!Upgrade(fixUpAllowed, reporter)) {
    // A damaged file has been reported as such.
    if (!KnownDamaged(path)) ReportError(reporter);
    db_.Rollback();
    db_.Close();
    return false;
  }
  path_ = path;
  open_ = true;
  return true;
}

void ResultsFile::Close() {
  db_.Close();
  open_ = false;
}

bool ResultsFile::FindPositions() {
  auto match = [](SqliteStatement& st, auto& names, auto& positions) {
    int n = st.ColumnCount();
    std::vector<bool> used(static_cast<size_t>(n), false);
    for (size_t k = 0; k < names.size(); ++k) {
      positions[k] = kAbsent;
      for (int i = 0; i < n; ++i) {
        if (!used[static_cast<size_t>(i)] && st.ColumnName(i) == names[k]) {
          positions[k] = static_cast<uint16_t>(i);
          used[static_cast<size_t>(i)] = true;
          break;
        }
      }
    }
    return n;
  };
  SqliteStatement v = db_.Prepare("SELECT * FROM \"PoveritelList\" WHERE 1 = 0 LIMIT 1");
  if (!v.Valid()) return false;
  match(v, kVerifierColumnNames, verifierPositions_);
  positions_.fill(kAbsent);
  SqliteStatement r = db_.Prepare("SELECT * FROM \"Results\" WHERE 1=0");
  if (!r.Valid()) return false;
  fieldCount_ = match(r, kColumnNames, positions_);
  return true;
}

bool ResultsFile::AddColumn(const UpgradeColumn& c, IUserInterface* reporter) {
  std::string sql = "ALTER TABLE \"Results\" ADD COLUMN " + Column(c.col) + " " + c.type;
  if (c.defaultValue) sql += std::string(" DEFAULT ") + c.defaultValue;
  if (!db_.Execute(sql)) {
    ReportError(reporter);
    return false;
  }
  if (c.defaultValue &&
      !db_.Execute("UPDATE \"Results\" SET " + Column(c.col) + "=" + c.defaultValue)) {
    ReportError(reporter);
    return false;
  }
  return true;
}

bool ResultsFile::Upgrade(bool fixUpAllowed, IUserInterface* reporter) {
  if (!CreateHistoryTable(db_)) ReportError(reporter);
  ProductionQueue::EnsureTable(db_);  // a read-only file goes without: nothing can be queued there
  bool missing = false;
  for (const UpgradeColumn& c : kUpgradeColumns) missing |= !Has(c.col);
  // The indexes of this version present, and none of those they replace.
  SqliteStatement idx = db_.Prepare(
      "SELECT count(*) = ? AND NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type='index' AND "
      "name IN (?,?)) FROM sqlite_master WHERE type='index' AND name IN (?,?)");
  bool indexesMissing = true;
  if (idx.Valid() &&
      idx.BindAll({static_cast<int64_t>(kIndexNames.size()), std::string(kSupersededIndexNames[0]),
                   std::string(kSupersededIndexNames[1]), std::string(kIndexNames[0]),
                   std::string(kIndexNames[1])}) &&
      idx.Step() == SQLITE_ROW)
    indexesMissing = idx.Int(0) == 0;
  idx = SqliteStatement();
  // A file that takes no write (read-only) still opens; it just has no
  // sticker numbers.
  results::EnsureStickerTable(db_);
  if (!missing && !indexesMissing) return true;
  // The upgrade writes into every row: never into a damaged file.
  if (!CheckWholeFile(path_, reporter)) return false;

  // The whole upgrade is one transaction: an interrupted upgrade leaves the
  // file as it was and the next open does it again.
  if (!db_.Begin()) return false;
  int makerAdds = 0;
  for (const UpgradeColumn& c : kUpgradeColumns) {
    if (Has(c.col)) continue;
    bool added = AddColumn(c, reporter);
    if (added) positions_[c.col] = static_cast<uint16_t>(fieldCount_++);
    if (c.col == kDatePrint) {
      if (!db_.Execute("UPDATE \"Results\" SET \"DatePrint\"=\"Date\"")) return false;
    }
    if (added && (c.col == kManufacturer || c.col == kStateregister || c.col == kEngineer ||
                  c.col == kProduced))
      ++makerAdds;
    if (!db_.InTransaction()) return false;
  }
  if (Has(kIndex) && Has(kSerial) && Has(kDatePrint) && Has(kMode) && Has(kPoveritel) &&
      Has(kVersionInfo) &&
      (!db_.ExecuteScript(IndexSql()) || !db_.ExecuteScript(IndexStatisticsSql())))
    ReportError(reporter);
  if (makerAdds == 4 && fixUpAllowed) RunFixUp(reporter);
  if (!db_.InTransaction() || !CarryIntegrityMark() || !CommitCarryingMark()) return false;
  return true;
}

void ResultsFile::RunFixUp(IUserInterface* reporter) {
  struct Step {
    const char* sql;
    std::vector<DbValue> values;
  };
  const std::vector<Step> steps{
      {"CREATE TABLE \"TempResults\" (\"Serial\" INTEGER, \"Produced\" TEXT)", {}},
      {"DELETE FROM \"TempResults\"", {}},
      {"INSERT INTO \"TempResults\" SELECT \"Results\".\"Serial\" AS \"Serial\", "
       "Min(\"Results\".\"DatePrint\") AS \"Produced\" FROM \"Results\" "
       "GROUP BY \"Results\".\"Serial\"",
       {}},
      {"UPDATE \"Results\" SET \"Produced\" = \"TempResults\".\"Produced\" FROM \"TempResults\" "
       "WHERE \"Results\".\"Serial\"=\"TempResults\".\"Serial\"",
       {}},
      {"DROP TABLE \"TempResults\"", {}},
      {"UPDATE \"Results\" SET \"Manufacturer\"=?,\"Stateregister\"=? "
       "WHERE \"Results\".\"Produced\" < ?",
       {std::string("VUD"), std::string("40312-11"), std::string("2017-08-01 00:00:00")}},
      {"UPDATE \"Results\" SET \"Manufacturer\"=?,\"Stateregister\"=? "
       "WHERE \"Results\".\"Produced\" >= ?",
       {std::string("KELVORAN"), std::string("61127-17"), std::string("2017-08-01 00:00:00")}},
      {"UPDATE \"Results\" SET \"Engineer\"=? WHERE \"Engineer\"='' OR \"Engineer\" IS NULL",
       {Cut(defaultEngineer_, 32)}},
  };
  for (const Step& s : steps) {
    if (!db_.Execute(s.sql, s.values)) {
      ReportError(reporter);
      db_.Execute("DROP TABLE IF EXISTS \"TempResults\"");
      return;
    }
  }
}

bool ResultsFile::RefuseDamaged(IUserInterface* reporter) {
  if (!KnownDamaged(path_)) return false;
  const std::string text = DamageText(path_);
  if (reporter && !text.empty()) {
    reporter->OnLog(text + "\r\n");
    reporter->Ask(Question{text, kCaptionInformation, mb::kExclamation, {}});
  }
  return true;
}

bool ResultsFile::CheckFileAvailable(const std::string& path, IUserInterface* reporter) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return true;
  if (reporter)
    reporter->Ask(
        Question{gFormat("Файл базы данных %s не найден или отсутствует соединение!", path.c_str()),
                 kCaptionInformation,
                 mb::kInformation,
                 {}});
  return false;
}

bool ResultsFile::ExecuteStatement(const std::string& sql) {
  if (!open_) return false;
  if (!db_.Execute(sql)) {
    lastError_ = db_.LastError().code & 0xFFFF;
    return false;
  }
  return true;
}

bool ResultsFile::ListColumns(const std::string& table, std::vector<std::string>& names) {
  if (!open_) return false;
  SqliteStatement st = db_.Prepare("SELECT * FROM " + QuoteIdent(table) + " WHERE 1 = 0");
  if (!st.Valid()) {
    lastError_ = db_.LastError().code & 0xFFFF;
    return false;
  }
  for (int i = 0; i < st.ColumnCount(); ++i) names.push_back(st.ColumnName(i));
  return true;
}

bool ResultsFile::Guard(IUserInterface* reporter, const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    db_.Rollback();
    db_.SetError(SQLITE_NOMEM, std::string("Exception: ") + e.what());
    ReportError(reporter);
  } catch (...) {
    db_.Rollback();
  }
  return false;
}

}  // namespace zr3
