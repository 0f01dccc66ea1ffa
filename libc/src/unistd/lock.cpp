// The internal lock: 0 free, 1 held, 2 held with possible waiters. Only a holder that
// saw 2 pays for a wake-up call.
#include "internal/lock.hpp"

#include "internal/syscall.hpp"

namespace abi = libc::abi;

namespace {

int swap(volatile int* word, int value) {
  return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}

}  // namespace

extern "C" {

void __libc_lock(volatile int* word) {
  int expected = 0;
  if (__atomic_compare_exchange_n(word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    return;
  }
  // Held: mark it contended; whoever releases it then wakes a waiter.
  if (expected == 1 && swap(word, 2) == 0) return;
  do {
    libc::syscall4(abi::SYS_FUTEX_WAIT, libc::word(word), 2, 0, 0);
  } while (swap(word, 2) != 0);
}

void __libc_unlock(volatile int* word) {
  if (swap(word, 0) == 2) libc::syscall2(abi::SYS_FUTEX_WAKE, libc::word(word), 1);
}

}  // extern "C"
