/*
 * Serves allocations to the whole process from one free-list heap and moves the program break when
 * no free block fits. The spin lock guards heap_, and grow relies on its caller already holding
 * it. The first successful growth sets the heap's bottom at the current break; later ones extend
 * from the heap's own top. The free functions at the end use the same single instance, and a
 * failed allocation there becomes a panic.
 */
#include "heap.hpp"

#include "panic.hpp"
#include "syscall.hpp"

namespace tessel {

namespace {

constinit GlobalHeap the_heap;

bool valid_alignment(std::size_t align) {
  return align == 0 || (align & (align - 1)) == 0;
}

}  // namespace

GlobalHeap& global_heap() {
  return the_heap;
}

void GlobalHeap::lock() {
  for (;;) {
    std::uint8_t expected = 0;
    // Acquire pairs with the release store in unlock, so a new holder sees the free list as the
    // last one left it. A holder that locks again would spin forever.
    if (__atomic_compare_exchange_n(&lock_, &expected, 1, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      return;
    }
    while (__atomic_load_n(&lock_, __ATOMIC_RELAXED) != 0) __builtin_ia32_pause();
  }
}

void GlobalHeap::unlock() {
  __atomic_store_n(&lock_, 0, __ATOMIC_RELEASE);
}

bool GlobalHeap::grow(std::size_t size, std::size_t align) {
  // A request for 100 bytes at alignment 16 asks for the minimum of 262144; one for 300000 asks
  // for 307200.
  std::uint64_t growth = heap_growth(size, align);
  if (growth == 0) return false;

  if (heap_.size() == 0) {
    std::uint64_t bottom = brk(0);
    // Break 0 is the kernel's error: there is no range to start from.
    if (bottom == 0) return false;
    std::uint64_t wanted = 0;
    if (__builtin_add_overflow(bottom, growth, &wanted)) return false;
    std::uint64_t granted = brk(wanted);
    if (granted < wanted) return false;
    heap_.init(bottom, granted - bottom);
    return true;
  }

  std::uint64_t top = heap_.top();
  std::uint64_t wanted = 0;
  if (__builtin_add_overflow(top, growth, &wanted)) return false;
  std::uint64_t granted = brk(wanted);
  if (granted < wanted) return false;
  heap_.extend(granted - top);
  return true;
}

void* GlobalHeap::allocate(std::size_t size, std::size_t align) {
  // heap_ also answers null for a bad alignment, which the loop below would take for lack of space
  // and keep growing.
  if (!valid_alignment(align)) return nullptr;
  lock();
  for (;;) {
    if (void* block = heap_.allocate(size, align)) {
      unlock();
      return block;
    }
    if (!grow(size, align)) {
      unlock();
      return nullptr;
    }
    // Let other threads in between a growth step and the next attempt.
    unlock();
    lock();
  }
}

void GlobalHeap::release(void* block, std::size_t size, std::size_t align) {
  if (block == nullptr) return;
  lock();
  heap_.release(block, size, align);
  unlock();
}

void* GlobalHeap::resize(void* block, std::size_t old_size, std::size_t align,
                         std::size_t new_size) {
  // Old and new blocks exist together until the copy is done, so even shrinking needs room for
  // both.
  void* moved = allocate(new_size, align);
  if (moved == nullptr) return nullptr;
  std::size_t keep = old_size < new_size ? old_size : new_size;
  __builtin_memcpy(moved, block, keep);
  release(block, old_size, align);
  return moved;
}

std::uintptr_t GlobalHeap::bottom() {
  lock();
  std::uintptr_t value = heap_.bottom();
  unlock();
  return value;
}

std::size_t GlobalHeap::size() {
  lock();
  std::size_t value = heap_.size();
  unlock();
  return value;
}

void* allocate_or_panic(std::size_t size, std::size_t align) {
  void* block = the_heap.allocate(size, align);
  if (block == nullptr) panic_out_of_memory(size);
  return block;
}

void release(void* block, std::size_t size, std::size_t align) {
  the_heap.release(block, size, align);
}

}  // namespace tessel
