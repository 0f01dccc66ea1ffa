/* Clocks, calendar time and its text forms. Every calendar conversion is in UTC. */
#ifndef _TIME_H
#define _TIME_H

#include <bits/timespec.h>
#include <bits/types.h>
#include <features.h>

#define CLOCKS_PER_SEC 1000000L

#define CLOCK_REALTIME 0
/* Cannot be set back, so measure intervals with it; its values are not calendar times. */
#define CLOCK_MONOTONIC 1

#define TIME_UTC 1

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  /* Counts from 0, so January is 0 and December 11, while tm_mday starts at 1. */
  int tm_mon;
  /* Years since 1900: 2024 is stored as 124. */
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

__BEGIN_DECLS

/* Clocks. */
time_t time(time_t* t);
clock_t clock(void);
int clock_gettime(clockid_t id, struct timespec* ts);
int clock_getres(clockid_t id, struct timespec* res);
int nanosleep(const struct timespec* req, struct timespec* rem);
double difftime(time_t a, time_t b);
int timespec_get(struct timespec* ts, int base);

/* Calendar. */
struct tm* gmtime(const time_t* t);
struct tm* gmtime_r(const time_t* __restrict t, struct tm* __restrict out);
/* With conversions in UTC, this gives the same fields as gmtime. */
struct tm* localtime(const time_t* t);
struct tm* localtime_r(const time_t* __restrict t, struct tm* __restrict out);
/* Brings out-of-range fields into range and writes them back: 32 January becomes 1 February. */
time_t mktime(struct tm* tm);
time_t timegm(struct tm* tm);
/* Returns 0 when the text and its terminator do not fit in max bytes; buf is then not usable. */
size_t strftime(char* __restrict buf, size_t max, const char* __restrict fmt,
                const struct tm* __restrict tm);
char* asctime(const struct tm* tm);
char* asctime_r(const struct tm* __restrict tm, char* __restrict buf);
char* ctime(const time_t* t);
char* ctime_r(const time_t* t, char* buf);
void tzset(void);

extern char* tzname[2];
extern long timezone;
extern int daylight;

__END_DECLS

#endif
