// One-time initialisation: 0 not run, 1 running, 2 done.
#include <pthread.h>

#include "thread/thread.hpp"

namespace {

// The caller that moves the word from 0 to 1 runs fn; the others sleep until it stores 2 and wakes
// them.
constexpr int kNotRun = 0;
constexpr int kRunning = 1;
constexpr int kDone = 2;

}  // namespace

extern "C" int pthread_once(pthread_once_t* once, void (*fn)(void)) {
  for (;;) {
    int state = libc::load(once);
    if (state == kDone) return 0;
    if (state == kNotRun && libc::compare_swap(once, kNotRun, kRunning)) {
      fn();
      // Stored before the wake-up, or a woken caller would find 1 and sleep again.
      libc::store(once, kDone);
      libc::futex_wake(once, 2147483647);
      return 0;
    }
    if (state == kRunning) libc::futex_wait(once, kRunning);
  }
}
