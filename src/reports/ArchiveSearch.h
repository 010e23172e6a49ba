#pragma once
// The archive search: its criteria (serial and/or print-date range of the
// current mode), kept in Settings\ArchReports between runs, the query they
// make, and the texts of the found-records list. The window only shows this.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ProfileStore.h"
#include "app/SystemTime.h"
#include "storage/ResultsListEntry.h"
#include "storage/ResultsQuery.h"

namespace zr3 {

inline constexpr const char* kArchiveNoCriterion = "Выберите не менее одного критерия для поиска!";
inline constexpr const char* kArchiveNothingFound = "Не найдено ни одной записи!";

// A day of the search range as the profile keeps it: two-digit year
// (year - 2000, modulo 256).
struct ArchiveDay {
  int day = 0;
  int month = 0;
  int year2 = 0;

  bool operator==(const ArchiveDay&) const = default;
  bool IsValid() const { return day >= 1 && day <= 31 && month >= 1 && month <= 12; }
  static ArchiveDay FromDate(const SystemTime& t);
  // The day at the given time of day, four-digit year.
  SystemTime At(int hour, int minute, int second) const;
};

struct ArchiveSearchCriteria {
  uint32_t serial = 1;
  bool useSerial = true;
  bool useDates = false;
  ArchiveDay from, to;

  // Reads Settings\ArchReports; a stored day that is no valid date becomes
  // `today`.
  static ArchiveSearchCriteria Load(const CProfileStore& store, const SystemTime& today);
  // Writes all nine keys (the dates also when they are not searched by).
  bool Save(CProfileStore& store) const;

  // Empty when the search may run, else the message.
  std::string Check() const;
  // Rows of `mode`, optionally of the serial, optionally printed from
  // 00:00:00 of the first day to 23:59:59 of the last, by print date.
  ResultsQuery Query(int mode) const;
};

// The serial edit's text: every "-" removed, then its leading decimal
// digits (0 when none).
uint32_t ArchiveSerialFromText(std::string_view text);

// One line of the found-records list.
struct ArchiveRow {
  std::string number;    // "%d" from 1
  std::string serial;    // FormatSerialNumber
  std::string date;      // "dd.mm.yyyy hh:mm:ss" of DatePrint
  std::string verifier;  // Poveritel
};
ArchiveRow ArchiveRowOf(size_t position, const ResultsListEntry& entry);

// The keys of the found rows that are ticked, in list order: the whole
// records are read only for these.
std::vector<int32_t> TickedIndexes(const std::vector<ResultsListEntry>& found,
                                   const std::vector<bool>& ticked);

}  // namespace zr3
