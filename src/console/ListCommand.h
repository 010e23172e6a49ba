#pragma once
// Finding stored results again: the list command (the archive search of the
// results file, newest first, as aligned text or tab-separated values) and
// the choice of the record a protocol is printed from.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/SystemTime.h"
#include "storage/ResultsStore.h"

namespace zr3 {

struct ListFilter {
  int mode = 0;  // 1: acceptance-control records
  std::optional<uint32_t> serial;
  std::optional<SystemTime> from;  // print date from 00:00:00 of this day
  std::optional<SystemTime> to;    // up to 23:59:59 of this day
  size_t limit = 0;                // 0: every record
};

// The filter of the list command's options (dates and serial checked by the
// argument parser already); `mode` is the program's mode.
ListFilter ListFilterFromOptions(const std::string& serial, const std::string& from,
                                 const std::string& to, const std::string& limit, int mode);

// The list command on an open results file: the lines to `out`. Nothing
// found: `say` gets why (the --otk hint for a serial of the other mode) and
// the result is 1; else 0.
int RunListCommand(ResultsStore& db, const ListFilter& filter, bool tsv, std::ostream& out,
                   const std::function<void(const std::string&)>& say, IUserInterface* reporter);

// The records of the filter, newest print date first. False when the file
// could not be read (the reporter was told).
bool ListRecords(ResultsStore& db, const ListFilter& filter, std::vector<ResultsRecord>& out,
                 IUserInterface* reporter);

// One line per record: index, serial as printed, print date, mode, verifier,
// verdict, sticker number (stickers: by record key; empty when none). Text:
// a header and aligned columns; tsv: a header row and the fields separated
// by tabs.
std::vector<std::string> ListLines(const std::vector<ResultsRecord>& records, bool tsv,
                                   const std::map<int32_t, std::string>& stickers = {});

// "ГОДЕН" or "НЕ ГОДЕН" as the protocol judges the record.
std::string RecordVerdict(const ResultsRecord& record);

// Which record of a serial a protocol is printed from.
struct ProtocolChoice {
  int mode = 0;
  uint32_t serial = 0;
  std::optional<SystemTime> day;  // --date: the newest record of that day
  std::optional<int32_t> index;   // --index: that record
};

// The chosen record, or false with the message for the operator in *why
// (no record at all: "Для прибора №%u не найдены результаты поверки!"; only
// records of the other mode: says so and names --otk).
bool ChooseProtocolRecord(ResultsStore& db, const ProtocolChoice& choice, ResultsRecord& out,
                          std::string* why, IUserInterface* reporter);

// The message when a serial has no record of `mode`: the wording of the
// protocol list, or the hint at the other mode when only that one has some.
std::string NoRecordMessage(ResultsStore& db, int mode, uint32_t serial, IUserInterface* reporter);

}  // namespace zr3
