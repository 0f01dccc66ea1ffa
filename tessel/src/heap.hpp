// The process-wide heap over the program break, behind one spin lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "first_fit.hpp"

namespace tessel {

class GlobalHeap {
 public:
  constexpr GlobalHeap() = default;

  // A block of `size` bytes at `align`, or null when the break cannot be moved far enough.
  void* allocate(std::size_t size, std::size_t align);
  void release(void* block, std::size_t size, std::size_t align);
  // A block holding the first min(old_size, new_size) bytes of `block`, or null (the old
  // block is then untouched).
  void* resize(void* block, std::size_t old_size, std::size_t align, std::size_t new_size);

  // The range the heap covers: [bottom, bottom + size).
  std::uintptr_t bottom();
  std::size_t size();

 private:
  void lock();
  void unlock();
  // Moves the break for a request that did not fit; false when refused.
  bool grow(std::size_t size, std::size_t align);

  // 0 free, 1 held; taken and released with the compiler's atomic built-ins.
  std::uint8_t lock_ = 0;
  FirstFitHeap heap_;
};

GlobalHeap& global_heap();

// For containers: allocation failure is fatal, reported as the out-of-memory panic.
void* allocate_or_panic(std::size_t size, std::size_t align);
void release(void* block, std::size_t size, std::size_t align);

}  // namespace tessel
