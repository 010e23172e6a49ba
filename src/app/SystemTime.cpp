#include "app/SystemTime.h"

#include <cstdio>

namespace zr3 {
namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the end. 1970-01-01 becomes year 1969 with doy 306.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yoe 399, which keeps yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365; without them the last days of a
  // span would slip into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
  // moves those two into the following calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

int DayOfWeek(int year, int month, int day) {
  const int64_t days = DaysFromCivil(year, month, day);
  // The remainder may be negative, from -6 to 6; adding 11 makes it positive and places day 0 on
  // 4, Thursday. Day -1 gives 10 % 7 = 3, Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

int64_t SystemTime::ToEpochSeconds() const {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

SystemTime SystemTime::FromEpochSeconds(int64_t seconds, uint16_t ms) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Times before 1970 leave a negative remainder, so a day is borrowed: -1 second becomes day -1
  // with 86399 seconds, 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  SystemTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);
  t.hour = static_cast<uint16_t>(rem / 3600);
  t.minute = static_cast<uint16_t>(rem % 3600 / 60);
  t.second = static_cast<uint16_t>(rem % 60);
  t.milliseconds = ms;
  return t;
}

SystemTime SystemTime::AddSeconds(int64_t seconds) const {
  return FromEpochSeconds(ToEpochSeconds() + seconds, milliseconds);
}

std::string SystemTime::ToIsoText() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute,
                second);
  return buf;
}

bool SystemTime::FromIsoText(const std::string& text, SystemTime& out) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  char sep = ' ';
  int n = std::sscanf(text.c_str(), "%4u-%2u-%2u%c%2u:%2u:%2u.%3u", &y, &mo, &d, &sep, &h, &mi, &s,
                      &ms);
  if (n < 3 || (n > 3 && n < 6) || (n >= 4 && sep != ' ' && sep != 'T')) return false;
  if (mo < 1 || mo > 12 || d < 1 ||
      static_cast<int>(d) > DaysInMonth(static_cast<int>(y), static_cast<int>(mo)) || h > 23 ||
      mi > 59 || s > 59)
    return false;
  out = Make(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
             static_cast<int>(mi), static_cast<int>(s), static_cast<int>(ms));
  return true;
}

SystemTime SystemTime::Make(int year, int month, int day, int hour, int minute, int second,
                            int milliseconds) {
  SystemTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.milliseconds = static_cast<uint16_t>(milliseconds);
  t.dayOfWeek = static_cast<uint16_t>(DayOfWeek(year, month, day));
  return t;
}

SystemTime SystemTime::FromTm(const std::tm& tm, uint16_t ms) {
  SystemTime t;
  t.year = static_cast<uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<uint16_t>(tm.tm_mon + 1);
  t.day = static_cast<uint16_t>(tm.tm_mday);
  t.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  t.hour = static_cast<uint16_t>(tm.tm_hour);
  t.minute = static_cast<uint16_t>(tm.tm_min);
  t.second = static_cast<uint16_t>(tm.tm_sec);
  t.milliseconds = ms;
  return t;
}

}  // namespace zr3
