#pragma once
// The results file: table and column names, the template it is created from,
// the columns the schema upgrade adds, and how the statements of the Windows
// stations' Jet engine are written for SQLite.
//
// Jet -> SQLite, once for every statement of the storage code:
//   SELECT TOP 1 ...              -> SELECT ... LIMIT 1
//   archive search ORDER BY DatePrint
//                                 -> ORDER BY DatePrint, Index (one order for rows of the same
//                                    print date, whether the list or the whole rows are read)
//   #yyyy-mm-dd hh:mm:ss# literal -> a bound text value 'yyyy-mm-dd hh:mm:ss'; every date column
//                                    holds that text, so =, <, >= and ORDER BY compare as dates
//   date 0 (1899-12-30 00:00)     -> the text '1899-12-30 00:00:00'
//   DELETE * FROM t               -> DELETE FROM t
//   [name] identifiers            -> "name"
//   UPDATE a INNER JOIN b ON c SET a.x=b.y
//                                 -> UPDATE a SET x=b.y FROM b WHERE c
//   INSERT INTO t SELECT .. FROM t AS DEST RIGHT JOIN [file].t AS SRC ON k WHERE DEST.k IS NULL
//                                 -> ATTACH ? AS src; INSERT INTO t (cols) SELECT ..
//                                    FROM src.t AS SRC LEFT JOIN main.t AS DEST
//                                    ON (SRC.k IS DEST.k AND ..) WHERE DEST.rowid IS NULL
//                                    (keys match NULL-safely, so a second import adds nothing)
//   Jet types: DATE -> TEXT, MEMO [WITH COMPRESSION] -> TEXT, TEXT(n) -> TEXT(n),
//              INTEGER/Long -> INTEGER, SINGLE -> REAL, auto-number -> INTEGER PRIMARY KEY
//   '%s' texts with doubled apostrophes, %d / %u numbers -> bound parameters (always)
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/SystemTime.h"

namespace zr3::results {

constexpr const char* kFileName = "PDB.sqlite";
// The training mode's own results file, beside the real one: a record is a
// training record when it is in this file, and nothing else is.
constexpr const char* kTrainingFileName = "PDB-training.sqlite";
constexpr const char* kLegacyFileName = "PDB.mdb";
constexpr const char* kResultsTable = "Results";
constexpr const char* kVerifierTable = "PoveritelList";

// Positions in the position table of the accessor.
enum Col : int {
  kIndex,
  kSerial,
  kDate,
  kPoveritel,
  kMode,
  kVersionInfo,
  kA1,
  kA2,
  kC1,
  kC2,
  kDatePrint,
  kKalibr,
  kKalibrDataLength,
  kKalibrCrc,
  kExtTemperature,
  kExtPressure,
  kExtHumidity,
  kManufacturer,
  kStateregister,
  kEngineer,
  kProduced,
  kPeriodical,
  kColumnCount
};
constexpr std::array<const char*, kColumnCount> kColumnNames{"Index",
                                                             "Serial",
                                                             "Date",
                                                             "Poveritel",
                                                             "Mode",
                                                             "VersionInfo",
                                                             "A1",
                                                             "A2",
                                                             "C1",
                                                             "C2",
                                                             "DatePrint",
                                                             "Kalibr",
                                                             "KalibrDataLength",
                                                             "KalibrCrc",
                                                             "Ext_Temperature",
                                                             "Ext_Pressure",
                                                             "Ext_Humidity",
                                                             "Manufacturer",
                                                             "Stateregister",
                                                             "Engineer",
                                                             "Produced",
                                                             "Periodical"};
constexpr int kTemplateColumnCount = 17;

enum VerifierCol : int { kVIndex, kVFamilyName, kVMode, kVerifierColumnCount };
constexpr std::array<const char*, kVerifierColumnCount> kVerifierColumnNames{"Index", "FamilyName",
                                                                             "Mode"};

// A column the schema upgrade adds when missing, in upgrade order.
struct UpgradeColumn {
  Col col;
  const char* type;          // SQLite type text
  const char* defaultValue;  // SQL literal or nullptr
};
constexpr const char* kZeroDateText = "1899-12-30 00:00:00";
constexpr std::array<UpgradeColumn, 12> kUpgradeColumns{{
    {kDatePrint, "TEXT", "'1899-12-30 00:00:00'"},
    {kKalibr, "TEXT", nullptr},
    {kKalibrDataLength, "INTEGER", "0"},
    {kKalibrCrc, "INTEGER", "0"},
    {kExtTemperature, "REAL", "24.2"},
    {kExtPressure, "REAL", "101.99"},
    {kExtHumidity, "REAL", "29"},
    {kManufacturer, "TEXT(32)", nullptr},
    {kStateregister, "TEXT(32)", nullptr},
    {kEngineer, "TEXT(32)", nullptr},
    {kProduced, "TEXT", "'1899-12-30 00:00:00'"},
    {kPeriodical, "INTEGER", "0"},
}};

// The empty results file: Results with its seventeen template columns and
// the verifier list.
const std::string& TemplateSql();

// Indexes that match the query shapes: serial + print date for the newest
// record of a serial, the archive search by serial and the merge's key
// lookups; mode + print date for the archive search's date range. Both
// continue with the row's index (rows of one print date stay in the order
// they were stored) and carry what the archive search lists of a row, so
// its list is read from the index alone. Created when missing at every
// open; the indexes they replace are dropped then.
constexpr std::array<const char*, 2> kIndexNames{"ResultsBySerial", "ResultsByModeDate"};
constexpr std::array<const char*, 2> kSupersededIndexNames{"ResultsSerialDatePrint",
                                                           "ResultsModeDatePrint"};
const std::string& IndexSql();
// Fixed statistics of those indexes for the query planner (the shape of the
// data, not its size), written with them.
const std::string& IndexStatisticsSql();

// Date-time <-> column text. Fields that form no valid date give the zero
// date text.
bool IsValidDate(const SystemTime& t);
std::string DateText(const SystemTime& t);
// Text or OLE-date number of a column back to a date-time; false when the
// value is no date.
bool ParseDateText(std::string_view text, SystemTime& out);
SystemTime FromOleDate(double days);
double ToOleDate(const SystemTime& t);

}  // namespace zr3::results
