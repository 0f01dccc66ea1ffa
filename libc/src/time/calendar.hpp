// The proleptic Gregorian calendar in UTC: day counts, breakdown and normalisation, in
// closed form so that any 64-bit time costs the same few operations.
#pragma once

#include <time.h>

namespace libc::calendar {

constexpr long long kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given date; day is counted linearly, so day 0 is the last
// day of the month before.
long long days_from_civil(long long year, long long month, long long day);

// Floor division and the matching non-negative remainder.
constexpr long long floor_div(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr long long floor_mod(long long a, long long b) {
  return a - floor_div(a, b) * b;
}

bool is_leap(long long year);

// The UTC breakdown of t into out; false (out untouched) when its year does not fit
// tm_year.
bool break_down(long long t, struct tm* out);

// The calendar time of the record read as UTC, fields out of range counted on into the
// next larger unit. Never overflows for any int fields.
long long seconds_of(const struct tm& tm);

}  // namespace libc::calendar
