#pragma once
// The records of the results file: one row per verification or acceptance
// test and the verifier names of each mode. Reads (whole records, the list
// form, by key, one at a time), the write of a run's record with its
// read-back rule, the later updates of a stored row with their history, and
// the sticker numbers. The store owns its `ResultsFile`, which is opened,
// checked and upgraded through File().
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/RecordHistory.h"
#include "storage/ResultsFile.h"
#include "storage/ResultsListEntry.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

class ResultsStore {
 public:
  ResultsStore() = default;
  ResultsStore(const ResultsStore&) = delete;
  ResultsStore& operator=(const ResultsStore&) = delete;

  ResultsFile& File() { return file_; }
  const ResultsFile& File() const { return file_; }

  // --- verifier names -----------------------------------------------------------
  bool ReadVerifierNames(std::vector<std::string>& names, int mode);
  bool WriteVerifierNames(const std::vector<std::string>& names, int mode);

  // --- reads --------------------------------------------------------------------
  bool ReadResults(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                   IUserInterface* reporter);
  // The list form of a search: the same rows in the same order, each with
  // only its key, serial, print date, mode and verifier. The hex blocks are
  // not read, so a row whose blocks are damaged is listed here and left out
  // only when its whole record is read; a damaged VersionInfo (the serial's
  // source) leaves the row out here already, with the same log line.
  bool ReadResultList(const ResultsQuery& query, std::vector<ResultsListEntry>& list,
                      IUserInterface* reporter);
  // The whole records of these keys, in the order given. A key without a
  // row is passed over; a damaged row is left out with its log line.
  bool ReadResultsByIndexes(const std::vector<int32_t>& indexes, std::vector<ResultsRecord>& list,
                            IUserInterface* reporter);
  // Every row of a search, one at a time, without keeping them: `visit`
  // sees each whole record once (the same object, refilled) and returns
  // false to stop early. Damaged rows are left out with their log line.
  // Without `calibration` the calibration image is not decoded (left zero).
  bool ForEachResult(const ResultsQuery& query,
                     const std::function<bool(const ResultsRecord&)>& visit,
                     IUserInterface* reporter, bool calibration = true);
  // Print dates that cut the rows of a mode in [from, to] into `parts`
  // runs of about equal length, in order (fewer when rows are few); read
  // from the mode + print date index. `rows` receives their count.
  bool PrintDateCuts(int mode, const SystemTime& from, const SystemTime& to, int parts,
                     std::vector<SystemTime>& cuts, int64_t& rows, IUserInterface* reporter);
  // The rows the last read found but left out as damaged.
  int SkippedRows() const { return skippedRows_; }

  // --- the write of a run's record -------------------------------------------
  // Appends one row. With carry-over, the engineer and production date and
  // the maker data already known for the serial are copied into `record`
  // and then into every row of the serial. One transaction: a crash leaves
  // either the whole write or nothing.
  bool WriteResult(ResultsRecord& record, IUserInterface* reporter, bool carryOver);
  bool WriteResultWithRetry(ResultsRecord& record, IUserInterface* reporter, bool carryOver);
  // Write with read-back through fresh connections, up to five attempts.
  static bool SaveVerificationResult(const std::string& path, ResultsRecord& record,
                                     IUserInterface* reporter, bool carryOver);

  // --- updates of a stored row ------------------------------------------------
  // The protocol data of a stored row (print date, verifier, periodical;
  // maker and register on every row of the serial). Every field that
  // changes gets its history row in the same transaction; `history`
  // (optional) receives the rows appended.
  bool UpdatePrintData(const ResultsRecord& record, IUserInterface* reporter,
                       std::vector<HistoryRow>* history = nullptr);
  bool UpdateProducedAndEngineer(const ResultsRecord& record, IUserInterface* reporter);
  bool UpdateMakerAndRegister(const ResultsRecord& record, IUserInterface* reporter);

  // --- history of stored records (storage/RecordHistory.cpp) -----------------
  // Who the history rows name: the session's verifier; empty: the system user.
  void SetHistoryAuthor(const std::string& name) { historyAuthor_ = name; }
  std::string HistoryAuthor() const;
  // Appends one change of the stored row `index` (now, by the author), one
  // history row per field whose old and new values differ; a row that is
  // not in the file is passed over. Inside a transaction of this store the
  // rows join it, else they are their own. `appended` (optional) receives
  // the rows written. Every later change of a stored row calls this.
  bool AppendHistory(int32_t index, const std::vector<FieldChange>& changes,
                     IUserInterface* reporter, std::vector<HistoryRow>* appended = nullptr);
  // The history of every row of a serial, in order of appending.
  bool ReadHistory(uint32_t serial, std::vector<HistoryRow>& rows, IUserInterface* reporter);
  // Which of these rows have a history (in the order given).
  bool ChangedRecords(const std::vector<int32_t>& indexes, std::vector<int32_t>& changed,
                      IUserInterface* reporter);

  // --- sticker numbers (storage/ResultsStickers.cpp) -------------------------
  // The number of the verification sticker put on a fit device. Each number
  // belongs to one record only.
  struct StickerOwner {
    int32_t index = 0;    // the record's key
    uint32_t serial = 0;  // its device (0 when the record is gone)
  };
  // The stored numbers of these records (records without one are absent).
  bool ReadStickerNumbers(const std::vector<int32_t>& indexes, std::map<int32_t, std::string>& out,
                          IUserInterface* reporter);
  // The record that holds this number, if any.
  std::optional<StickerOwner> FindStickerOwner(const std::string& number);
  // Gives the record its number (an empty number takes it away). Refused,
  // with the reason in *refusal, when the number is not eleven digits or
  // belongs to another record.
  bool SetStickerNumber(int32_t index, const std::string& number, IUserInterface* reporter,
                        std::string* refusal = nullptr);
  static std::string StickerTakenText(const std::string& number, const StickerOwner& owner);
  static constexpr const char* kStickerNotElevenDigitsMessage = "Номер наклейки %s: нужны 11 цифр";
  static constexpr const char* kStickerTakenMessage =
      "Номер наклейки %s уже указан для прибора №%s (запись %d)";

 private:
  bool Has(results::Col c) const { return file_.Has(c); }
  bool ReadResultsImpl(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                       IUserInterface* reporter);
  bool ReadResultListImpl(const ResultsQuery& query, std::vector<ResultsListEntry>& list,
                          IUserInterface* reporter);
  bool ReadResultsByIndexesImpl(const std::vector<int32_t>& indexes,
                                std::vector<ResultsRecord>& list, IUserInterface* reporter);
  void ReportDamagedRow(IUserInterface* reporter, long long index, const char* column);
  bool WriteResultImpl(ResultsRecord& record, IUserInterface* reporter, bool carryOver);
  // A row with a damaged cell is left out with a log line naming it.
  bool ReadRows(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                IUserInterface* reporter);
  // False with the name of the damaged column when a hex cell is unusable.
  bool RowToRecord(const SqliteStatement& st, ResultsRecord& r, const char** badColumn,
                   bool calibration = true) const;
  bool InsertRow(const ResultsRecord& r);
  bool SetProducedAndEngineer(const ResultsRecord& r);
  bool SetMakerAndRegister(const ResultsRecord& r);

  ResultsFile file_;
  int skippedRows_ = 0;
  std::string historyAuthor_;
};

}  // namespace zr3
