#ifndef _SYS_TIME_H
#define _SYS_TIME_H

#include <bits/timespec.h>
#include <bits/types.h>
#include <features.h>

__BEGIN_DECLS

int utimes(const char* path, const struct timeval times[2]);
int lutimes(const char* path, const struct timeval times[2]);

__END_DECLS

#endif
