// A first-fit allocator over one contiguous address range that can be extended at its end.
// It keeps an address-ordered list of free blocks inside the free memory itself; callers
// give the size and alignment back on release, so blocks carry no header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

constexpr std::size_t HEAP_GROW_MIN = 262144;
constexpr std::size_t HEAP_PAGE = 4096;

// How far to move the break for a request that did not fit: the larger of
// size + align + 4096 and HEAP_GROW_MIN, rounded up to a page. 0 when that does not fit
// in 64 bits (such a request can never be met).
constexpr std::uint64_t heap_growth(std::uint64_t size, std::uint64_t align) {
  std::uint64_t wanted = 0;
  if (__builtin_add_overflow(size, align, &wanted)) return 0;
  if (__builtin_add_overflow(wanted, HEAP_PAGE, &wanted)) return 0;
  if (wanted < HEAP_GROW_MIN) wanted = HEAP_GROW_MIN;
  std::uint64_t rounded = 0;
  if (__builtin_add_overflow(wanted, HEAP_PAGE - 1, &rounded)) return 0;
  return rounded & ~std::uint64_t{HEAP_PAGE - 1};
}

class FirstFitHeap {
 public:
  // Every block is a multiple of this and starts at a multiple of it.
  static constexpr std::size_t GRAIN = 16;

  constexpr FirstFitHeap() = default;

  // Takes [bottom, bottom + size) as the heap's memory.
  void init(std::uintptr_t bottom, std::size_t size);
  // Adds `by` bytes at the end of the heap.
  void extend(std::size_t by);

  std::uintptr_t bottom() const { return bottom_; }
  std::size_t size() const { return size_; }
  std::uintptr_t top() const { return bottom_ + size_; }

  // The first free block that can hold `size` bytes at `align`, or null. The alignment must
  // be a power of two (0 is taken as 1).
  void* allocate(std::size_t size, std::size_t align);
  // Returns a block obtained from allocate with the same size and alignment.
  void release(void* block, std::size_t size, std::size_t align);

  // Total bytes in free blocks (for checks).
  std::size_t free_bytes() const;

 private:
  struct FreeBlock {
    std::size_t size;
    FreeBlock* next;
  };

  void add_free(std::uintptr_t start, std::size_t size);

  FreeBlock* head_ = nullptr;
  std::uintptr_t bottom_ = 0;
  std::size_t size_ = 0;
  std::uintptr_t usable_end_ = 0;
};

}  // namespace tessel
