// Unnamed semaphores: the count is the futex word; sleepers announce themselves so that
// a post pays for a wake-up call only when someone may sleep.
#include <errno.h>
#include <semaphore.h>

#include "thread/thread.hpp"

namespace {

bool try_take(sem_t* sem) {
  int value = libc::load(&sem->__value);
  while (value > 0) {
    if (__atomic_compare_exchange_n(&sem->__value, &value, value - 1, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
      return true;
  }
  return false;
}

// Sleeps once while the count is 0; MS below 0 means no limit. The kernel's answer.
long sleep_on(sem_t* sem, long ms) {
  __atomic_fetch_add(&sem->__waiters, 1, __ATOMIC_SEQ_CST);
  long r = ms < 0 ? libc::futex_wait(&sem->__value, 0) : libc::futex_wait_ms(&sem->__value, 0, ms);
  __atomic_fetch_sub(&sem->__waiters, 1, __ATOMIC_SEQ_CST);
  return r;
}

}  // namespace

extern "C" {

int sem_init(sem_t* sem, int shared, unsigned int value) {
  if (value > SEM_VALUE_MAX) return libc::fail_with(EINVAL);
  // Semaphores live in one process's memory: sharing between processes is not offered.
  if (shared != 0) return libc::fail_with(ENOSYS);
  sem->__value = static_cast<int>(value);
  sem->__waiters = 0;
  return 0;
}

int sem_destroy(sem_t*) {
  return 0;
}

int sem_wait(sem_t* sem) {
  while (!try_take(sem)) {
    if (sleep_on(sem, -1) == -EINTR) return libc::fail_with(EINTR);
  }
  return 0;
}

int sem_trywait(sem_t* sem) {
  return try_take(sem) ? 0 : libc::fail_with(EAGAIN);
}

int sem_timedwait(sem_t* sem, const struct timespec* deadline) {
  while (!try_take(sem)) {
    if (deadline->tv_nsec < 0 || deadline->tv_nsec > 999999999) return libc::fail_with(EINVAL);
    long ms = libc::ms_until(CLOCK_REALTIME, deadline);
    if (ms <= 0) return libc::fail_with(ETIMEDOUT);
    long r = sleep_on(sem, ms);
    if (r == -EINTR) return libc::fail_with(EINTR);
  }
  return 0;
}

int sem_post(sem_t* sem) {
  int value = libc::load(&sem->__value);
  do {
    if (value == SEM_VALUE_MAX) return libc::fail_with(EOVERFLOW);
  } while (!__atomic_compare_exchange_n(&sem->__value, &value, value + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED));
  if (__atomic_load_n(&sem->__waiters, __ATOMIC_SEQ_CST) > 0) libc::futex_wake(&sem->__value, 1);
  return 0;
}

int sem_getvalue(sem_t* sem, int* value) {
  *value = libc::load(&sem->__value);
  return 0;
}

}  // extern "C"
