#pragma once
// The history of stored records: every change of a record after its run
// (its protocol data, a sticker number given later) is one row per field in
// the "ResultsHistory" table of the results file: when, who, which record,
// which field, the old and the new value. Rows are only ever appended: the
// file's own triggers refuse to change or delete them.
#include <cstdint>
#include <string>
#include <vector>

#include "app/SystemTime.h"

namespace zr3 {

class SqliteDb;

// One field of a record as a change leaves it (texts as the column holds
// them: dates "yyyy-mm-dd hh:mm:ss", numbers in decimal).
struct FieldChange {
  std::string field;  // the column's name ("Poveritel", "DatePrint" ...)
  std::string oldValue;
  std::string newValue;

  bool operator==(const FieldChange&) const = default;
};

struct HistoryRow {
  int64_t id = 0;      // order of appending
  SystemTime changed;  // local time of the change
  std::string author;  // the session's verifier, or the system user
  int32_t record = 0;  // the row's "Index" in the results file
  uint32_t serial = 0;
  SystemTime runDate;  // the row's "Date" (its copy in the production database has it too)
  FieldChange change;

  bool operator==(const HistoryRow&) const = default;
};

namespace results {

constexpr const char* kHistoryTable = "ResultsHistory";

// Creates the history table, its index and its guarding triggers when they
// are missing (at every open, as the schema upgrade does).
bool CreateHistoryTable(SqliteDb& db);

}  // namespace results

// The caption of a field for people ("Поверитель" for "Poveritel"); an
// unknown field's own name.
std::string HistoryFieldCaption(const std::string& field);

// A value for people: print dates as "dd.mm.yyyy hh:mm:ss", nothing as "-".
std::string HistoryValueText(const FieldChange& change, const std::string& value);
// "dd.mm.yyyy hh:mm:ss"
std::string HistoryTimeText(const SystemTime& t);

// The name of the system user running the program ("" when unknown).
std::string SystemUserName();

}  // namespace zr3
