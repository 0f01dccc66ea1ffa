/* Deterministic inputs for the differential tests of the calendar, and what the C library
 * under test makes of them. Built as a velmora program on our libc and as a host program
 * on the host's C library; the driver runs both with the same arguments (the host one
 * with TZ=UTC0) and compares their output line by line:
 *
 *   calendar_gen gmtime SEED COUNT     "T = fields" or "T = null E", for gmtime and gmtime_r
 *   calendar_gen timegm SEED COUNT     "fields = T fields" of timegm on a random record
 *   calendar_gen mktime SEED COUNT     the same for mktime
 *   calendar_gen strftime SEED COUNT   "fields MAX FORMAT = LENGTH TEXT"
 *
 * Every line starts with its inputs, so a difference in the inputs shows as such.
 *
 * Where the two libraries are meant to differ, the generator does not make the sample:
 * %C is the century in two digits, "%02d" of the year divided by 100 and truncated
 * (1999 gives 19, 999 gives 09, -5 gives 00); the host prints years below 1000
 * without the leading zero and rounds negative ones down. %C comes only with years from
 * 1000 up. */
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "../support/gen_support.h"

/* ---- random numbers */

static int64_t between(int64_t low, int64_t high) {
  return low + (int64_t)(next_random() % (uint64_t)(high - low + 1));
}

/* A time of a random magnitude, from a few seconds to the whole 64-bit range. */
static int64_t random_time(void) {
  static const int64_t special[] = {
      0,         -1,        1,         86399,     86400,     -86400,       -86401,
      951868800, INT64_MAX, INT64_MIN, INT32_MAX, INT32_MIN, 253402300799, -62167219200};
  if (next_random() % 16 == 0) return special[next_random() % (sizeof special / sizeof special[0])];
  int bits = (int)(next_random() % 63) + 1;
  int64_t magnitude = (int64_t)(next_random() >> (64 - bits));
  return next_random() % 2 == 0 ? magnitude : -magnitude;
}

/* Around the largest and smallest years a tm_year can hold. */
static int64_t edge_time(void) {
  static const int64_t edges[] = {67768036191676799LL, -67768040609740800LL};
  return edges[next_random() % 2] + between(-200000, 200000);
}

static void fields_text(char* text, size_t size, const struct tm* tm) {
  snprintf(text, size, "%d %d %d %d %d %d %d %d %d", tm->tm_year, tm->tm_mon, tm->tm_mday,
           tm->tm_hour, tm->tm_min, tm->tm_sec, tm->tm_wday, tm->tm_yday, tm->tm_isdst);
}

static void put_breakdown(const char* name, long long t, const struct tm* tm) {
  char line[256];
  char fields[160];
  if (tm == NULL) {
    snprintf(line, sizeof line, "%s %lld = null %d", name, t, errno);
  } else {
    fields_text(fields, sizeof fields, tm);
    snprintf(line, sizeof line, "%s %lld = %s", name, t, fields);
  }
  put_line(line);
}

static void run_gmtime(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    time_t t = next_random() % 8 == 0 ? edge_time() : random_time();
    errno = 0;
    put_breakdown("gmtime", t, gmtime(&t));
    struct tm out;
    errno = 0;
    put_breakdown("gmtime_r", t, gmtime_r(&t, &out));
  }
}

/* A field near its range, or anywhere in int. */
static int random_field(int low, int high) {
  switch (next_random() % 4) {
    case 0:
      return (int)(uint32_t)next_random();
    case 1:
      return (int)between(low - 1000, high + 1000);
    default:
      return (int)between(low, high);
  }
}

static void random_record(struct tm* tm, int isdst) {
  memset(tm, 0, sizeof *tm);
  tm->tm_sec = random_field(0, 60);
  tm->tm_min = random_field(0, 59);
  tm->tm_hour = random_field(0, 23);
  tm->tm_mday = random_field(1, 31);
  tm->tm_mon = random_field(0, 11);
  tm->tm_year = next_random() % 4 == 0 ? (int)(uint32_t)next_random() : (int)between(-3000, 9000);
  tm->tm_wday = (int)between(-10, 10);
  tm->tm_yday = (int)between(-10, 400);
  tm->tm_isdst = isdst;
}

static void run_normalise(uint64_t count, int use_mktime) {
  for (uint64_t i = 0; i < count; ++i) {
    struct tm tm;
    /* The host's mktime would apply a daylight-saving flag that says so. */
    random_record(&tm, use_mktime ? (int)between(-1, 0) : (int)between(-1, 1));
    char before[160];
    fields_text(before, sizeof before, &tm);
    errno = 0;
    time_t t = use_mktime ? mktime(&tm) : timegm(&tm);
    char line[400];
    if (t == -1 && errno != 0) {
      snprintf(line, sizeof line, "%s %s = -1 %d", use_mktime ? "mktime" : "timegm", before, errno);
    } else {
      char after[160];
      fields_text(after, sizeof after, &tm);
      snprintf(line, sizeof line, "%s %s = %lld %s", use_mktime ? "mktime" : "timegm", before,
               (long long)t, after);
    }
    put_line(line);
  }
}

/* Every conversion, and the modified forms the host library knows too. */
static const char* const kConversions[] = {
    "%%",  "%a",  "%A",  "%b",  "%h",  "%B",  "%c",  "%C",  "%d",  "%D",  "%x",  "%e",
    "%F",  "%H",  "%I",  "%j",  "%m",  "%M",  "%n",  "%p",  "%r",  "%R",  "%s",  "%S",
    "%t",  "%T",  "%X",  "%u",  "%w",  "%y",  "%Y",  "%z",  "%Z",  "%U",  "%W",  "%V",
    "%G",  "%g",  "%Ec", "%EC", "%Ex", "%EX", "%Ey", "%EY", "%Od", "%Oe", "%OH", "%OI",
    "%Om", "%OM", "%OS", "%Ou", "%OU", "%OV", "%Ow", "%OW", "%Oy"};
static const char* const kText[] = {"", " ", "-", ":", "x", "at ", "  ", "/"};

static int is_century(const char* conversion) {
  return strcmp(conversion, "%C") == 0 || strcmp(conversion, "%EC") == 0;
}

static void random_format(char* format, size_t size, const struct tm* tm) {
  format[0] = '\0';
  int pieces = (int)between(1, 5);
  for (int i = 0; i < pieces; ++i) {
    const char* conversion;
    do {
      conversion = kConversions[next_random() % (sizeof kConversions / sizeof kConversions[0])];
    } while (is_century(conversion) && tm->tm_year < 1000 - 1900);
    strncat(format, kText[next_random() % (sizeof kText / sizeof kText[0])], size - strlen(format) - 1);
    strncat(format, conversion, size - strlen(format) - 1);
  }
}

/* A record as a calendar would hold it: every field in its range. */
static void valid_record(struct tm* tm) {
  memset(tm, 0, sizeof *tm);
  tm->tm_sec = (int)between(0, 60);
  tm->tm_min = (int)between(0, 59);
  tm->tm_hour = (int)between(0, 23);
  tm->tm_mday = (int)between(1, 31);
  tm->tm_mon = (int)between(0, 11);
  switch (next_random() % 8) {
    case 0:
      tm->tm_year = (int)between(-1900 - 20000, 20000);
      break;
    case 1:
      tm->tm_year = (int)between(-1900, 8099);
      break;
    default:
      tm->tm_year = (int)between(-1000, 200);
      break;
  }
  tm->tm_wday = (int)between(0, 6);
  tm->tm_yday = (int)between(0, 365);
#ifdef __GLIBC__
  /* The host library takes the zone from the record: a UTC record. */
  tm->tm_gmtoff = 0;
  tm->tm_zone = "UTC";
#endif
}

static void escape(char* to, size_t size, const char* from, size_t n) {
  size_t used = 0;
  for (size_t i = 0; i < n && used + 3 < size; ++i) {
    if (from[i] == '\n' || from[i] == '\t' || from[i] == '\\') {
      to[used++] = '\\';
      to[used++] = from[i] == '\n' ? 'n' : from[i] == '\t' ? 't' : '\\';
    } else {
      to[used++] = from[i];
    }
  }
  to[used] = '\0';
}

static void run_strftime(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    struct tm tm;
    valid_record(&tm);
    char format[128];
    random_format(format, sizeof format, &tm);
    char text[512];
    size_t max = sizeof text;
    /* Now and then a buffer that may be just too small. */
    if (next_random() % 4 == 0) {
      size_t full = strftime(text, sizeof text, format, &tm);
      max = (size_t)between(full > 2 ? (int64_t)full - 1 : 1, (int64_t)full + 1);
    }
    memset(text, 0, sizeof text);
    size_t n = strftime(text, max, format, &tm);
    char fields[160];
    fields_text(fields, sizeof fields, &tm);
    char shown_format[256];
    char shown_text[1024];
    escape(shown_format, sizeof shown_format, format, strlen(format));
    escape(shown_text, sizeof shown_text, text, n);
    char line[1600];
    snprintf(line, sizeof line, "strftime %s %zu [%s] = %zu [%s]", fields, max, shown_format, n,
             shown_text);
    put_line(line);
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: calendar_gen gmtime|timegm|mktime|strftime SEED COUNT\n");
    return 2;
  }
  rng_state = strtoull(argv[2], NULL, 10);
  uint64_t count = strtoull(argv[3], NULL, 10);
  if (strcmp(argv[1], "gmtime") == 0) {
    run_gmtime(count);
  } else if (strcmp(argv[1], "timegm") == 0) {
    run_normalise(count, 0);
  } else if (strcmp(argv[1], "mktime") == 0) {
    run_normalise(count, 1);
  } else if (strcmp(argv[1], "strftime") == 0) {
    run_strftime(count);
  } else {
    return 2;
  }
  flush_out();
  return 0;
}
