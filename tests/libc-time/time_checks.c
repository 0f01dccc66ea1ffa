/* The calendar, its text forms, the zone variables and the locale, with the cases where
 * a calendar is easiest to get wrong: the epoch's edges, leap days, normalisation, the
 * limits of tm_year, and strftime's buffer limits. */
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "ctest.h"

static struct tm record(int year, int mon, int mday, int hour, int min, int sec) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return tm;
}

static void check_fields(const struct tm* tm, int year, int mon, int mday, int hour, int min,
                         int sec, int wday, int yday) {
  CHECK(tm != NULL);
  if (tm == NULL) return;
  CHECK_INT(tm->tm_year + 1900, year);
  CHECK_INT(tm->tm_mon, mon);
  CHECK_INT(tm->tm_mday, mday);
  CHECK_INT(tm->tm_hour, hour);
  CHECK_INT(tm->tm_min, min);
  CHECK_INT(tm->tm_sec, sec);
  CHECK_INT(tm->tm_wday, wday);
  CHECK_INT(tm->tm_yday, yday);
  CHECK_INT(tm->tm_isdst, 0);
}

static void breakdown(void) {
  static const struct {
    time_t t;
    int year, mon, mday, hour, min, sec, wday, yday;
  } cases[] = {
      {0, 1970, 0, 1, 0, 0, 0, 4, 0},
      {-1, 1969, 11, 31, 23, 59, 59, 3, 364},
      {951782400, 2000, 1, 29, 0, 0, 0, 2, 59}, /* the leap day of 2000 */
      {951868800, 2000, 2, 1, 0, 0, 0, 3, 60},
      {-2208988800LL, 1900, 0, 1, 0, 0, 0, 1, 0}, /* 1900 is not a leap year */
      {4107542400LL, 2100, 2, 1, 0, 0, 0, 1, 59}, /* nor is 2100 */
      {253402300799LL, 9999, 11, 31, 23, 59, 59, 5, 364},
      {-62135596800LL, 1, 0, 1, 0, 0, 0, 1, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct tm out;
    memset(&out, 0x55, sizeof out);
    struct tm* r = gmtime_r(&cases[i].t, &out);
    CHECK(r == &out);
    check_fields(r, cases[i].year, cases[i].mon, cases[i].mday, cases[i].hour, cases[i].min,
                 cases[i].sec, cases[i].wday, cases[i].yday);
    struct tm* shared = gmtime(&cases[i].t);
    CHECK(shared != &out);
    CHECK(localtime(&cases[i].t) == shared);
    CHECK(shared != NULL && memcmp(shared, &out, sizeof out) == 0);
    struct tm local;
    CHECK(localtime_r(&cases[i].t, &local) == &local && memcmp(&local, &out, sizeof out) == 0);
  }
}

/* Years beyond tm_year: no result, and promptly (no walk over billions of years). */
static void breakdown_limits(void) {
  time_t huge[] = {INT64_MAX, INT64_MIN, 67768036191676800LL, -67768040609740801LL};
  for (size_t i = 0; i < sizeof huge / sizeof huge[0]; ++i) {
    struct tm out;
    errno = 0;
    CHECK(gmtime_r(&huge[i], &out) == NULL);
    CHECK_INT(errno, EOVERFLOW);
    errno = 0;
    CHECK(gmtime(&huge[i]) == NULL);
    CHECK_INT(errno, EOVERFLOW);
  }
  /* The last second of the largest year that fits, and the first of the smallest. */
  time_t last = 67768036191676799LL;
  struct tm out;
  CHECK(gmtime_r(&last, &out) != NULL);
  CHECK_INT(out.tm_year, INT_MAX);
  CHECK_INT(out.tm_mon, 11);
  CHECK_INT(out.tm_mday, 31);
  CHECK_INT(out.tm_sec, 59);
  time_t first = -67768040609740800LL;
  CHECK(gmtime_r(&first, &out) != NULL);
  CHECK_INT(out.tm_year, INT_MIN);
  CHECK_INT(out.tm_mon, 0);
  CHECK_INT(out.tm_mday, 1);
}

static void normalisation(void) {
  /* January 32nd is February 1st, a Thursday. */
  struct tm tm = record(2024, 0, 32, 0, 0, 0);
  CHECK_INT(mktime(&tm), 1706745600);
  check_fields(&tm, 2024, 1, 1, 0, 0, 0, 4, 31);
  /* Month -1 is December of the year before; day 0 the last day of the month before. */
  tm = record(2024, -1, 0, 0, 0, 0);
  CHECK_INT(mktime(&tm), 1701302400);
  check_fields(&tm, 2023, 10, 30, 0, 0, 0, 4, 333);
  /* Seconds, minutes and hours out of range count linearly. */
  tm = record(1970, 0, 1, -1, 0, 3600);
  CHECK_INT(timegm(&tm), 0);
  check_fields(&tm, 1970, 0, 1, 0, 0, 0, 4, 0);
  tm = record(1970, 25, 1, 0, 0, 0);
  tm.tm_isdst = 1;
  CHECK_INT(timegm(&tm), 63072000 + 31 * 86400);
  check_fields(&tm, 1972, 1, 1, 0, 0, 0, 2, 31);
  /* A month count that moves the year past tm_year's range fails and leaves the record. */
  tm = record(1970, 12, 1, 0, 0, 0);
  tm.tm_year = INT_MAX;
  struct tm before = tm;
  errno = 0;
  CHECK_INT(mktime(&tm), -1);
  CHECK_INT(errno, EOVERFLOW);
  CHECK(memcmp(&tm, &before, sizeof tm) == 0);
  /* The largest fields of all still have an answer: no overflow on the way. */
  tm = record(1970, 0, 0, 0, 0, 0);
  tm.tm_year = INT_MIN;
  tm.tm_mon = INT_MIN;
  tm.tm_mday = INT_MIN;
  tm.tm_hour = INT_MIN;
  tm.tm_min = INT_MIN;
  tm.tm_sec = INT_MIN;
  errno = 0;
  CHECK_INT(mktime(&tm), -1);
  CHECK_INT(errno, EOVERFLOW);
}

static void text_forms(void) {
  time_t epoch = 0;
  CHECK_STR(asctime(gmtime(&epoch)), "Thu Jan  1 00:00:00 1970\n");
  CHECK_STR(ctime(&epoch), "Thu Jan  1 00:00:00 1970\n");
  char buf[40];
  memset(buf, '#', sizeof buf);
  time_t t = 951782400 + 13 * 3600 + 5 * 60 + 9;
  CHECK(ctime_r(&t, buf) == buf);
  CHECK_STR(buf, "Tue Feb 29 13:05:09 2000\n");
  struct tm tm = record(10000, 0, 1, 0, 0, 0);
  tm.tm_wday = 6;
  /* asctime_r's buffer holds 26 bytes: a five-digit year does not fit and nothing beyond
   * them is written. */
  memset(buf, '#', sizeof buf);
  errno = 0;
  CHECK(asctime_r(&tm, buf) == NULL);
  CHECK_INT(errno, EOVERFLOW);
  for (size_t i = 26; i < sizeof buf; ++i) CHECK_INT(buf[i], '#');
  CHECK_STR(asctime(&tm), "Sat Jan  1 00:00:00 10000\n");
  time_t far = INT64_MAX;
  CHECK(ctime(&far) == NULL);
}

static void strftime_limits(void) {
  struct tm tm = record(2024, 6, 4, 9, 8, 7);
  tm.tm_wday = 4;
  tm.tm_yday = 185;
  char buf[64];
  CHECK_INT(strftime(buf, sizeof buf, "%Q", &tm), 0);
  CHECK_INT(strftime(buf, sizeof buf, "ab%", &tm), 0);
  CHECK_INT(strftime(buf, sizeof buf, "%E", &tm), 0);
  /* "2024-07-04" is 10 characters: it needs 11 bytes. */
  CHECK_INT(strftime(buf, 10, "%F", &tm), 0);
  CHECK_INT(strftime(buf, 11, "%F", &tm), 10);
  CHECK_STR(buf, "2024-07-04");
  /* With no room at all nothing is written, not even a terminator. */
  memset(buf, '#', sizeof buf);
  CHECK_INT(strftime(buf, 0, "%F", &tm), 0);
  CHECK_INT(strftime(buf, 0, "", &tm), 0);
  CHECK_INT(buf[0], '#');
  CHECK_INT(strftime(buf, 1, "", &tm), 0);
  CHECK_INT(buf[0], '\0');
  CHECK_INT(strftime(buf, sizeof buf, "%EY %Od", &tm), 7);
  CHECK_STR(buf, "2024 04");
  /* Names of fields out of range wrap instead of reading outside the tables. */
  tm.tm_wday = -1;
  tm.tm_mon = 13;
  CHECK_INT(strftime(buf, sizeof buf, "%a %b", &tm), 7);
  CHECK_STR(buf, "Sat Feb");
  tm = record(1970, 0, 1, 0, 0, 0);
  tm.tm_wday = 4;
  CHECK_INT(strftime(buf, sizeof buf, "%s %z %Z", &tm), 11);
  CHECK_STR(buf, "0 +0000 UTC");
}

/* The century and the year in two digits, where the host library is no reference: the
 * century truncated and in two digits, the year's last two digits counted upwards. */
static void century(void) {
  static const struct {
    int year;
    const char* text;
  } cases[] = {{1999, "19 99"}, {999, "09 99"},  {5, "00 05"},
               {-5, "00 95"},   {-101, "-1 99"}, {12345, "123 45"}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    struct tm tm = record(cases[i].year, 0, 1, 0, 0, 0);
    char buf[32];
    CHECK_INT(strftime(buf, sizeof buf, "%C %y", &tm), strlen(cases[i].text));
    CHECK_STR(buf, cases[i].text);
  }
}

static void zone_and_locale(void) {
  tzset();
  CHECK_STR(tzname[0], "UTC");
  CHECK_STR(tzname[1], "UTC");
  CHECK_INT(timezone, 0);
  CHECK_INT(daylight, 0);
  CHECK_STR(setlocale(LC_ALL, NULL), "C");
  CHECK_STR(setlocale(LC_ALL, ""), "C");
  CHECK_STR(setlocale(LC_NUMERIC, "POSIX"), "C");
  CHECK_STR(setlocale(LC_CTYPE, "C"), "C");
  CHECK(setlocale(LC_ALL, "de_DE.UTF-8") == NULL);
  struct lconv* conv = localeconv();
  CHECK_STR(conv->decimal_point, ".");
  CHECK_STR(conv->thousands_sep, "");
  CHECK_STR(conv->grouping, "");
  CHECK_STR(conv->currency_symbol, "");
  CHECK_STR(conv->negative_sign, "");
  CHECK_INT(conv->frac_digits, CHAR_MAX);
  CHECK_INT(conv->int_n_sign_posn, CHAR_MAX);
}

int main(void) {
  CHECK_INT(sizeof(struct tm), 36);
  breakdown();
  breakdown_limits();
  normalisation();
  text_forms();
  strftime_limits();
  century();
  zone_and_locale();
  return ctest_finish();
}
