#pragma once
// The local results file "PDB.sqlite": one row per verification or
// acceptance test and the verifier names of each mode. Columns are found by
// name at open and addressed by position afterwards; missing columns are
// added by the schema upgrade, and a column that is still missing is simply
// skipped on reading and writing.
//
// An object is used by one thread at a time; a second thread (the import
// worker, the device worker) opens its own object on the same file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/ResultsListEntry.h"
#include "storage/ResultsQuery.h"
#include "storage/ResultsRecord.h"
#include "storage/ResultsSchema.h"
#include "storage/SqliteDb.h"
#include "storage/StorageReporter.h"

namespace zr3 {

class ResultsDatabase {
 public:
  static constexpr uint16_t kAbsent = 0xFFFF;
  // Written by the one-time fix-up where no engineer is known, unless the
  // setting gives another name.
  static constexpr const char* kDefaultEngineer = "Кузнецов А.В.";

  ResultsDatabase() { positions_.fill(kAbsent); verifierPositions_.fill(kAbsent); }
  ~ResultsDatabase() { Close(); }
  ResultsDatabase(const ResultsDatabase&) = delete;
  ResultsDatabase& operator=(const ResultsDatabase&) = delete;

  // The results folder: the program directory when useWorkFolderDb is
  // non-zero, otherwise workFolderPathDb.
  static std::filesystem::path ResultsFolder(int useWorkFolderDb,
                                             const std::string& workFolderPathDb,
                                             const std::filesystem::path& programDir);
  // The results file in `folder`: the training file in a training process.
  static std::filesystem::path ResultsPath(const std::filesystem::path& folder);
  // A file named as the training file (never merged into a real one).
  static bool IsTrainingFile(const std::filesystem::path& path) {
    return path.filename() == results::kTrainingFileName;
  }

  // Start-up: checks the folder, creates the file from the template when it
  // is missing, then opens it with the fix-up allowed.
  bool OpenAtStartup(const std::filesystem::path& folder, IStorageReporter* reporter);
  // Writes an empty results file (the template). The file appears only
  // complete: it is built beside the target and renamed into place.
  static bool CreateFromTemplate(const std::filesystem::path& path, std::string& error);

  bool Open(const std::string& path, bool fixUpAllowed, IStorageReporter* reporter);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }

  bool ReadVerifierNames(std::vector<std::string>& names, int mode);
  bool WriteVerifierNames(const std::vector<std::string>& names, int mode);

  bool ReadResults(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                   IStorageReporter* reporter);
  // The list form of a search: the same rows in the same order, each with
  // only its key, serial, print date, mode and verifier. The hex blocks are
  // not read, so a row whose blocks are damaged is listed here and left out
  // only when its whole record is read; a damaged VersionInfo (the serial's
  // source) leaves the row out here already, with the same log line.
  bool ReadResultList(const ResultsQuery& query, std::vector<ResultsListEntry>& list,
                      IStorageReporter* reporter);
  // The whole records of these keys, in the order given. A key without a
  // row is passed over; a damaged row is left out with its log line.
  bool ReadResultsByIndexes(const std::vector<int32_t>& indexes,
                            std::vector<ResultsRecord>& list, IStorageReporter* reporter);
  // The rows the last read found but left out as damaged.
  int SkippedRows() const { return skippedRows_; }
  // Appends one row. With carry-over, the engineer and production date and
  // the maker data already known for the serial are copied into `record`
  // and then into every row of the serial. One transaction: a crash leaves
  // either the whole write or nothing.
  bool WriteResult(ResultsRecord& record, IStorageReporter* reporter, bool carryOver);
  bool WriteResultWithRetry(ResultsRecord& record, IStorageReporter* reporter, bool carryOver);
  // Write with read-back through fresh connections, up to five attempts.
  static bool SaveVerificationResult(const std::string& path, ResultsRecord& record,
                                     IStorageReporter* reporter, bool carryOver);

  bool UpdatePrintData(const ResultsRecord& record, IStorageReporter* reporter);
  bool UpdateProducedAndEngineer(const ResultsRecord& record, IStorageReporter* reporter);
  bool UpdateMakerAndRegister(const ResultsRecord& record, IStorageReporter* reporter);

  static bool CheckFileAvailable(const std::string& path, IStorageReporter* reporter);

  // The check before a run touches a device: the file exists, the start-up
  // open succeeded, the whole-file check below found it sound, it takes a
  // write (a short transaction that is rolled back) and has its indexes.
  // Empty when the file is fit; otherwise the message that ends the run.
  static std::string CheckWritable(const std::string& path, bool openedAtStartup);
  // The same check, its message logged and shown through the reporter;
  // true when the file is fit.
  static bool CheckBeforeRun(const std::string& path, bool openedAtStartup,
                             IStorageReporter* reporter);
  // Empty when the file is a sound results file as far as can be seen
  // without reading all of it (the header and its size, both tables, the
  // pages a new row goes through), and this process has not found it
  // damaged as a whole; otherwise the message naming it as damaged. A file
  // another program holds locked is not damaged: `locked` (optional) tells
  // that case. Costs the same on any file.
  static std::string DamageText(const std::string& path, bool* locked = nullptr);
  // The same and then every page's structure (PRAGMA quick_check), at most
  // once per process and state of the file, and not at all when the file's
  // mark says it is unchanged since its last clean check (the mark is
  // written then, and carried along by this program's own writes). About a
  // second on a file of a million records: never on the window thread.
  // Without `mark` a clean walk is only remembered by this process (the
  // file stays untouched).
  static std::string WholeFileDamageText(const std::string& path, bool* locked = nullptr,
                                         bool mark = true);
  // The same, its message logged and shown through the reporter; true when
  // the file is sound (or could not be looked at: a lock, no access).
  static bool CheckWholeFile(const std::string& path, IStorageReporter* reporter,
                             bool mark = true);
  // The whole-file check of this process found this file damaged: nothing is
  // written into it.
  static bool KnownDamaged(const std::string& path);

  // Sticker numbers of records (the number of the verification sticker put
  // on a fit device). Each number belongs to one record only.
  struct StickerOwner {
    int32_t index = 0;    // the record's key
    uint32_t serial = 0;  // its device (0 when the record is gone)
  };
  // The stored numbers of these records (records without one are absent).
  bool ReadStickerNumbers(const std::vector<int32_t>& indexes, std::map<int32_t, std::string>& out,
                          IStorageReporter* reporter);
  // The record that holds this number, if any.
  std::optional<StickerOwner> FindStickerOwner(const std::string& number);
  // Gives the record its number (an empty number takes it away). Refused,
  // with the reason in *refusal, when the number is not eleven digits or
  // belongs to another record.
  bool SetStickerNumber(int32_t index, const std::string& number, IStorageReporter* reporter,
                        std::string* refusal = nullptr);
  static std::string StickerTakenText(const std::string& number, const StickerOwner& owner);
  static constexpr const char* kStickerNotElevenDigitsMessage =
      "Номер наклейки %s: нужны 11 цифр";
  static constexpr const char* kStickerTakenMessage =
      "Номер наклейки %s уже указан для прибора №%s (запись %d)";

  // Runs one statement of the program's own text (no outside values).
  bool ExecuteStatement(const std::string& sql);
  bool ListColumns(const std::string& table, std::vector<std::string>& names);

  // Appends every row of another results file ("PDB.sqlite" or a legacy
  // "PDB.mdb") that this file lacks by serial and print date. `progress`
  // (optional) receives rows read from a legacy file and its row count.
  bool MergeResults(const std::string& sourcePath, IStorageReporter* reporter,
                    const std::function<void(int64_t, int64_t)>& progress = {});
  // What the last successful MergeResults did.
  struct MergeCounts {
    int64_t read = 0;     // rows of the source
    int64_t added = 0;    // rows appended
    int64_t present = 0;  // rows this file already had (same serial and print date)
  };
  const MergeCounts& LastMergeCounts() const { return mergeCounts_; }
  // The program that reads legacy Jet files (kLegacyMdbReaderProgram, found
  // by the front end); empty: looked for beside the running executable.
  void SetLegacyReaderProgram(const std::filesystem::path& program) { legacyReader_ = program; }

  // Low 16 bits of the last failing result code.
  int LastErrorCode() const { return lastError_; }
  uint16_t Position(results::Col c) const { return positions_[c]; }
  uint16_t VerifierPosition(results::VerifierCol c) const { return verifierPositions_[c]; }
  void SetDefaultEngineer(const std::string& name) { defaultEngineer_ = name; }
  // Wait for another connection's lock, from the next Open on.
  void SetBusyTimeout(int ms) { busyTimeoutMs_ = ms; }
  // The device side's writes and read-backs: their own retries and pauses
  // stand in for a long wait on a locked file.
  static constexpr int kRunBusyTimeoutMs = 100;
  const std::string& DefaultEngineer() const { return defaultEngineer_; }

  // The error report text of a failing statement.
  static std::string ErrorReportText(const DbError& e);

 private:
  bool Has(results::Col c) const { return positions_[c] != kAbsent; }
  // In a write transaction: a mark naming the state the transaction starts
  // from is moved on to the state its commit makes.
  bool CarryIntegrityMark();
  // The commit, then the file gets the time the carried mark names.
  bool CommitCarryingMark();
  // A file found damaged is refused with its message; true then.
  bool RefuseDamaged(IStorageReporter* reporter);
  bool ReadResultsImpl(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                       IStorageReporter* reporter);
  bool ReadResultListImpl(const ResultsQuery& query, std::vector<ResultsListEntry>& list,
                          IStorageReporter* reporter);
  bool ReadResultsByIndexesImpl(const std::vector<int32_t>& indexes,
                                std::vector<ResultsRecord>& list, IStorageReporter* reporter);
  void ReportDamagedRow(IStorageReporter* reporter, long long index, const char* column);
  bool WriteResultImpl(ResultsRecord& record, IStorageReporter* reporter, bool carryOver);
  bool MergeResultsImpl(const std::string& sourcePath, IStorageReporter* reporter,
                        const std::function<void(int64_t, int64_t)>& progress);
  // Out of memory and the like end an operation as a failure.
  template <typename F>
  bool Guard(IStorageReporter* reporter, F&& body);
  void ReportError(IStorageReporter* reporter);
  bool FindPositions(IStorageReporter* reporter);
  bool Upgrade(bool fixUpAllowed, IStorageReporter* reporter);
  bool AddColumn(const results::UpgradeColumn& c, IStorageReporter* reporter);
  void RunFixUp(IStorageReporter* reporter);
  // A row with a damaged cell is left out with a log line naming it.
  bool ReadRows(const ResultsQuery& query, std::vector<ResultsRecord>& list,
                IStorageReporter* reporter);
  // False with the name of the damaged column when a hex cell is unusable.
  bool RowToRecord(const SqliteStatement& st, ResultsRecord& r, const char** badColumn) const;
  bool InsertRow(const ResultsRecord& r);
  bool SetProducedAndEngineer(const ResultsRecord& r);
  bool SetMakerAndRegister(const ResultsRecord& r);
  bool MergeFrom(const std::string& schema, const std::string& table, IStorageReporter* reporter);
  bool MergeLegacy(const std::string& path, IStorageReporter* reporter,
                   const std::function<void(int64_t, int64_t)>& progress);

  SqliteDb db_;
  bool open_ = false;
  std::string path_;
  int lastError_ = 0;
  std::array<uint16_t, results::kColumnCount> positions_;
  std::array<uint16_t, results::kVerifierColumnCount> verifierPositions_;
  int fieldCount_ = 0;
  std::string defaultEngineer_ = kDefaultEngineer;
  MergeCounts mergeCounts_;
  int busyTimeoutMs_ = SqliteDb::kDefaultBusyTimeoutMs;
  int skippedRows_ = 0;
  int64_t markCarried_ = 0;
  std::filesystem::path legacyReader_;
};

}  // namespace zr3
