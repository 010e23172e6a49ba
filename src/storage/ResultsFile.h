#pragma once
// The local results file "PDB.sqlite" as a file: where it lives, its
// creation from the template, the open with its schema upgrade, the checks
// of its fitness and the damage found in it, and the integrity mark its
// writes carry. The records in it are read and written by `ResultsStore`,
// another file is merged into it by `ResultsMerge`; both work on an open
// `ResultsFile`.
//
// Columns are found by name at open and addressed by position afterwards;
// missing columns are added by the schema upgrade, and a column that is
// still missing is simply skipped on reading and writing.
//
// An object is used by one thread at a time; a second thread (the import
// worker, the device worker) opens its own object on the same file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "storage/ResultsSchema.h"
#include "storage/SqliteDb.h"

namespace zr3 {

class ResultsFile {
 public:
  static constexpr uint16_t kAbsent = 0xFFFF;
  // Written by the one-time fix-up where no engineer is known, unless the
  // setting gives another name.
  static constexpr const char* kDefaultEngineer = "Кузнецов А.В.";
  // The device side's writes and read-backs: their own retries and pauses
  // stand in for a long wait on a locked file.
  static constexpr int kRunBusyTimeoutMs = 100;

  ResultsFile() {
    positions_.fill(kAbsent);
    verifierPositions_.fill(kAbsent);
  }
  ~ResultsFile() { Close(); }
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  // --- where it lives ---------------------------------------------------------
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

  // --- create, open, upgrade --------------------------------------------------
  // Start-up: checks the folder, creates the file from the template when it
  // is missing, then opens it with the fix-up allowed.
  bool OpenAtStartup(const std::filesystem::path& folder, IUserInterface* reporter);
  // Writes an empty results file (the template). The file appears only
  // complete: it is built beside the target and renamed into place.
  static bool CreateFromTemplate(const std::filesystem::path& path, std::string& error);
  bool Open(const std::string& path, bool fixUpAllowed, IUserInterface* reporter);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  void SetDefaultEngineer(const std::string& name) { defaultEngineer_ = name; }
  const std::string& DefaultEngineer() const { return defaultEngineer_; }
  // Wait for another connection's lock, from the next Open on.
  void SetBusyTimeout(int ms) { busyTimeoutMs_ = ms; }

  // --- checks and damage (storage/ResultsFileCheck.cpp) ----------------------
  static bool CheckFileAvailable(const std::string& path, IUserInterface* reporter);
  // The check before a run touches a device: the file exists, the start-up
  // open succeeded, the whole-file check below found it sound, it takes a
  // write (a short transaction that is rolled back) and has its indexes.
  // Empty when the file is fit; otherwise the message that ends the run.
  static std::string CheckWritable(const std::string& path, bool openedAtStartup);
  // The same check, its message logged and shown through the reporter;
  // true when the file is fit.
  static bool CheckBeforeRun(const std::string& path, bool openedAtStartup,
                             IUserInterface* reporter);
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
  static bool CheckWholeFile(const std::string& path, IUserInterface* reporter, bool mark = true);
  // The whole-file check of this process found this file damaged: nothing is
  // written into it.
  static bool KnownDamaged(const std::string& path);

  // --- statements of the program's own ---------------------------------------
  // Runs one statement of the program's own text (no outside values).
  bool ExecuteStatement(const std::string& sql);
  bool ListColumns(const std::string& table, std::vector<std::string>& names);

  // --- the layout found at open and the last failure --------------------------
  uint16_t Position(results::Col c) const { return positions_[c]; }
  uint16_t VerifierPosition(results::VerifierCol c) const { return verifierPositions_[c]; }
  bool Has(results::Col c) const { return positions_[c] != kAbsent; }
  // Low 16 bits of the last failing result code.
  int LastErrorCode() const { return lastError_; }
  // The error report text of a failing statement.
  static std::string ErrorReportText(const DbError& e);

 private:
  // The store and the merge run their statements on this connection and
  // close their write transactions through the mark.
  friend class ResultsStore;
  friend class ResultsMerge;

  SqliteDb& Db() { return db_; }
  // Notes the connection's last failure and reports it.
  void ReportError(IUserInterface* reporter);
  // Notes the connection's last failure without a report.
  void NoteError() { lastError_ = db_.LastError().code & 0xFFFF; }
  // A file found damaged is refused with its message; true then.
  bool RefuseDamaged(IUserInterface* reporter);
  // In a write transaction: a mark naming the state the transaction starts
  // from is moved on to the state its commit makes.
  bool CarryIntegrityMark();
  // The commit, then the file gets the time the carried mark names.
  bool CommitCarryingMark();
  // Out of memory and the like end an operation as a failure.
  bool Guard(IUserInterface* reporter, const std::function<bool()>& body);

  bool FindPositions();
  bool Upgrade(bool fixUpAllowed, IUserInterface* reporter);
  bool AddColumn(const results::UpgradeColumn& c, IUserInterface* reporter);
  void RunFixUp(IUserInterface* reporter);

  SqliteDb db_;
  bool open_ = false;
  std::string path_;
  int lastError_ = 0;
  std::array<uint16_t, results::kColumnCount> positions_;
  std::array<uint16_t, results::kVerifierColumnCount> verifierPositions_;
  int fieldCount_ = 0;
  std::string defaultEngineer_ = kDefaultEngineer;
  int busyTimeoutMs_ = SqliteDb::kDefaultBusyTimeoutMs;
  int64_t markCarried_ = 0;
};

}  // namespace zr3
