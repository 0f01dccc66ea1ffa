// The allocator's shared state, for code that must work on the free list while it
// already holds the allocator's lock.
#pragma once

namespace libc {

// Guards the free list and every header on it.
extern volatile int malloc_lock;

// Puts the block at p back on the free list, merging it with free neighbours. The
// caller holds malloc_lock.
void free_nolock(void* p);

}  // namespace libc
