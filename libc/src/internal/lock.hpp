// The library's internal lock: one 32-bit word, 0 free, 1 held, 2 held with possible
// waiters. Waiters sleep in the kernel on the word (futex wait and wake).
#pragma once

extern "C" void __libc_lock(volatile int* word);
extern "C" void __libc_unlock(volatile int* word);
