// malloc, free, calloc and realloc over one heap that grows at the program break.
//
// Free blocks form one ring ordered by address, searched first-fit from a roving
// pointer so that each search resumes where the previous one stopped. A block is a
// whole number of 32-byte units and starts with a one-unit header. Freed blocks merge
// with their free neighbours; memory is never given back to the kernel.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "heap.hpp"
#include "internal/lock.hpp"

namespace libc {

namespace {

struct Header {
  Header* next;   // next free block; only meaningful while on the free list
  uint64_t size;  // length in units, this header included
  uint64_t unused[2];
};
static_assert(sizeof(Header) == 32, "a header is exactly one unit");

constexpr uint64_t UNIT = sizeof(Header);
constexpr uint64_t MIN_GROWTH_UNITS = 4096;  // 128 KiB: keeps break calls rare
constexpr uint64_t MAX_REQUEST = uint64_t{1} << 40;
// Blocks start here so that the caller's memory, one header further, is aligned for
// any type.
constexpr uintptr_t BLOCK_ALIGN = 16;

Header base;              // size 0: anchors the ring and is never handed out
Header* freep = nullptr;  // the search starts after this block

uint64_t units_for(size_t n) {
  return n == 0 ? 2 : (n + UNIT - 1) / UNIT + 1;
}

// Extends the heap by at least `units` and puts the new memory on the free list.
// The break may have been left anywhere by earlier users of sbrk (a large TLS area at
// start-up, the program itself), so the new block starts at the next aligned address.
bool grow(uint64_t units) {
  uint64_t chunk = units > MIN_GROWTH_UNITS ? units : MIN_GROWTH_UNITS;
  void* now = sbrk(0);
  if (now == reinterpret_cast<void*>(-1)) return false;
  uintptr_t pad = -reinterpret_cast<uintptr_t>(now) & (BLOCK_ALIGN - 1);
  char* got = static_cast<char*>(sbrk(static_cast<intptr_t>(pad + chunk * UNIT)));
  if (got == reinterpret_cast<char*>(-1)) return false;
  Header* block = reinterpret_cast<Header*>(got + pad);
  block->size = chunk;
  free_nolock(block + 1);
  return true;
}

// First fit from the roving pointer; the caller holds malloc_lock.
void* allocate_units(uint64_t units) {
  if (freep == nullptr) {
    base.next = &base;
    base.size = 0;
    freep = &base;
  }
  Header* prev = freep;
  for (Header* p = prev->next;; prev = p, p = p->next) {
    if (p->size >= units) {
      if (p->size == units) {
        prev->next = p->next;
      } else {
        // Hand out the tail so the free block keeps its place in the ring.
        p->size -= units;
        p += p->size;
        p->size = units;
      }
      freep = prev;
      return p + 1;
    }
    if (p == freep) {
      // The whole ring was searched: grow, then look again from the new block.
      if (!grow(units)) return nullptr;
      p = freep;
    }
  }
}

Header* header_of(void* p) {
  return static_cast<Header*>(p) - 1;
}

void free_locked(void* p) {
  __libc_lock(&malloc_lock);
  free_nolock(p);
  __libc_unlock(&malloc_lock);
}

}  // namespace

volatile int malloc_lock = 0;

void free_nolock(void* p) {
  Header* bp = header_of(p);
  Header* q = freep;
  // Find the free block just below bp; at the wrap-around point bp may lie above the
  // highest block or below the lowest.
  while (!(bp > q && bp < q->next)) {
    if (q >= q->next && (bp > q || bp < q->next)) break;
    q = q->next;
  }
  if (bp + bp->size == q->next) {
    bp->size += q->next->size;
    bp->next = q->next->next;
  } else {
    bp->next = q->next;
  }
  if (q + q->size == bp) {
    q->size += bp->size;
    q->next = bp->next;
  } else {
    q->next = bp;
  }
  freep = q;
}

}  // namespace libc

using libc::malloc_lock;

extern "C" void* malloc(size_t n) {
  if (n > libc::MAX_REQUEST) {
    errno = ENOMEM;
    return nullptr;
  }
  uint64_t units = libc::units_for(n);
  __libc_lock(&malloc_lock);
  void* p = libc::allocate_units(units);
  __libc_unlock(&malloc_lock);
  if (p == nullptr) errno = ENOMEM;
  return p;
}

extern "C" void free(void* p) {
  if (p == nullptr) return;
  libc::free_locked(p);
}

extern "C" void* calloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = malloc(total);
  if (p != nullptr) memset(p, 0, total);
  return p;
}

extern "C" void* realloc(void* p, size_t n) {
  if (p == nullptr) return malloc(n);
  if (n == 0) {
    libc::free_locked(p);
    return nullptr;
  }
  // Blocks never shrink and never grow in place.
  size_t usable = (libc::header_of(p)->size - 1) * libc::UNIT;
  if (n <= usable) return p;
  void* q = malloc(n);
  if (q == nullptr) return nullptr;
  memcpy(q, p, usable);
  libc::free_locked(p);
  return q;
}
