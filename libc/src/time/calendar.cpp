#include "time/calendar.hpp"

#include <limits.h>

namespace libc::calendar {

// Days and eras as in H. Hinnant's "chrono-Compatible Low-Level Date Algorithms": years
// start on March 1 so that the leap day ends them, and 400-year eras repeat exactly.
namespace {

constexpr long long kDaysPerEra = 146097;
constexpr long long kEpochShift = 719468;  // 0000-03-01 to 1970-01-01

struct Civil {
  long long year;
  int month;  // 1-12
  int day;    // 1-31
  int yday;   // 0-365
};

Civil civil_from_days(long long days) {
  long long z = days + kEpochShift;
  long long era = floor_div(z, kDaysPerEra);
  long long doe = z - era * kDaysPerEra;                                  // 0-146096
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0-399
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0-365
  long long mp = (5 * doy + 2) / 153;                                     // 0-11, March first
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January 1 is day 306 of the March year; March 1 comes after a February of 28 or 29
  // days, by the leap rule on the year of the era (the era's length is a multiple of 400).
  bool leap = yoe % 4 == 0 && (yoe % 100 != 0 || yoe == 0);
  int yday = static_cast<int>(mp >= 10 ? doy - 306 : doy + 59 + leap);
  return {yoe + era * 400 + (month <= 2), month, day, yday};
}

}  // namespace

long long days_from_civil(long long year, long long month, long long day) {
  year -= month <= 2;
  long long era = floor_div(year, 400);
  long long yoe = year - era * 400;  // 0-399
  long long doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kEpochShift;
}

bool is_leap(long long year) {
  return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

bool break_down(long long t, struct tm* out) {
  long long days = floor_div(t, kSecondsPerDay);
  long long secs = t - days * kSecondsPerDay;
  Civil date = civil_from_days(days);
  long long tm_year = date.year - 1900;
  if (tm_year < INT_MIN || tm_year > INT_MAX) return false;
  out->tm_sec = static_cast<int>(secs % 60);
  out->tm_min = static_cast<int>(secs / 60 % 60);
  out->tm_hour = static_cast<int>(secs / 3600);
  out->tm_mday = date.day;
  out->tm_mon = date.month - 1;
  out->tm_year = static_cast<int>(tm_year);
  out->tm_wday = static_cast<int>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
  out->tm_yday = date.yday;
  out->tm_isdst = 0;
  return true;
}

long long seconds_of(const struct tm& tm) {
  // Whole years first, so the month is in range for the day count.
  long long year = 1900LL + tm.tm_year + floor_div(tm.tm_mon, 12);
  long long month = floor_mod(tm.tm_mon, 12) + 1;
  long long days = days_from_civil(year, month, 1) + tm.tm_mday - 1;
  return days * kSecondsPerDay + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec;
}

}  // namespace libc::calendar
