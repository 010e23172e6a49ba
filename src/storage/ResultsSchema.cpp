#include "storage/ResultsSchema.h"

#include <cmath>
#include <cstdio>

namespace zr3::results {

const std::string& TemplateSql() {
  static const std::string sql = R"SQL(
CREATE TABLE "Results" (
  "Index" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Serial" INTEGER,
  "Date" TEXT,
  "Poveritel" TEXT(50),
  "Mode" INTEGER,
  "VersionInfo" TEXT,
  "A1" TEXT,
  "A2" TEXT,
  "C1" TEXT,
  "C2" TEXT,
  "DatePrint" TEXT,
  "Kalibr" TEXT,
  "KalibrDataLength" INTEGER,
  "KalibrCrc" INTEGER,
  "Ext_Temperature" REAL,
  "Ext_Pressure" REAL,
  "Ext_Humidity" REAL
);
CREATE TABLE "PoveritelList" (
  "Index" INTEGER PRIMARY KEY AUTOINCREMENT,
  "FamilyName" TEXT(50),
  "Mode" INTEGER
);
)SQL";
  return sql;
}

const std::string& IndexSql() {
  static const std::string sql = R"SQL(
DROP INDEX IF EXISTS "ResultsSerialDatePrint";
DROP INDEX IF EXISTS "ResultsModeDatePrint";
CREATE INDEX IF NOT EXISTS "ResultsBySerial" ON "Results"
  ("Serial", "DatePrint", "Index", "Mode", "Poveritel", "VersionInfo");
CREATE INDEX IF NOT EXISTS "ResultsByModeDate" ON "Results"
  ("Mode", "DatePrint", "Index", "Poveritel", "VersionInfo");
)SQL";
  return sql;
}

const std::string& IndexStatisticsSql() {
  // What the planner cannot know of an empty or young file: a mode holds
  // half the rows, a serial about ten, a print date one. Without this a
  // search of one serial may walk a whole mode in date order.
  static const std::string sql = R"SQL(
ANALYZE "PoveritelList";
DELETE FROM sqlite_stat1 WHERE tbl='Results';
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES
  ('Results', NULL, '1000000'),
  ('Results', 'ResultsBySerial', '1000000 10 1 1 1 1 1'),
  ('Results', 'ResultsByModeDate', '1000000 500000 1 1 1 1');
ANALYZE sqlite_schema;
)SQL";
  return sql;
}

bool IsValidDate(const SystemTime& t) {
  return t.year >= 100 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

std::string DateText(const SystemTime& t) {
  if (!IsValidDate(t)) return kZeroDateText;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

namespace {

// The form every date column holds, "yyyy-mm-dd hh:mm:ss", read without the
// general scanner (a search reads thousands of them).
bool ParseColumnDate(std::string_view text, SystemTime& out) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return false;
  auto number = [&](size_t at, size_t digits, int& value) {
    value = 0;
    for (size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
      !number(14, 2, mi) || !number(17, 2, sec))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || sec > 59)
    return false;
  out = SystemTime::Make(y, mo, d, h, mi, sec, 0);
  return true;
}

}  // namespace

bool ParseDateText(std::string_view text, SystemTime& out) {
  SystemTime t;
  if (ParseColumnDate(text, t)) {
    if (!IsValidDate(t)) return false;
    out = t;
    return true;
  }
  if (!SystemTime::FromIsoText(std::string(text), t) || !IsValidDate(t)) return false;
  t.milliseconds = 0;
  out = t;
  return true;
}

// OLE dates count days from 1899-12-30; the fraction is the time of day, and
// for negative values it counts forward from the day (Jet's convention).
SystemTime FromOleDate(double days) {
  // Jet keeps dates from year 100 to 9999; anything else (a damaged cell,
  // NaN) is no date at all, and would overflow the conversion below.
  if (!std::isfinite(days) || days < -657435.0 || days > 2958466.0) return SystemTime{};
  double whole = std::trunc(days);
  double frac = std::fabs(days - whole);
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  const int64_t base = SystemTime{1899, 12, 6, 30, 0, 0, 0, 0}.ToEpochSeconds();
  return SystemTime::FromEpochSeconds(base + static_cast<int64_t>(whole) * 86400 + secs);
}

double ToOleDate(const SystemTime& t) {
  const int64_t base = SystemTime{1899, 12, 6, 30, 0, 0, 0, 0}.ToEpochSeconds();
  SystemTime day = t;
  day.hour = day.minute = day.second = day.milliseconds = 0;
  double days = static_cast<double>((day.ToEpochSeconds() - base) / 86400);
  double frac = (t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
  return days >= 0 ? days + frac : days - frac;
}

}  // namespace zr3::results
