#include "storage/ResultsQuery.h"

#include "model/DeviceLayouts.h"
#include "storage/ResultsSchema.h"

namespace zr3 {

// The columns go into the SQL text unbound, so pass only fixed column lists. Values() still fits,
// as long as the list adds no placeholders.
std::string ResultsQuery::SqlSelecting(std::string_view columns) const {
  std::string sql = "SELECT ";
  sql += columns;
  return sql + tail_;
}

ResultsQuery ResultsQuery::ArchiveSearch(int mode, std::optional<uint32_t> serial,
                                         std::optional<SystemTime> from,
                                         std::optional<SystemTime> to) {
  std::string sql = " FROM \"Results\" WHERE \"Mode\"=?";
  std::vector<DbValue> v{int64_t{mode}};
  if (serial) {
    sql += " AND \"Serial\"=?";
    // Serials above 2147483647 are bound as negatives, for example 4294967295 as -1.
    v.push_back(SerialValue(*serial));
  }
  // A single bound is ignored: the date filter needs both ends.
  if (from && to) {
    sql += " AND \"DatePrint\" >= ? AND \"DatePrint\" <= ?";
    v.push_back(results::DateText(*from));
    v.push_back(results::DateText(*to));
  }
  sql += " ORDER BY \"DatePrint\", \"Index\"";
  return ResultsQuery(sql, std::move(v));
}

ResultsQuery ResultsQuery::Statistics(int mode, const SystemTime& from, const SystemTime& to,
                                      std::optional<uint8_t> model,
                                      std::optional<std::string> verifier,
                                      std::optional<SystemTime> before) {
  std::string sql =
      " FROM \"Results\" WHERE \"Mode\"=? AND \"DatePrint\" >= ? AND \"DatePrint\" <= ?";
  std::vector<DbValue> v{int64_t{mode}, results::DateText(from), results::DateText(to)};
  if (model) {
    // The model byte's two hex digits inside VersionInfo.
    sql += " AND upper(substr(\"VersionInfo\", ?, 2))=?";
    v.push_back(int64_t{2 * static_cast<int64_t>(VersionBlock::kModelCodeOffset) + 1});
    static const char kDigits[] = "0123456789ABCDEF";
    v.push_back(std::string{kDigits[*model >> 4], kDigits[*model & 15]});
  }
  if (verifier) {
    sql += " AND \"Poveritel\"=?";
    v.push_back(*verifier);
  }
  if (before) {
    sql += " AND \"DatePrint\" < ?";
    v.push_back(results::DateText(*before));
  }
  sql += " ORDER BY \"DatePrint\", \"Index\"";
  return ResultsQuery(sql, std::move(v));
}

ResultsQuery ResultsQuery::LatestOfSerialByIndex(uint32_t serial) {
  return ResultsQuery(" FROM \"Results\" WHERE \"Serial\"=? ORDER BY \"Index\" DESC LIMIT 1",
                      {SerialValue(serial)});
}

ResultsQuery ResultsQuery::LatestOfSerialByPrintDate(uint32_t serial) {
  return ResultsQuery(" FROM \"Results\" WHERE \"Serial\"=? ORDER BY \"DatePrint\" DESC LIMIT 1",
                      {SerialValue(serial)});
}

ResultsQuery ResultsQuery::LatestOfModeAndSerial(int mode, uint32_t serial) {
  return ResultsQuery(
      " FROM \"Results\" WHERE \"Mode\"=? AND \"Serial\"=? ORDER BY \"DatePrint\" DESC "
      "LIMIT 1",
      {int64_t{mode}, SerialValue(serial)});
}

ResultsQuery ResultsQuery::SerialNewestFirst(uint32_t serial) {
  return ResultsQuery(" FROM \"Results\" WHERE \"Serial\"=? ORDER BY \"DatePrint\" DESC",
                      {SerialValue(serial)});
}

// If several rows share serial and run date, the lowest index wins.
ResultsQuery ResultsQuery::ReadBack(uint32_t serial, const SystemTime& date) {
  return ResultsQuery(
      " FROM \"Results\" WHERE (\"Serial\"=? AND \"Date\"=?) ORDER BY \"Index\" LIMIT 1",
      {SerialValue(serial), results::DateText(date)});
}

ResultsQuery ResultsQuery::All() {
  return ResultsQuery(" FROM \"Results\" ORDER BY \"Index\"", {});
}

ResultsQuery ResultsQuery::ByIndex(int32_t index) {
  return ResultsQuery(" FROM \"Results\" WHERE \"Index\"=?", {int64_t{index}});
}

// Duplicate indexes still return their row once; an empty list gives IN (), which SQLite accepts
// and which matches nothing.
ResultsQuery ResultsQuery::ByIndexes(const std::vector<int32_t>& indexes) {
  std::string sql = " FROM \"Results\" WHERE \"Index\" IN (";
  std::vector<DbValue> v;
  v.reserve(indexes.size());
  for (size_t i = 0; i < indexes.size(); ++i) {
    sql += i == 0 ? "?" : ",?";
    v.push_back(int64_t{indexes[i]});
  }
  sql += ") ORDER BY \"Index\"";
  return ResultsQuery(sql, std::move(v));
}

}  // namespace zr3
