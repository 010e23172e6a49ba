#include "storage/ResultsStickers.h"

#include <sqlite3.h>

#include "app/Identity.h"

#include "app/StringFormat.h"
#include "storage/ResultsStore.h"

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

bool ResultsStore::ReadStickerNumbers(const std::vector<int32_t>& indexes,
                                      std::map<int32_t, std::string>& out,
                                      IUserInterface* reporter) {
  out.clear();
  if (!file_.open_) return false;
  SqliteStatement st =
      file_.db_.Prepare("SELECT \"Sticker\" FROM \"StickerNumbers\" WHERE \"ResultIndex\"=?");
  if (!st.Valid()) {
    file_.ReportError(reporter);
    return false;
  }
  for (const int32_t index : indexes) {
    if (!st.Reset() || !st.Bind(1, int64_t{index})) {
      file_.ReportError(reporter);
      return false;
    }
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
      out[index] = st.Text(0);
    } else if (rc != SQLITE_DONE) {
      file_.db_.TakeError(rc);
      file_.ReportError(reporter);
      return false;
    }
  }
  return true;
}

std::optional<ResultsStore::StickerOwner> ResultsStore::FindStickerOwner(
    const std::string& number) {
  if (!file_.open_) return std::nullopt;
  SqliteStatement st = file_.db_.Prepare(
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

bool ResultsStore::SetStickerNumber(int32_t index, const std::string& number,
                                    IUserInterface* reporter, std::string* refusal) {
  auto refuse = [&](const std::string& text) {
    if (refusal) *refusal = text;
    return false;
  };
  if (!file_.open_) return refuse("файл результатов не открыт");
  if (!number.empty()) {
    if (!results::IsStickerNumber(number))
      return refuse(gFormat(kStickerNotElevenDigitsMessage, number.c_str()));
    if (const auto owner = FindStickerOwner(number); owner && owner->index != index)
      return refuse(StickerTakenText(number, *owner));
  }
  // The number and its history row are one transaction.
  std::map<int32_t, std::string> before;
  if (!ReadStickerNumbers({index}, before, reporter))
    return refuse(file_.db_.LastError().description);
  const std::string old = before.count(index) ? before[index] : std::string();
  if (old == number) return true;
  auto failed = [&] {
    const std::string why = file_.db_.LastError().description;
    file_.ReportError(reporter);
    file_.db_.Rollback();
    return refuse(why);
  };
  if (!file_.db_.Begin()) return failed();
  const bool written =
      number.empty()
          ? file_.db_.Execute("DELETE FROM \"StickerNumbers\" WHERE \"ResultIndex\"=?",
                              {int64_t{index}})
          : file_.db_.Execute(
                "INSERT INTO \"StickerNumbers\" (\"ResultIndex\", \"Sticker\") VALUES (?, ?) "
                "ON CONFLICT(\"ResultIndex\") DO UPDATE SET \"Sticker\"=excluded.\"Sticker\"",
                {int64_t{index}, number});
  if (!written) return failed();
  if (!AppendHistory(index, {{"Sticker", old, number}}, reporter)) {
    file_.db_.Rollback();  // reported
    return refuse(file_.db_.LastError().description);
  }
  if (!file_.CarryIntegrityMark() || !file_.CommitCarryingMark()) return failed();
  return true;
}

std::string ResultsStore::StickerTakenText(const std::string& number, const StickerOwner& owner) {
  return gFormat(kStickerTakenMessage, number.c_str(), FormatSerialNumber(owner.serial).c_str(),
                 static_cast<int>(owner.index));
}

}  // namespace zr3
