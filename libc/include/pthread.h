/* POSIX threads: threads, mutexes, condition variables, one-time initialisation and
 * thread-specific keys. The functions return 0 or an error number. */
#ifndef _PTHREAD_H
#define _PTHREAD_H

#include <bits/timespec.h>
#include <bits/types.h>
#include <features.h>
#include <sched.h>
#include <time.h>

/* The struct is left incomplete, so callers can hold and pass a handle but not look inside it;
   compare two handles with pthread_equal. */
typedef struct __pthread* pthread_t;
typedef unsigned int pthread_key_t;
typedef int pthread_once_t;

typedef struct {
  unsigned long __stack_size;
  int __detached;
} pthread_attr_t;

/* The static initialisers below fill the four fields by position, so reordering them changes what
   such a mutex starts with. For example, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP puts 1 in __type
   and 0 in the other three. */
typedef struct {
  int __lock;
  int __type;
  int __owner;
  int __count;
} pthread_mutex_t;

typedef struct {
  int __type;
} pthread_mutexattr_t;

typedef struct {
  int __sequence;
  /* The clock that the deadline of pthread_cond_timedwait is measured on. The static initialiser
     sets it to CLOCK_REALTIME; another clock has to come through pthread_condattr_setclock and
     pthread_cond_init. */
  int __clock;
} pthread_cond_t;

typedef struct {
  int __clock;
} pthread_condattr_t;

#define PTHREAD_CREATE_JOINABLE 0
#define PTHREAD_CREATE_DETACHED 1

#define PTHREAD_MUTEX_NORMAL 0
#define PTHREAD_MUTEX_RECURSIVE 1
#define PTHREAD_MUTEX_ERRORCHECK 2
/* The normal type is 0, so a mutex in zeroed storage has the same contents as one set with
   PTHREAD_MUTEX_INITIALIZER. */
#define PTHREAD_MUTEX_DEFAULT PTHREAD_MUTEX_NORMAL

#define PTHREAD_PROCESS_PRIVATE 0
#define PTHREAD_PROCESS_SHARED 1

#define PTHREAD_KEYS_MAX 128
/* A destructor may store a new value under a key, so the destructors can need another pass; this
   bounds the passes at thread exit. */
#define PTHREAD_DESTRUCTOR_ITERATIONS 4
#define PTHREAD_STACK_MIN 16384

#define PTHREAD_MUTEX_INITIALIZER {0, PTHREAD_MUTEX_NORMAL, 0, 0}
#define PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP {0, PTHREAD_MUTEX_RECURSIVE, 0, 0}
#define PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP {0, PTHREAD_MUTEX_ERRORCHECK, 0, 0}
/* CLOCK_REALTIME comes from <time.h>, so that include must stay for this initialiser to compile. */
#define PTHREAD_COND_INITIALIZER {0, CLOCK_REALTIME}
#define PTHREAD_ONCE_INIT 0

__BEGIN_DECLS

int pthread_create(pthread_t* __restrict thread, const pthread_attr_t* __restrict attr,
                   void* (*start)(void*), void* __restrict arg);
/* Join a joinable thread once; after that, or after pthread_detach, its handle must not be used
   again. */
int pthread_join(pthread_t thread, void** result);
int pthread_detach(pthread_t thread);
void pthread_exit(void* value) __LIBC_NORETURN;
pthread_t pthread_self(void);
int pthread_equal(pthread_t a, pthread_t b);

int pthread_attr_init(pthread_attr_t* attr);
int pthread_attr_destroy(pthread_attr_t* attr);
int pthread_attr_setstacksize(pthread_attr_t* attr, size_t size);
int pthread_attr_getstacksize(const pthread_attr_t* __restrict attr, size_t* __restrict size);
int pthread_attr_setdetachstate(pthread_attr_t* attr, int state);
int pthread_attr_getdetachstate(const pthread_attr_t* attr, int* state);

int pthread_mutex_init(pthread_mutex_t* __restrict mutex,
                       const pthread_mutexattr_t* __restrict attr);
int pthread_mutex_destroy(pthread_mutex_t* mutex);
int pthread_mutex_lock(pthread_mutex_t* mutex);
int pthread_mutex_trylock(pthread_mutex_t* mutex);
int pthread_mutex_unlock(pthread_mutex_t* mutex);
int pthread_mutexattr_init(pthread_mutexattr_t* attr);
int pthread_mutexattr_destroy(pthread_mutexattr_t* attr);
int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type);
int pthread_mutexattr_gettype(const pthread_mutexattr_t* __restrict attr, int* __restrict type);
int pthread_mutexattr_setpshared(pthread_mutexattr_t* attr, int shared);

int pthread_cond_init(pthread_cond_t* __restrict cond, const pthread_condattr_t* __restrict attr);
int pthread_cond_destroy(pthread_cond_t* cond);
/* The caller must hold the mutex. It is released while the thread sleeps and held again on return.
   Wakeups can be spurious, so test the awaited condition in a loop. */
int pthread_cond_wait(pthread_cond_t* __restrict cond, pthread_mutex_t* __restrict mutex);
/* The deadline is an absolute time, not a duration, so a loop that waits again can pass the same
   value. */
int pthread_cond_timedwait(pthread_cond_t* __restrict cond, pthread_mutex_t* __restrict mutex,
                           const struct timespec* __restrict deadline);
int pthread_cond_signal(pthread_cond_t* cond);
int pthread_cond_broadcast(pthread_cond_t* cond);
int pthread_condattr_init(pthread_condattr_t* attr);
int pthread_condattr_destroy(pthread_condattr_t* attr);
int pthread_condattr_setclock(pthread_condattr_t* attr, clockid_t clock);
int pthread_condattr_getclock(const pthread_condattr_t* __restrict attr,
                              clockid_t* __restrict clock);
int pthread_condattr_setpshared(pthread_condattr_t* attr, int shared);

int pthread_once(pthread_once_t* once, void (*fn)(void));

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
/* Runs no destructors; values still stored under the key are left for the caller to release. */
int pthread_key_delete(pthread_key_t key);
void* pthread_getspecific(pthread_key_t key);
int pthread_setspecific(pthread_key_t key, const void* value);

__END_DECLS

#endif
