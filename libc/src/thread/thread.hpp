// Shared pieces of the thread module: atomics on the 32-bit words that locks and
// waits are built on, the futex calls and deadlines.
#pragma once

#include <time.h>

#include "internal/syscall.hpp"
#include "internal/tls.hpp"

namespace libc {

inline int load(const volatile int* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}
inline void store(volatile int* word, int value) {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
}
inline int swap(volatile int* word, int value) {
  return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}
inline bool compare_swap(volatile int* word, int expected, int desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED);
}

// Sleeps while *word holds expected: 0 when woken, a negated error otherwise (-11 the
// value differed, -110 the time ran out, -4 a signal).
inline long futex_wait(volatile int* at, int expected) {
  return syscall4(abi::SYS_FUTEX_WAIT, word(at), expected, 0, 0);
}
inline long futex_wait_ms(volatile int* at, int expected, long ms) {
  return syscall4(abi::SYS_FUTEX_WAIT, word(at), expected, ms, 1);
}
inline long futex_wake(volatile int* at, int count) {
  return syscall2(abi::SYS_FUTEX_WAKE, word(at), count);
}

// Set once the process has started a second thread, never cleared. Until then nothing
// can race for a lock word, so locks need no atomic instructions.
extern "C" int __libc_threads_started;
inline bool single_threaded() {
  return __atomic_load_n(&__libc_threads_started, __ATOMIC_RELAXED) == 0;
}

// The caller's kernel thread id, as its descriptor keeps it.
inline int self_tid() {
  return __atomic_load_n(&current_thread()->tid, __ATOMIC_RELAXED);
}

// Milliseconds from now on CLOCK until DEADLINE, rounded up so that a wait never ends
// before it, and saturated for deadlines too far ahead; 0 or less means passed.
long ms_until(clockid_t clock, const struct timespec* deadline);

}  // namespace libc
