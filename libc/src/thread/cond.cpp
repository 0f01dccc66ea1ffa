// Condition variables: a sequence counter that every signal changes before it wakes,
// so a waiter that read it before releasing the mutex cannot miss a later signal.
#include <errno.h>
#include <pthread.h>

#include "thread/thread.hpp"

namespace {

struct Ownership {
  int count = 0;
};

// Gives up the mutex for a wait, remembering what a recursive one held.
Ownership release(pthread_mutex_t* m) {
  Ownership held;
  if (m->__type != PTHREAD_MUTEX_NORMAL) {
    held.count = m->__count;
    __atomic_store_n(&m->__owner, 0, __ATOMIC_RELAXED);
    m->__count = 0;
  }
  if (libc::swap(&m->__lock, 0) == 2) libc::futex_wake(&m->__lock, 1);
  return held;
}

// Takes the mutex back in the contended state, so that its unlock wakes any other
// sleeper.
void retake(pthread_mutex_t* m, Ownership held) {
  while (libc::swap(&m->__lock, 2) != 0) libc::futex_wait(&m->__lock, 2);
  if (m->__type != PTHREAD_MUTEX_NORMAL) {
    __atomic_store_n(&m->__owner, libc::self_tid(), __ATOMIC_RELAXED);
    m->__count = held.count;
  }
}

}  // namespace

extern "C" {

int pthread_cond_init(pthread_cond_t* c, const pthread_condattr_t* attr) {
  c->__sequence = 0;
  c->__clock = attr != nullptr ? attr->__clock : CLOCK_REALTIME;
  return 0;
}

int pthread_cond_destroy(pthread_cond_t*) {
  return 0;
}

int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  int seen = libc::load(&c->__sequence);
  Ownership held = release(m);
  libc::futex_wait(&c->__sequence, seen);
  retake(m, held);
  return 0;
}

int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* deadline) {
  if (deadline->tv_nsec < 0 || deadline->tv_nsec > 999999999) return EINVAL;
  int seen = libc::load(&c->__sequence);
  long ms = libc::ms_until(c->__clock, deadline);
  if (ms <= 0) return ETIMEDOUT;  // the mutex was never let go
  Ownership held = release(m);
  long r = libc::futex_wait_ms(&c->__sequence, seen, ms);
  retake(m, held);
  return r == -ETIMEDOUT ? ETIMEDOUT : 0;
}

int pthread_cond_signal(pthread_cond_t* c) {
  __atomic_fetch_add(&c->__sequence, 1, __ATOMIC_ACQ_REL);
  libc::futex_wake(&c->__sequence, 1);
  return 0;
}

int pthread_cond_broadcast(pthread_cond_t* c) {
  __atomic_fetch_add(&c->__sequence, 1, __ATOMIC_ACQ_REL);
  libc::futex_wake(&c->__sequence, 2147483647);
  return 0;
}

int pthread_condattr_init(pthread_condattr_t* attr) {
  attr->__clock = CLOCK_REALTIME;
  return 0;
}

int pthread_condattr_destroy(pthread_condattr_t*) {
  return 0;
}

int pthread_condattr_setclock(pthread_condattr_t* attr, clockid_t clock) {
  if (clock < CLOCK_REALTIME || clock > CLOCK_MONOTONIC) return EINVAL;
  attr->__clock = clock;
  return 0;
}

int pthread_condattr_getclock(const pthread_condattr_t* attr, clockid_t* clock) {
  *clock = attr->__clock;
  return 0;
}

int pthread_condattr_setpshared(pthread_condattr_t*, int shared) {
  return shared == PTHREAD_PROCESS_PRIVATE ? 0 : EOPNOTSUPP;
}

}  // extern "C"
