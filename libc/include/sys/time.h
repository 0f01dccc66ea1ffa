/*
 * Declares the microsecond time calls; in utimes and lutimes, times[0] is the access time and
 * times[1] the modification time.
 */
#ifndef _SYS_TIME_H
#define _SYS_TIME_H

#include <bits/timespec.h>
#include <bits/types.h>
#include <features.h>

struct timezone {
  int tz_minuteswest;
  int tz_dsttime;
};

__BEGIN_DECLS

int gettimeofday(struct timeval* __restrict tv, void* __restrict tz);
int utimes(const char* path, const struct timeval times[2]);
int lutimes(const char* path, const struct timeval times[2]);

__END_DECLS

#endif
