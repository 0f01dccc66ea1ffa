/* Unnamed counting semaphores within one process. */
#ifndef _SEMAPHORE_H
#define _SEMAPHORE_H

#include <bits/timespec.h>
#include <features.h>

typedef struct {
  int __value;   /* the count; never negative */
  int __waiters; /* threads sleeping in sem_wait */
} sem_t;

#define SEM_VALUE_MAX 2147483647
#define SEM_FAILED ((sem_t*)0)

__BEGIN_DECLS

int sem_init(sem_t* sem, int shared, unsigned int value);
int sem_destroy(sem_t* sem);
int sem_wait(sem_t* sem);
int sem_trywait(sem_t* sem);
int sem_timedwait(sem_t* __restrict sem, const struct timespec* __restrict deadline);
int sem_post(sem_t* sem);
int sem_getvalue(sem_t* __restrict sem, int* __restrict value);

__END_DECLS

#endif
