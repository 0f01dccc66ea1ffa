/*
 * Declares utime and the pair of file times it takes.
 */
#ifndef _UTIME_H
#define _UTIME_H

#include <bits/types.h>
#include <features.h>

struct utimbuf {
  time_t actime;
  time_t modtime;
};

__BEGIN_DECLS

int utime(const char* path, const struct utimbuf* times);

__END_DECLS

#endif
