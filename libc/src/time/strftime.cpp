// Calendar records as text in the "C" locale.
#include <time.h>

#include "time/calendar.hpp"

namespace {

using libc::calendar::floor_mod;

constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// One conversion's text; every piece fits in 64 bytes.
class Piece {
 public:
  // A limit of 3 gives the short names: "Sunday" is cut to "Sun".
  void text(const char* s, size_t limit = 64) {
    for (size_t i = 0; s[i] != '\0' && i < limit; ++i) put(s[i]);
  }
  // value in decimal, at least width characters, padded with pad ('0' after the sign).
  void number(long long value, int width, char pad) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the most negative value defined; its magnitude does
    // not fit in a long long.
    unsigned long long magnitude = value < 0 ? 0 - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // Runs at least once, so 0 still gives one digit. Digits come out lowest first and are written
    // back in reverse.
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    // The sign counts towards the width: -5 at width 3 becomes "-05" with '0' and " -5" with ' '.
    // Any other pad, such as the 0 that callers pass with width 0, adds nothing.
    int length = n + (value < 0);
    if (pad == ' ') fill(' ', width - length);
    if (value < 0) put('-');
    if (pad == '0') fill('0', width - length);
    while (n > 0) put(digits[--n]);
  }
  // Characters past the 64th are dropped, so no caller can write outside text_.
  void put(char c) {
    if (length_ < sizeof text_) text_[length_++] = c;
  }
  const char* data() const { return text_; }
  size_t length() const { return length_; }

 private:
  // A negative count, from text already wider than its field, writes nothing.
  void fill(char c, int count) {
    for (int i = 0; i < count; ++i) put(c);
  }
  char text_[64];
  size_t length_ = 0;
};

long long year_of(const struct tm* tm) {
  // The long long constant widens the sum, so a tm_year near INT_MAX does not overflow.
  return 1900LL + tm->tm_year;
}

// Hours 0 and 12 both give 12; 13 gives 1.
int hour12(const struct tm* tm) {
  int h = static_cast<int>(floor_mod(tm->tm_hour, 12));
  return h == 0 ? 12 : h;
}

const char* meridiem(const struct tm* tm) {
  return tm->tm_hour < 12 ? "AM" : "PM";
}

void two(Piece& p, long long value) {
  p.number(value, 2, '0');
}

// "HH:MM:SS".
void clock_text(Piece& p, long long hour, const struct tm* tm) {
  two(p, hour);
  p.put(':');
  two(p, tm->tm_min);
  p.put(':');
  two(p, tm->tm_sec);
}

// ISO 8601 weeks start on Monday; week 1 holds the year's first Thursday. Only tm_year,
// tm_yday and tm_wday are read.
struct IsoWeek {
  long long year;
  int week;
};

// jan1_wday counts from Sunday as 0. A year has 53 weeks when it holds 53 Thursdays: it starts on
// a Thursday, or on a Wednesday in a leap year.
int iso_weeks_in(long long year, int jan1_wday) {
  bool long_year = jan1_wday == 4 || (jan1_wday == 3 && libc::calendar::is_leap(year));
  return long_year ? 53 : 52;
}

// The first days of January may belong to the last week of the year before, and the last days of
// December to week 1 of the next. Friday 1 January 2021 has tm_yday 0 and tm_wday 5, so week is (0
// + 1 - 5 + 10) / 7 = 0; 2020 began on a Wednesday and was a leap year, which gives week 53 of
// 2020.
IsoWeek iso_week(const struct tm* tm) {
  long long year = year_of(tm);
  long long iso_wday = floor_mod(tm->tm_wday - 1, 7) + 1;  // Monday 1 to Sunday 7
  int jan1 = static_cast<int>(floor_mod(tm->tm_wday - tm->tm_yday, 7));
  // tm_yday + 1 - iso_wday + 4 is the day of the year of this week's Thursday; adding 6 more
  // before dividing by 7 rounds up to that Thursday's number.
  long long week = (tm->tm_yday + 1 - iso_wday + 10) / 7;
  if (week < 1) {
    int days_before = libc::calendar::is_leap(year - 1) ? 366 : 365;
    return {year - 1, iso_weeks_in(year - 1, static_cast<int>(floor_mod(jan1 - days_before, 7)))};
  }
  // Tuesday 31 December 2024 computes as week 53, but 2024 began on a Monday and has 52, so it is
  // week 1 of 2025.
  if (week > iso_weeks_in(year, jan1)) return {year + 1, 1};
  return {year, static_cast<int>(week)};
}

// The text of conversion c; false when c is not one.
bool convert(char c, const struct tm* tm, Piece& p) {
  // The remainder keeps the index inside the table even for a field out of range: a tm_wday of 7
  // reads as Sunday.
  const char* day = kDayNames[floor_mod(tm->tm_wday, 7)];
  const char* month = kMonthNames[floor_mod(tm->tm_mon, 12)];
  switch (c) {
    case '%':
      p.put('%');
      break;
    case 'a':
      p.text(day, 3);
      break;
    case 'A':
      p.text(day);
      break;
    case 'b':
    case 'h':
      p.text(month, 3);
      break;
    case 'B':
      p.text(month);
      break;
    case 'c':
      p.text(day, 3);
      p.put(' ');
      p.text(month, 3);
      p.put(' ');
      p.number(tm->tm_mday, 2, ' ');
      p.put(' ');
      clock_text(p, tm->tm_hour, tm);
      p.put(' ');
      p.number(year_of(tm), 0, 0);
      break;
    case 'C':
      two(p, year_of(tm) / 100);
      break;
    case 'd':
      two(p, tm->tm_mday);
      break;
    case 'D':
    case 'x':
      two(p, tm->tm_mon + 1LL);
      p.put('/');
      two(p, tm->tm_mday);
      p.put('/');
      two(p, floor_mod(year_of(tm), 100));
      break;
    case 'e':
      p.number(tm->tm_mday, 2, ' ');
      break;
    case 'F':
      p.number(year_of(tm), 0, 0);
      p.put('-');
      two(p, tm->tm_mon + 1LL);
      p.put('-');
      two(p, tm->tm_mday);
      break;
    case 'g':
      // The year of the ISO week, not of the date: 1 January 2021 gives 20 here and 21 for %y.
      two(p, floor_mod(iso_week(tm).year, 100));
      break;
    case 'G':
      p.number(iso_week(tm).year, 0, 0);
      break;
    case 'H':
      two(p, tm->tm_hour);
      break;
    case 'I':
      two(p, hour12(tm));
      break;
    case 'j':
      p.number(tm->tm_yday + 1LL, 3, '0');
      break;
    case 'm':
      two(p, tm->tm_mon + 1LL);
      break;
    case 'M':
      two(p, tm->tm_min);
      break;
    case 'n':
      p.put('\n');
      break;
    case 'p':
      p.text(meridiem(tm));
      break;
    case 'r':
      clock_text(p, hour12(tm), tm);
      p.put(' ');
      p.text(meridiem(tm));
      break;
    case 'R':
      two(p, tm->tm_hour);
      p.put(':');
      two(p, tm->tm_min);
      break;
    case 's': {
      // mktime normalises its argument in place, so it gets a copy and the caller's const record
      // stays as it was.
      struct tm copy = *tm;
      p.number(mktime(&copy), 0, 0);
      break;
    }
    case 'S':
      two(p, tm->tm_sec);
      break;
    case 't':
      p.put('\t');
      break;
    case 'T':
    case 'X':
      clock_text(p, tm->tm_hour, tm);
      break;
    case 'u':
      // Sunday, 0 in tm_wday, becomes 7.
      p.number(floor_mod(tm->tm_wday - 1, 7) + 1, 0, 0);
      break;
    case 'U':
      // Counts the Sundays up to and including this day, so days before the first Sunday are week
      // 00. For 1 January, a Sunday gives 7 / 7 = 1 and a Monday 6 / 7 = 0.
      two(p, (tm->tm_yday + 7LL - floor_mod(tm->tm_wday, 7)) / 7);
      break;
    case 'V':
      two(p, iso_week(tm).week);
      break;
    case 'w':
      p.number(tm->tm_wday, 0, 0);
      break;
    case 'W':
      // As %U, with Monday as the first day of the week.
      two(p, (tm->tm_yday + 7LL - floor_mod(tm->tm_wday - 1, 7)) / 7);
      break;
    case 'y':
      two(p, floor_mod(year_of(tm), 100));
      break;
    case 'Y':
      p.number(year_of(tm), 0, 0);
      break;
    case 'z':
      p.text("+0000");
      break;
    case 'Z':
      p.text("UTC");
      break;
    // Also reached by the NUL after a trailing '%', so strftime returns before its loop could step
    // past the end of the format.
    default:
      return false;
  }
  return true;
}

}  // namespace

// Each step of the format becomes one Piece, copied only if it fits whole with the terminator:
// "%Y" for 2024 needs max of at least 5. On a 0 return the buffer may hold earlier pieces without
// a terminator.
extern "C" size_t strftime(char* __restrict buf, size_t max, const char* __restrict fmt,
                           const struct tm* __restrict tm) {
  // Nothing fits, not even the terminator.
  if (max == 0) return 0;
  size_t length = 0;
  for (const char* f = fmt; *f != '\0'; ++f) {
    Piece piece;
    if (*f != '%') {
      piece.put(*f);
    } else {
      ++f;
      // The E and O modifiers are skipped, so %Ey gives the same text as %y.
      if (*f == 'E' || *f == 'O') ++f;
      if (!convert(*f, tm, piece)) return 0;
    }
    // The terminator must still fit after the piece.
    if (length + piece.length() >= max) return 0;
    for (size_t i = 0; i < piece.length(); ++i) buf[length++] = piece.data()[i];
  }
  buf[length] = '\0';
  return length;
}
