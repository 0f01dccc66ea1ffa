/* Scheduling: giving up the processor. */
#ifndef _SCHED_H
#define _SCHED_H

#include <bits/types.h>
#include <features.h>

__BEGIN_DECLS

int sched_yield(void);
pid_t gettid(void);

__END_DECLS

#endif
