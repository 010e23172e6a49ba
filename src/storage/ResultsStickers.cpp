#include "storage/ResultsStickers.h"

#include <sqlite3.h>

#include "app/Identity.h"

#include "app/StringFormat.h"
#include "storage/ResultsDatabase.h"

namespace zr3 {

namespace results {

bool EnsureStickerTable(SqliteDb& db) {
  SqliteStatement st = db.Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  if (!st.Valid() || !st.Bind(1, std::string(kStickerTable))) return false;
  const int rc = st.Step();
  if (rc == SQLITE_ROW) return true;
  st = SqliteStatement();
  return db.Execute(
      "CREATE TABLE IF NOT EXISTS \"StickerNumbers\" (\"ResultIndex\" INTEGER PRIMARY KEY, "
      "\"Sticker\" TEXT(11) NOT NULL UNIQUE)");
}

bool IsStickerNumber(std::string_view text) {
  if (text.size() != kStickerDigits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace results

bool ResultsDatabase::ReadStickerNumbers(const std::vector<int32_t>& indexes,
                                         std::map<int32_t, std::string>& out,
                                         IStorageReporter* reporter) {
  out.clear();
  if (!open_) return false;
  SqliteStatement st =
      db_.Prepare("SELECT \"Sticker\" FROM \"StickerNumbers\" WHERE \"ResultIndex\"=?");
  if (!st.Valid()) {
    ReportError(reporter);
    return false;
  }
  for (const int32_t index : indexes) {
    if (!st.Reset() || !st.Bind(1, int64_t{index})) {
      ReportError(reporter);
      return false;
    }
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
      out[index] = st.Text(0);
    } else if (rc != SQLITE_DONE) {
      db_.TakeError(rc);
      ReportError(reporter);
      return false;
    }
  }
  return true;
}

std::optional<ResultsDatabase::StickerOwner> ResultsDatabase::FindStickerOwner(
    const std::string& number) {
  if (!open_) return std::nullopt;
  SqliteStatement st = db_.Prepare(
      "SELECT s.\"ResultIndex\", r.\"VersionInfo\" FROM \"StickerNumbers\" AS s "
      "LEFT JOIN \"Results\" AS r ON r.\"Index\"=s.\"ResultIndex\" WHERE s.\"Sticker\"=?");
  if (!st.Valid() || !st.Bind(1, number) || st.Step() != SQLITE_ROW) return std::nullopt;
  StickerOwner owner;
  owner.index = static_cast<int32_t>(st.Int(0));
  VersionBlock version;
  if (!st.IsNull(1) && FromHexText(st.TextView(1), version.data(), version.size()))
    owner.serial = version.SerialNumber();
  return owner;
}

bool ResultsDatabase::SetStickerNumber(int32_t index, const std::string& number,
                                       IStorageReporter* reporter, std::string* refusal) {
  auto refuse = [&](const std::string& text) {
    if (refusal) *refusal = text;
    return false;
  };
  if (!open_) return refuse("файл результатов не открыт");
  if (number.empty()) {
    if (!db_.Execute("DELETE FROM \"StickerNumbers\" WHERE \"ResultIndex\"=?", {int64_t{index}})) {
      ReportError(reporter);
      return refuse(db_.LastError().description);
    }
    return true;
  }
  if (!results::IsStickerNumber(number))
    return refuse(gFormat(kStickerNotElevenDigitsMessage, number.c_str()));
  if (const auto owner = FindStickerOwner(number); owner && owner->index != index)
    return refuse(StickerTakenText(number, *owner));
  if (!db_.Execute("INSERT INTO \"StickerNumbers\" (\"ResultIndex\", \"Sticker\") VALUES (?, ?) "
                   "ON CONFLICT(\"ResultIndex\") DO UPDATE SET \"Sticker\"=excluded.\"Sticker\"",
                   {int64_t{index}, number})) {
    ReportError(reporter);
    return refuse(db_.LastError().description);
  }
  return true;
}

std::string ResultsDatabase::StickerTakenText(const std::string& number, const StickerOwner& owner) {
  return gFormat(kStickerTakenMessage, number.c_str(), FormatSerialNumber(owner.serial).c_str(),
                 static_cast<int>(owner.index));
}

}  // namespace zr3
