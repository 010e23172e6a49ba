#pragma once
// Reads the tables of a legacy Jet 4.0 results file ("PDB.mdb" of the
// Windows stations). mdbtools' readers crash on some damaged files, so the
// file is read by the reader program (zr3-mdb-reader) in a process of its
// own, started with an argument vector; its stream is decoded here. Values
// come out as the results file holds them: integers, singles (exact float
// values), dates as "yyyy-mm-dd hh:mm:ss" text, texts and memos as UTF-8,
// NULL as DbNull (the library cannot tell an empty text from NULL: both read
// as NULL).
//
// Whatever becomes of the reader (killed by a signal, a non-zero exit, a
// stream cut short or malformed, no answer for the idle limit, the program
// missing) is a failure with its reason in `error`; the child is always
// reaped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/SqliteDb.h"

namespace zr3 {

// Where the reader program is, relative to the program directory.
inline constexpr const char* kLegacyMdbReaderProgram = "Service/zr3-mdb-reader";

class LegacyMdbReader {
 public:
  // `program`: the reader program (a front end finds it with
  // FindHelperProgram). Without one it is looked for beside the running
  // executable.
  explicit LegacyMdbReader(std::filesystem::path program = {});
  ~LegacyMdbReader();
  LegacyMdbReader(const LegacyMdbReader&) = delete;
  LegacyMdbReader& operator=(const LegacyMdbReader&) = delete;

  // False when the build has no reader, the reader program is missing or
  // the file is not there; `error` says why. The file itself is opened by
  // each ReadTable (a file that is no Jet database fails there).
  bool Open(const std::string& path, std::string& error);
  void Close();
  // Whether this build has the reader program (mdbtools was found).
  static bool Available();

  // Reads a table row by row. `columns` receives the column names first;
  // `onRow` gets each row's values in that order (it may move them out) and
  // may stop the read by returning false. `rowCount` (optional) receives the table's row count
  // before the first row. A read that ends with another number of rows than
  // the catalogue states, or meets a value it cannot read, is a damaged file:
  // false, with `error` naming the count or the value.
  bool ReadTable(const std::string& table, std::vector<std::string>& columns,
                 const std::function<bool(std::vector<DbValue>&)>& onRow, std::string& error,
                 int64_t* rowCount = nullptr);

  // The last line the reader wrote on its standard error in the last
  // failed call (e.g. "error: reading page 13096 failed."), for the log;
  // empty when it wrote none.
  const std::string& Diagnostic() const { return diagnostic_; }
  // How long the reader may send nothing before it is ended.
  void SetIdleLimitMs(uint32_t ms) { idleLimitMs_ = ms; }
  static constexpr uint32_t kDefaultIdleLimitMs = 120000;

 private:
  bool ProgramFound() const;
  static std::string MissingText();
  bool Run(const std::vector<std::string>& arguments, std::vector<std::string>& columns,
           const std::function<bool(std::vector<DbValue>&)>& onRow, std::string& error,
           int64_t* rowCount);

  std::filesystem::path program_;
  std::string path_;
  bool open_ = false;
  std::string diagnostic_;
  uint32_t idleLimitMs_ = kDefaultIdleLimitMs;
};

}  // namespace zr3
