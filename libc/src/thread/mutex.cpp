// Mutexes: the normal type is the internal three-state lock; recursive and
// error-checking ones add an owner and a count.
#include <errno.h>
#include <limits.h>
#include <pthread.h>

#include "internal/lock.hpp"
#include "thread/thread.hpp"

namespace {

int owner_of(const pthread_mutex_t* m) {
  return __atomic_load_n(&m->__owner, __ATOMIC_RELAXED);
}
void set_owner(pthread_mutex_t* m, int tid) {
  __atomic_store_n(&m->__owner, tid, __ATOMIC_RELAXED);
}

// Kept out of line, so that the free case needs no stack frame.
__attribute__((noinline)) int lock_contended(pthread_mutex_t* m) {
  __libc_lock(&m->__lock);
  return 0;
}

__attribute__((noinline)) int lock_owned(pthread_mutex_t* m) {
  int me = libc::self_tid();
  if (owner_of(m) == me) {
    if (m->__type == PTHREAD_MUTEX_ERRORCHECK) return EDEADLK;
    if (m->__count == INT_MAX) return EAGAIN;
    ++m->__count;
    return 0;
  }
  __libc_lock(&m->__lock);
  set_owner(m, me);
  m->__count = 1;
  return 0;
}

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
  m->__lock = 0;
  m->__type = attr != nullptr ? attr->__type : PTHREAD_MUTEX_NORMAL;
  m->__owner = 0;
  m->__count = 0;
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) {
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  if (m->__type != PTHREAD_MUTEX_NORMAL) return lock_owned(m);
  // The free case takes no call at all, and with one thread no atomic instruction.
  if (libc::single_threaded() && m->__lock == 0) {
    m->__lock = 1;
    return 0;
  }
  if (libc::compare_swap(&m->__lock, 0, 1)) return 0;
  return lock_contended(m);
}

int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (m->__type == PTHREAD_MUTEX_NORMAL) return libc::compare_swap(&m->__lock, 0, 1) ? 0 : EBUSY;
  int me = libc::self_tid();
  if (owner_of(m) == me) {
    if (m->__type == PTHREAD_MUTEX_ERRORCHECK) return EBUSY;
    if (m->__count == INT_MAX) return EAGAIN;
    ++m->__count;
    return 0;
  }
  if (!libc::compare_swap(&m->__lock, 0, 1)) return EBUSY;
  set_owner(m, me);
  m->__count = 1;
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
  if (m->__type != PTHREAD_MUTEX_NORMAL) {
    if (owner_of(m) != libc::self_tid()) return EPERM;
    if (--m->__count > 0) return 0;
    set_owner(m, 0);
  }
  // Only a holder that saw waiters pays for the wake-up call.
  if (libc::single_threaded() && m->__lock == 1) {
    m->__lock = 0;
    return 0;
  }
  if (libc::swap(&m->__lock, 0) == 2) libc::futex_wake(&m->__lock, 1);
  return 0;
}

int pthread_mutexattr_init(pthread_mutexattr_t* attr) {
  attr->__type = PTHREAD_MUTEX_NORMAL;
  return 0;
}

int pthread_mutexattr_destroy(pthread_mutexattr_t*) {
  return 0;
}

int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int type) {
  if (type < 0 || type > PTHREAD_MUTEX_ERRORCHECK) return EINVAL;
  attr->__type = type;
  return 0;
}

int pthread_mutexattr_gettype(const pthread_mutexattr_t* attr, int* type) {
  *type = attr->__type;
  return 0;
}

int pthread_mutexattr_setpshared(pthread_mutexattr_t*, int shared) {
  return shared == PTHREAD_PROCESS_PRIVATE ? 0 : EOPNOTSUPP;
}

}  // extern "C"
