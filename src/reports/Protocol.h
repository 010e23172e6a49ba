#pragma once
// The verification protocol: tolerance tables, the judgement of a record's
// test-point values, the protocol page and the out-of-range entries that the
// main window lists after each step of a run.
//
// Everything here is a pure function of records and settings; texts are UTF-8.
#include <array>
#include <string>
#include <vector>

#include "app/UserInterface.h"
#include "reports/OutOfRangeEntry.h"
#include "storage/ResultsRecord.h"

namespace zr3 {

// One row of a tolerance table: limits per test point (index 0 = point 1).
struct ToleranceRow {
  const char* name;
  const char* unit;
  float lower[2];
  float upper[2];
};

// The main table (t1 .. Qг, 16 rows) and the pressure table (P1 .. P3).
const std::array<ToleranceRow, 16>& MainToleranceTable();
const std::array<ToleranceRow, 3>& PressureToleranceTable();
// The second limits of row 12 ("Qтв") for models whose first heat input also
// counts the hot-water heat; index 0 = point 1.
inline constexpr float kQtvSecondLower[2] = {8.8573f, 13.7285f};
inline constexpr float kQtvSecondUpper[2] = {8.9087f, 13.7889f};

// Names of the device fault bits 0..6 (bits 5 and 6 have the empty name).
const std::array<const char*, 7>& FaultBitNames();

// One piece of verification equipment from the report header.
struct EquipmentEntry {
  std::string name;
  std::string characteristics;  // may span lines ("\r\n" or "\n")
};
using EquipmentList = std::vector<EquipmentEntry>;

// OutOfRangeEntry (a value that failed its tolerance): app/UserInterface.h.

// The whole page for a list of records, with page breaks between protocols.
// `verdict` (optional) receives 1 when the last record passed, else 0.
std::string BuildProtocolDocument(const std::vector<ResultsRecord>& records,
                                  const EquipmentList& equipment, bool useHeader,
                                  int* verdict = nullptr);

// The HTML of one protocol, without the page frame. `verdict` (optional)
// receives 1 when the record has no failed parameter, else 0.
std::string BuildProtocolBody(const ResultsRecord& record, const EquipmentList& equipment,
                              bool useHeader, int* verdict = nullptr);

// Appends one entry for every applicable value of one table that lies
// outside its limits (NaN included): table 0 and 1 the main table at test
// points 1 and 2, 2 and 3 the pressure table at points 1 and 2. Any other
// index appends nothing.
void CollectOutOfRange(int tableIndex, const ResultsRecord& record,
                       std::vector<OutOfRangeEntry>& list);

// The failed-parameter text of a record, as the protocol prints it: failed
// value names (each once, cut with " и т.д." past 55 characters), then the
// names of the fault bits set at either test point. Empty = the device passed.
std::string FailedParameterText(const ResultsRecord& record);

}  // namespace zr3
