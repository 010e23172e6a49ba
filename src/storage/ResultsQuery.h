#pragma once
// The searches of the results file, one factory per query shape the program
// uses. The SQL text comes only from here; every value is a bound parameter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/SystemTime.h"
#include "storage/SqliteDb.h"

namespace zr3 {

class ResultsQuery {
 public:
  // Archive search: rows of a mode, optionally of one serial, optionally with
  // the print date in [from, to], ordered by print date (rows of the same
  // print date in the order they were stored).
  static ResultsQuery ArchiveSearch(int mode, std::optional<uint32_t> serial = {},
                                    std::optional<SystemTime> from = {},
                                    std::optional<SystemTime> to = {});
  // The statistics' rows: a mode, the print date in [from, to], optionally
  // one model code (VersionInfo's byte) and one verifier, in print-date
  // order (the mode + print date index walks them).
  // `before` (optional) ends the range short of that print date instead.
  static ResultsQuery Statistics(int mode, const SystemTime& from, const SystemTime& to,
                                 std::optional<uint8_t> model = {},
                                 std::optional<std::string> verifier = {},
                                 std::optional<SystemTime> before = {});
  // The newest row of a serial by index (acceptance sheet) or by print date
  // (report data, passports).
  static ResultsQuery LatestOfSerialByIndex(uint32_t serial);
  static ResultsQuery LatestOfSerialByPrintDate(uint32_t serial);
  // The newest row of a mode and serial by print date (report window).
  static ResultsQuery LatestOfModeAndSerial(int mode, uint32_t serial);
  // Every row of a serial, newest print date first (carry-over).
  static ResultsQuery SerialNewestFirst(uint32_t serial);
  // The row a write left: serial and run date to the second.
  static ResultsQuery ReadBack(uint32_t serial, const SystemTime& date);
  // Every row in index order.
  static ResultsQuery All();
  // The row with this index.
  static ResultsQuery ByIndex(int32_t index);
  // The rows with these indexes, in index order.
  static ResultsQuery ByIndexes(const std::vector<int32_t>& indexes);

  // The statement reading whole rows.
  const std::string& Sql() const { return sql_; }
  // The same rows in the same order with only the given select list.
  std::string SqlSelecting(std::string_view columns) const;
  const std::vector<DbValue>& Values() const { return values_; }

 private:
  // `tail` is everything after the select list: FROM, WHERE, ORDER BY.
  ResultsQuery(std::string tail, std::vector<DbValue> values)
      : tail_(std::move(tail)), sql_("SELECT *" + tail_), values_(std::move(values)) {}
  std::string tail_;
  std::string sql_;
  std::vector<DbValue> values_;
};

// The serial as the Long column holds it.
inline int64_t SerialValue(uint32_t serial) { return static_cast<int32_t>(serial); }

}  // namespace zr3
