#include "storage/ResultsStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/Clock.h"
#include "app/Cp1251.h"
#include "app/StringFormat.h"

namespace zr3 {

using namespace results;

namespace {

std::string Column(Col c) { return QuoteIdent(kColumnNames[c]); }

// Texts go into columns no wider than the column allows.
std::string Cut(std::string_view s, size_t chars) { return cp1251::TruncateChars(s, chars); }

bool ReadDate(const SqliteStatement& st, int i, SystemTime& out) {
  if (st.IsNull(i)) return false;
  if (st.IsNumeric(i)) {
    out = FromOleDate(st.Real(i));
    return true;
  }
  return ParseDateText(st.TextView(i), out);
}

// One store at a time into a results file from this process: the stations
// of a workstation finish their runs together, and each store's short waits
// for a lock (kRunBusyTimeoutMs) are meant for another program, not for the
// station beside it.
std::mutex& StoreMutex(const std::string& path) {
  static std::mutex guard;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> perFile;
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  std::lock_guard<std::mutex> lock(guard);
  std::unique_ptr<std::mutex>& m = perFile[key];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

// The attempts of the store: a file busy with another program's write is
// what the attempts are for, so its error report is logged but not shown (a
// store that fails for good says so in its own message); everything else
// passes on as it is.
class RetriedAttemptReporter final : public ForwardingUserInterface {
 public:
  using ForwardingUserInterface::ForwardingUserInterface;
  int Ask(const Question& question) override {
    if (IsBusyReport(question.text)) return mb::kIdOk;
    return ForwardingUserInterface::Ask(question);
  }

 private:
  static bool IsBusyReport(const std::string& text) {
    unsigned long code = 0;
    if (std::sscanf(text.c_str(), "Error:Code = %lx", &code) != 1) return false;
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
  }
};

}  // namespace

bool ResultsStore::ReadVerifierNames(std::vector<std::string>& names, int mode) {
  names.clear();
  if (!file_.open_) return false;
  SqliteStatement st =
      file_.db_.Prepare("SELECT * FROM \"PoveritelList\" WHERE \"Mode\"=? ORDER BY \"Index\"");
  if (!st.Valid() || !st.Bind(1, int64_t{mode})) {
    file_.NoteError();
    return false;
  }
  const uint16_t pos = file_.verifierPositions_[kVFamilyName];
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    if (pos == ResultsFile::kAbsent || st.IsNull(pos)) continue;
    std::string name = st.Text(pos);
    if (!name.empty()) names.push_back(name);
  }
  if (rc != SQLITE_DONE) {
    file_.db_.TakeError(rc);
    file_.NoteError();
    return false;
  }
  return true;
}

bool ResultsStore::WriteVerifierNames(const std::vector<std::string>& names, int mode) {
  if (!file_.open_) return false;
  auto fail = [&] {
    file_.NoteError();
    file_.db_.Rollback();
    return false;
  };
  if (ResultsFile::KnownDamaged(file_.path_)) return false;
  if (!file_.db_.Begin()) return fail();
  if (!file_.db_.Execute("DELETE FROM \"PoveritelList\" WHERE \"Mode\"=?", {int64_t{mode}}))
    return fail();
  const bool hasName = file_.verifierPositions_[kVFamilyName] != ResultsFile::kAbsent;
  const bool hasMode = file_.verifierPositions_[kVMode] != ResultsFile::kAbsent;
  for (const std::string& name : names) {
    std::string cols, marks;
    std::vector<DbValue> v;
    if (hasMode) {
      cols = "\"Mode\"";
      marks = "?";
      v.push_back(int64_t{mode});
    }
    if (hasName) {
      cols += std::string(cols.empty() ? "" : ",") + "\"FamilyName\"";
      marks += std::string(marks.empty() ? "" : ",") + "?";
      v.push_back(Cut(name, 50));
    }
    std::string sql = cols.empty()
                          ? "INSERT INTO \"PoveritelList\" DEFAULT VALUES"
                          : "INSERT INTO \"PoveritelList\" (" + cols + ") VALUES (" + marks + ")";
    if (!file_.db_.Execute(sql, v)) return fail();
  }
  if (!file_.CarryIntegrityMark() || !file_.CommitCarryingMark()) return fail();
  return true;
}

bool ResultsStore::RowToRecord(const SqliteStatement& st, ResultsRecord& r, const char** badColumn,
                               bool calibration) const {
  r = ResultsRecord{};
  auto bad = [&](Col c) {
    *badColumn = kColumnNames[c];
    return false;
  };
  auto pos = [&](Col c) { return static_cast<int>(file_.positions_[c]); };
  // Views into the statement's row: the blocks are decoded straight from it.
  auto text = [&](Col c) { return st.TextView(pos(c)); };
  if (Has(kIndex)) r.index = static_cast<int32_t>(st.Int(pos(kIndex)));
  if (Has(kDate)) ReadDate(st, pos(kDate), r.date);
  if (Has(kDatePrint)) ReadDate(st, pos(kDatePrint), r.printDate);
  if (Has(kPoveritel)) r.verifier = Cut(text(kPoveritel), ResultsRecord::kVerifierSize - 1);
  if (Has(kMode)) r.mode = static_cast<int32_t>(st.Int(pos(kMode)));
  if (Has(kVersionInfo) && !r.SetVersionFromHex(text(kVersionInfo))) return bad(kVersionInfo);
  if (Has(kA1) && !r.SetArchiveFromHex(0, text(kA1))) return bad(kA1);
  if (Has(kA2) && !r.SetArchiveFromHex(1, text(kA2))) return bad(kA2);
  if (Has(kC1) && !r.SetCurrentFromHex(0, text(kC1))) return bad(kC1);
  if (Has(kC2) && !r.SetCurrentFromHex(1, text(kC2))) return bad(kC2);
  if (calibration && Has(kKalibr) && !r.SetCalibrationFromHex(text(kKalibr))) return bad(kKalibr);
  if (Has(kKalibrDataLength))
    r.calibrationLength = static_cast<int16_t>(st.Int(pos(kKalibrDataLength)) & 0xFFFF);
  if (Has(kKalibrCrc)) r.calibrationCrc = static_cast<uint16_t>(st.Int(pos(kKalibrCrc)) & 0xFFFF);
  if (Has(kExtTemperature)) r.extTemperature = static_cast<float>(st.Real(pos(kExtTemperature)));
  if (Has(kExtPressure)) r.extPressure = static_cast<float>(st.Real(pos(kExtPressure)));
  if (Has(kExtHumidity)) r.extHumidity = static_cast<float>(st.Real(pos(kExtHumidity)));
  if (Has(kManufacturer)) r.manufacturer = Cut(text(kManufacturer), 32);
  if (Has(kStateregister)) r.stateRegister = Cut(text(kStateregister), 32);
  if (Has(kEngineer)) r.engineer = Cut(text(kEngineer), 32);
  if (Has(kProduced)) {
    SystemTime t;
    if (ReadDate(st, pos(kProduced), t) && !(t.year == 1899 && t.month == 12 && t.day == 30 &&
                                             t.hour == 0 && t.minute == 0 && t.second == 0))
      r.produced = t;
  }
  if (Has(kPeriodical)) r.periodical = static_cast<int16_t>(st.Int(pos(kPeriodical)) & 0xFFFF);
  return true;
}

bool ResultsStore::ReadRows(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                            IUserInterface* reporter) {
  skippedRows_ = 0;
  SqliteStatement st = file_.db_.Prepare(query.Sql());
  if (!st.Valid()) return false;
  if (!st.BindAll(query.Values())) {
    file_.db_.TakeError(SQLITE_RANGE);
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    // Filled in place: a record is two kilobytes.
    ResultsRecord& r = list.emplace_back();
    const char* badColumn = "";
    if (!RowToRecord(st, r, &badColumn)) {
      list.pop_back();
      ++skippedRows_;
      // One damaged cell costs its own record, never the whole search.
      ReportDamagedRow(reporter,
                       Has(kIndex) ? static_cast<long long>(st.Int(file_.positions_[kIndex])) : 0,
                       badColumn);
      continue;
    }
  }
  if (rc != SQLITE_DONE) {
    file_.db_.TakeError(rc);
    return false;
  }
  return true;
}

void ResultsStore::ReportDamagedRow(IUserInterface* reporter, long long index, const char* column) {
  if (reporter)
    reporter->OnLog(gFormat("Запись %lld файла результатов повреждена (столбец %s) и пропущена!",
                            index, column) +
                    "\r\n");
}

bool ResultsStore::ReadResults(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                               IUserInterface* reporter) {
  return file_.Guard(reporter, [&] { return ReadResultsImpl(query, list, reporter); });
}

bool ResultsStore::ReadResultList(const ResultsQuery& query, std::vector<ResultsListEntry>& list,
                                  IUserInterface* reporter) {
  return file_.Guard(reporter, [&] { return ReadResultListImpl(query, list, reporter); });
}

bool ResultsStore::ReadResultsByIndexes(const std::vector<int32_t>& indexes,
                                        std::vector<ResultsRecord>& list,
                                        IUserInterface* reporter) {
  return file_.Guard(reporter, [&] { return ReadResultsByIndexesImpl(indexes, list, reporter); });
}

bool ResultsStore::PrintDateCuts(int mode, const SystemTime& from, const SystemTime& to, int parts,
                                 std::vector<SystemTime>& cuts, int64_t& rows,
                                 IUserInterface* reporter) {
  cuts.clear();
  rows = 0;
  return file_.Guard(reporter, [&] {
    if (!file_.open_) return false;
    if (!Has(kDatePrint) || !Has(kMode)) return true;
    const std::string range =
        " FROM \"Results\" WHERE \"Mode\"=? AND \"DatePrint\" >= ? AND "
        "\"DatePrint\" <= ?";
    const std::vector<DbValue> values{int64_t{mode}, DateText(from), DateText(to)};
    SqliteStatement count = file_.db_.Prepare("SELECT count(*)" + range);
    if (!count.Valid() || !count.BindAll(values) || count.Step() != SQLITE_ROW) {
      file_.ReportError(reporter);
      return false;
    }
    rows = count.Int(0);
    count = SqliteStatement();
    SqliteStatement at = file_.db_.Prepare("SELECT \"DatePrint\"" + range +
                                           " ORDER BY \"DatePrint\" LIMIT 1 OFFSET ?");
    if (!at.Valid()) {
      file_.ReportError(reporter);
      return false;
    }
    for (int k = 1; k < parts; ++k) {
      std::vector<DbValue> v = values;
      v.push_back(rows * k / parts);
      at.Reset();
      if (!at.BindAll(v)) return false;
      if (at.Step() != SQLITE_ROW) break;
      SystemTime t;
      if (!ReadDate(at, 0, t)) break;
      if (!cuts.empty() && cuts.back() == t) continue;
      cuts.push_back(t);
    }
    return true;
  });
}

bool ResultsStore::ForEachResult(const ResultsQuery& query,
                                 const std::function<bool(const ResultsRecord&)>& visit,
                                 IUserInterface* reporter, bool calibration) {
  return file_.Guard(reporter, [&] {
    skippedRows_ = 0;
    if (!file_.open_) return false;
    SqliteStatement st = file_.db_.Prepare(query.Sql());
    if (!st.Valid()) {
      file_.ReportError(reporter);
      return false;
    }
    if (!st.BindAll(query.Values())) {
      file_.db_.TakeError(SQLITE_RANGE);
      file_.ReportError(reporter);
      return false;
    }
    ResultsRecord r;
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      const char* badColumn = "";
      if (!RowToRecord(st, r, &badColumn, calibration)) {
        ++skippedRows_;
        ReportDamagedRow(reporter,
                         Has(kIndex) ? static_cast<long long>(st.Int(file_.positions_[kIndex])) : 0,
                         badColumn);
        continue;
      }
      if (!visit(r)) return true;
    }
    if (rc != SQLITE_DONE) {
      file_.db_.TakeError(rc);
      file_.ReportError(reporter);
      return false;
    }
    return true;
  });
}

bool ResultsStore::WriteResult(ResultsRecord& record, IUserInterface* reporter, bool carryOver) {
  return file_.Guard(reporter, [&] { return WriteResultImpl(record, reporter, carryOver); });
}

bool ResultsStore::ReadResultsImpl(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                                   IUserInterface* reporter) {
  list.clear();
  if (!file_.open_) return false;
  if (!ReadRows(query, list, reporter)) {
    file_.ReportError(reporter);
    return false;
  }
  return true;
}

bool ResultsStore::ReadResultListImpl(const ResultsQuery& query,
                                      std::vector<ResultsListEntry>& list,
                                      IUserInterface* reporter) {
  list.clear();
  skippedRows_ = 0;
  if (!file_.open_) return false;
  // Exactly the columns the covering indexes carry: the search's rows are
  // read from the index without touching the table.
  auto column = [&](Col c) { return Has(c) ? Column(c) : std::string("NULL"); };
  const std::string columns = column(kIndex) + "," + column(kVersionInfo) + "," +
                              column(kDatePrint) + "," + column(kMode) + "," + column(kPoveritel);
  SqliteStatement st = file_.db_.Prepare(query.SqlSelecting(columns));
  if (!st.Valid()) {
    file_.ReportError(reporter);
    return false;
  }
  if (!st.BindAll(query.Values())) {
    file_.db_.TakeError(SQLITE_RANGE);
    file_.ReportError(reporter);
    return false;
  }
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    ResultsListEntry& e = list.emplace_back();
    e.index = static_cast<int32_t>(st.Int(0));
    // The serial as the whole record decodes it (a zeroed block when the
    // cell is empty).
    VersionBlock version;
    if (!FromHexText(st.TextView(1), version.data(), version.size())) {
      list.pop_back();
      ++skippedRows_;
      ReportDamagedRow(reporter, static_cast<long long>(st.Int(0)), kColumnNames[kVersionInfo]);
      continue;
    }
    e.serial = version.SerialNumber();
    if (Has(kDatePrint)) ReadDate(st, 2, e.printDate);
    e.mode = static_cast<int32_t>(st.Int(3));
    e.verifier = Cut(st.TextView(4), ResultsRecord::kVerifierSize - 1);
  }
  if (rc != SQLITE_DONE) {
    file_.db_.TakeError(rc);
    file_.ReportError(reporter);
    return false;
  }
  return true;
}

bool ResultsStore::ReadResultsByIndexesImpl(const std::vector<int32_t>& indexes,
                                            std::vector<ResultsRecord>& list,
                                            IUserInterface* reporter) {
  list.clear();
  if (!file_.open_) return false;
  // Bound IN lists of a bounded length; SQLite returns each chunk in index
  // order, so the records are put back into the order asked for.
  constexpr size_t kChunk = 500;
  int skipped = 0;
  std::vector<ResultsRecord> rows;
  std::unordered_map<int32_t, size_t> at;
  for (size_t begin = 0; begin < indexes.size(); begin += kChunk) {
    const std::vector<int32_t> chunk(
        indexes.begin() + static_cast<std::ptrdiff_t>(begin),
        indexes.begin() + static_cast<std::ptrdiff_t>(std::min(indexes.size(), begin + kChunk)));
    rows.clear();
    const bool ok = ReadRows(ResultsQuery::ByIndexes(chunk), rows, reporter);
    skipped += skippedRows_;
    if (!ok) {
      skippedRows_ = skipped;
      file_.ReportError(reporter);
      return false;
    }
    at.clear();
    for (size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].index, i);
    for (const int32_t key : chunk)
      if (const auto found = at.find(key); found != at.end()) list.push_back(rows[found->second]);
  }
  skippedRows_ = skipped;
  return true;
}

bool ResultsStore::InsertRow(const ResultsRecord& r) {
  std::string cols, marks;
  std::vector<DbValue> v;
  auto add = [&](Col c, DbValue value) {
    if (!Has(c)) return;
    if (!cols.empty()) {
      cols += ',';
      marks += ',';
    }
    cols += Column(c);
    marks += '?';
    v.push_back(std::move(value));
  };
  add(kSerial, SerialValue(r.Serial()));
  add(kDate, DateText(r.date));
  add(kDatePrint, DateText(r.printDate));
  add(kPoveritel, Cut(r.verifier, ResultsRecord::kStoredVerifierChars));
  add(kMode, int64_t{r.mode});
  add(kVersionInfo, r.VersionHex());
  add(kA1, r.ArchiveHex(0));
  add(kA2, r.ArchiveHex(1));
  add(kC1, r.CurrentHex(0));
  add(kC2, r.CurrentHex(1));
  add(kKalibr, r.CalibrationHex());
  add(kKalibrDataLength, int64_t{r.calibrationLength});
  add(kKalibrCrc, int64_t{r.calibrationCrc});
  add(kExtTemperature, double{r.extTemperature});
  add(kExtPressure, double{r.extPressure});
  add(kExtHumidity, double{r.extHumidity});
  add(kManufacturer, Cut(r.manufacturer, 32));
  add(kStateregister, Cut(r.stateRegister, 32));
  add(kEngineer, Cut(r.engineer, 32));
  add(kProduced, DateText(r.produced));
  add(kPeriodical, int64_t{r.periodical});
  std::string sql = cols.empty() ? "INSERT INTO \"Results\" DEFAULT VALUES"
                                 : "INSERT INTO \"Results\" (" + cols + ") VALUES (" + marks + ")";
  return file_.db_.Execute(sql, v);
}

bool ResultsStore::SetProducedAndEngineer(const ResultsRecord& r) {
  std::string set;
  std::vector<DbValue> v;
  if (Has(kProduced)) {
    set = "\"Produced\"=?";
    v.push_back(DateText(r.produced));
  }
  if (Has(kEngineer)) {
    set += std::string(set.empty() ? "" : ",") + "\"Engineer\"=?";
    v.push_back(Cut(r.engineer, 32));
  }
  if (set.empty() || !Has(kSerial)) return true;
  v.push_back(SerialValue(r.Serial()));
  return file_.db_.Execute("UPDATE \"Results\" SET " + set + " WHERE \"Serial\"=?", v);
}

bool ResultsStore::SetMakerAndRegister(const ResultsRecord& r) {
  std::string set;
  std::vector<DbValue> v;
  if (Has(kManufacturer)) {
    set = "\"Manufacturer\"=?";
    v.push_back(Cut(r.manufacturer, 32));
  }
  if (Has(kStateregister)) {
    set += std::string(set.empty() ? "" : ",") + "\"Stateregister\"=?";
    v.push_back(Cut(r.stateRegister, 32));
  }
  if (set.empty() || !Has(kSerial)) return true;
  v.push_back(SerialValue(r.Serial()));
  return file_.db_.Execute("UPDATE \"Results\" SET " + set + " WHERE \"Serial\"=?", v);
}

bool ResultsStore::WriteResultImpl(ResultsRecord& record, IUserInterface* reporter,
                                   bool carryOver) {
  if (!file_.open_) return false;
  auto fail = [&] {
    file_.ReportError(reporter);
    file_.db_.Rollback();
    return false;
  };
  if (file_.RefuseDamaged(reporter)) return false;
  if (!file_.db_.Begin()) return fail();
  bool tookProduction = false, tookMaker = false;
  if (carryOver && Has(kSerial)) {
    std::vector<ResultsRecord> rows;
    // A damaged older row of the serial is left out of the carry-over; it
    // must not keep this run's record out of the file.
    if (!ReadRows(ResultsQuery::SerialNewestFirst(record.Serial()), rows, reporter) &&
        !file_.db_.InTransaction())
      return fail();
    for (const ResultsRecord& row : rows) {
      if (!tookProduction && row.produced.year != 0 && row.produced.month != 0 &&
          row.produced.day != 0) {
        record.engineer = row.engineer;
        record.produced = row.produced;
        tookProduction = true;
      }
      if (!tookMaker && !row.manufacturer.empty()) {
        record.manufacturer = row.manufacturer;
        record.stateRegister = row.stateRegister;
        tookMaker = true;
      }
      if (tookProduction && tookMaker) break;
    }
  }
  if (!InsertRow(record)) return fail();
  if (tookProduction && !SetProducedAndEngineer(record)) return fail();
  if (tookMaker && !SetMakerAndRegister(record)) return fail();
  if (!file_.CarryIntegrityMark() || !file_.CommitCarryingMark()) return fail();
  return true;
}

bool ResultsStore::WriteResultWithRetry(ResultsRecord& record, IUserInterface* reporter,
                                        bool carryOver) {
  auto series = [&] {
    bool ok = false;
    for (int i = 1; i <= 5 && !ok; ++i) {
      ok = WriteResult(record, i == 5 ? reporter : nullptr, carryOver);
      if (!ok) Clock().SleepMs(500);
    }
    return ok;
  };
  if (series()) return true;
  std::string path = file_.path_;
  file_.Close();
  if (!file_.Open(path, false, reporter)) return false;
  return series();
}

bool ResultsStore::SaveVerificationResult(const std::string& path, ResultsRecord& record,
                                          IUserInterface* reporter, bool carryOver) {
  int writes = 0;
  // A committed write is in the file even when reading it back fails: it is
  // not written a second time. Only a read-back that worked and found no row
  // (not even a damaged one it had to leave out) lets the next attempt write
  // again.
  bool committed = false;
  std::mutex& one = StoreMutex(path);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::unique_ptr<RetriedAttemptReporter> retried;
    if (reporter) retried = std::make_unique<RetriedAttemptReporter>(*reporter);
    IUserInterface* const shown = retried.get();
    if (!committed) {
      std::lock_guard<std::mutex> lock(one);
      ResultsStore db;
      db.File().SetBusyTimeout(ResultsFile::kRunBusyTimeoutMs);
      if (db.File().Open(path, false, shown) && db.WriteResultWithRetry(record, shown, carryOver)) {
        ++writes;
        committed = true;
      }
    }
    std::lock_guard<std::mutex> lock(one);
    ResultsStore db;
    db.File().SetBusyTimeout(ResultsFile::kRunBusyTimeoutMs);
    std::vector<ResultsRecord> rows;
    if (db.File().Open(path, false, shown) &&
        db.ReadResults(ResultsQuery::ReadBack(record.Serial(), record.date), rows, shown)) {
      if (!rows.empty()) {
        record.index = rows.front().index;  // the stored row's identity
        return true;
      }
      if (db.SkippedRows() == 0) committed = false;
    }
  }
  if (reporter) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Не удалось выполнить запись в базу данных Access (Серийный номер %u, успешных "
                  "попыток записи %d из %d, успешных чтений %d)!",
                  static_cast<unsigned>(record.Serial()), writes, 5, 0);
    reporter->Ask(Question{text, kCaptionInformation, mb::kInformation, {}});
  }
  return false;
}

bool ResultsStore::UpdatePrintData(const ResultsRecord& record, IUserInterface* reporter,
                                   std::vector<HistoryRow>* history) {
  if (!file_.open_ || file_.RefuseDamaged(reporter)) return false;
  auto fail = [&] {
    file_.ReportError(reporter);
    file_.db_.Rollback();
    return false;
  };
  if (!Has(kIndex)) return true;
  // What the row holds now: the history's old values.
  std::string set, oldSelect;
  std::vector<DbValue> v;
  std::vector<FieldChange> changes;
  auto add = [&](Col c, DbValue value, std::string text) {
    if (!Has(c)) return;
    set += std::string(set.empty() ? "" : ",") + Column(c) + "=?";
    oldSelect += std::string(oldSelect.empty() ? "" : ",") + Column(c);
    v.push_back(std::move(value));
    changes.push_back({kColumnNames[c], "", std::move(text)});
  };
  const std::string printDate = DateText(record.printDate);
  const std::string verifier = Cut(record.verifier, ResultsRecord::kStoredVerifierChars);
  add(kDatePrint, printDate, printDate);
  add(kPoveritel, verifier, verifier);
  add(kPeriodical, int64_t{record.periodical}, std::to_string(record.periodical));
  // The old values are read in the change's own transaction: no other
  // writer comes between them and the change.
  if (!file_.db_.Begin()) return fail();
  SqliteStatement st = file_.db_.Prepare("SELECT 1" + (oldSelect.empty() ? "" : "," + oldSelect) +
                                         " FROM \"Results\" WHERE \"Index\"=? LIMIT 1");
  if (!st.Valid() || !st.Bind(1, int64_t{record.index})) return fail();
  int rc = st.Step();
  if (rc == SQLITE_DONE) {
    st = SqliteStatement();
    file_.db_.Rollback();
    return true;
  }
  if (rc != SQLITE_ROW) {
    file_.db_.TakeError(rc);
    return fail();
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    changes[i].oldValue = st.IsNull(col) ? "" : std::string(st.TextView(col));
    // Dates of older files may be stored as numbers.
    SystemTime t;
    if (changes[i].field == kColumnNames[kDatePrint] && ReadDate(st, col, t))
      changes[i].oldValue = DateText(t);
  }
  st = SqliteStatement();
  // Maker and register change on every row of the serial.
  struct MakerRow {
    int32_t index;
    std::vector<FieldChange> changes;
  };
  std::vector<MakerRow> makerRows;
  if (Has(kSerial) && (Has(kManufacturer) || Has(kStateregister))) {
    SqliteStatement rows = file_.db_.Prepare(
        "SELECT \"Index\"," + (Has(kManufacturer) ? Column(kManufacturer) : "NULL") + "," +
        (Has(kStateregister) ? Column(kStateregister) : "NULL") +
        " FROM \"Results\" WHERE \"Serial\"=? ORDER BY \"Index\"");
    if (!rows.Valid() || !rows.Bind(1, SerialValue(record.Serial()))) return fail();
    while ((rc = rows.Step()) == SQLITE_ROW) {
      MakerRow& m = makerRows.emplace_back();
      m.index = static_cast<int32_t>(rows.Int(0));
      if (Has(kManufacturer))
        m.changes.push_back({kColumnNames[kManufacturer],
                             rows.IsNull(1) ? "" : std::string(rows.TextView(1)),
                             Cut(record.manufacturer, 32)});
      if (Has(kStateregister))
        m.changes.push_back({kColumnNames[kStateregister],
                             rows.IsNull(2) ? "" : std::string(rows.TextView(2)),
                             Cut(record.stateRegister, 32)});
    }
    if (rc != SQLITE_DONE) {
      file_.db_.TakeError(rc);
      return fail();
    }
  }
  if (!set.empty()) {
    v.push_back(int64_t{record.index});
    if (!file_.db_.Execute("UPDATE \"Results\" SET " + set + " WHERE \"Index\"=?", v))
      return fail();
  }
  if (!SetMakerAndRegister(record)) return fail();
  // The change and its history are one transaction.
  std::vector<HistoryRow> appended;
  for (MakerRow& m : makerRows) {
    if (m.index == record.index) {
      changes.insert(changes.end(), m.changes.begin(), m.changes.end());
      m.changes.clear();
    }
  }
  bool ok = AppendHistory(record.index, changes, reporter, &appended);
  for (const MakerRow& m : makerRows)
    ok = ok && (m.changes.empty() || AppendHistory(m.index, m.changes, reporter, &appended));
  if (!ok) {
    file_.db_.Rollback();  // the failure was reported
    return false;
  }
  if (!file_.CarryIntegrityMark() || !file_.CommitCarryingMark()) return fail();
  if (history) history->insert(history->end(), appended.begin(), appended.end());
  return true;
}

bool ResultsStore::UpdateProducedAndEngineer(const ResultsRecord& record,
                                             IUserInterface* reporter) {
  if (!file_.open_ || file_.RefuseDamaged(reporter)) return false;
  if (!SetProducedAndEngineer(record)) {
    file_.ReportError(reporter);
    return false;
  }
  return true;
}

bool ResultsStore::UpdateMakerAndRegister(const ResultsRecord& record, IUserInterface* reporter) {
  if (!file_.open_ || file_.RefuseDamaged(reporter)) return false;
  if (!SetMakerAndRegister(record)) {
    file_.ReportError(reporter);
    return false;
  }
  return true;
}

}  // namespace zr3
