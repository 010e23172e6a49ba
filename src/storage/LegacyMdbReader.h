#pragma once
// Reads the tables of a legacy Jet 4.0 results file ("PDB.mdb" of the
// Windows stations) through mdbtools' library. Values come out as the
// results file holds them: integers, singles (exact float values), dates as
// "yyyy-mm-dd hh:mm:ss" text, texts and memos as UTF-8, NULL as DbNull
// (the library cannot tell an empty text from NULL: both read as NULL).
#include <functional>
#include <string>
#include <vector>

#include "storage/SqliteDb.h"

namespace zr3 {

class LegacyMdbReader {
 public:
  LegacyMdbReader();
  ~LegacyMdbReader();
  LegacyMdbReader(const LegacyMdbReader&) = delete;
  LegacyMdbReader& operator=(const LegacyMdbReader&) = delete;

  // False when the library is missing from the build or the file is no Jet
  // database; `error` says why.
  bool Open(const std::string& path, std::string& error);
  void Close();
  static bool Available();

  // Reads a table row by row. `columns` receives the column names first;
  // `onRow` gets each row's values in that order (it may move them out) and
  // may stop the read by returning false. `rowCount` (optional) receives the table's row count
  // before the first row. A read that ends with another number of rows than
  // the catalogue states, or meets a value it cannot read, is a damaged file:
  // false, with `error` naming the count or the value.
  bool ReadTable(const std::string& table, std::vector<std::string>& columns,
                 const std::function<bool(std::vector<DbValue>&)>& onRow,
                 std::string& error, int64_t* rowCount = nullptr);

 private:
  void* mdb_ = nullptr;
};

}  // namespace zr3
