#pragma once
// Date and time in the Windows system-time layout (eight 16-bit fields), the
// form every record and device frame carries. Always local time.
#include <cstdint>
#include <ctime>
#include <string>

namespace zr3 {

struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;      // 1..12
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;        // 1..31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;

  bool operator==(const SystemTime&) const = default;

  bool IsZero() const { return year == 0 && month == 0 && day == 0; }

  // Seconds since 1970-01-01 00:00:00 of this local time read as if it were
  // UTC: a time-zone-free count that makes arithmetic and comparisons exact.
  int64_t ToEpochSeconds() const;
  static SystemTime FromEpochSeconds(int64_t seconds, uint16_t milliseconds = 0);

  // This time moved by a number of seconds, with day, month and year carry
  // and the day of the week recomputed.
  SystemTime AddSeconds(int64_t seconds) const;

  // "yyyy-mm-dd hh:mm:ss"
  std::string ToIsoText() const;
  // Parses "yyyy-mm-dd[ hh:mm[:ss[.fff]]]" (also 'T' as separator); false on bad text.
  static bool FromIsoText(const std::string& text, SystemTime& out);

  static SystemTime FromTm(const std::tm& tm, uint16_t milliseconds = 0);
  // A time from its fields, with the day of the week filled in (no checks).
  static SystemTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int milliseconds = 0);
};

int DayOfWeek(int year, int month, int day);  // 0 = Sunday
int DaysInMonth(int year, int month);

}  // namespace zr3
