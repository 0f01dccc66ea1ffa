/*
 * Hands out and takes back address ranges by editing one list of free blocks sorted by address.
 * New memory enters through the same insertion routine as a released block, so adjoining ranges
 * merge in both cases. An allocation takes the first block that fits and leaves any unused part on
 * either side in the list. Sizes are rounded to grains alike on both paths, which lets a release
 * recover the block's full extent from the caller's size.
 */
#include "first_fit.hpp"

namespace tessel {

namespace {

constexpr std::uintptr_t align_down(std::uintptr_t value, std::uintptr_t align) {
  return value & ~(align - 1);
}

// False when the result would not fit.
bool align_up(std::uintptr_t value, std::uintptr_t align, std::uintptr_t& out) {
  // Adding align - 1 carries an unaligned value past the next multiple: 4100 at 16 becomes 4115,
  // then 4112.
  std::uintptr_t bumped = 0;
  if (__builtin_add_overflow(value, align - 1, &bumped)) return false;
  out = align_down(bumped, align);
  return true;
}

bool is_power_of_two(std::size_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The block size for a request: at least one grain, a multiple of grains. 0 on overflow.
std::size_t block_size(std::size_t size) {
  if (size == 0) size = 1;
  std::uintptr_t rounded = 0;
  if (!align_up(size, FirstFitHeap::GRAIN, rounded)) return 0;
  return rounded;
}

}  // namespace

void FirstFitHeap::init(std::uintptr_t bottom, std::size_t size) {
  bottom_ = bottom;
  size_ = size;
  head_ = nullptr;
  std::uintptr_t start = 0;
  if (!align_up(bottom, GRAIN, start)) {
    // Nothing of a range at the very top of the address space is usable.
    usable_end_ = align_down(bottom + size, GRAIN);
    return;
  }
  usable_end_ = start;
  extend(0);
}

void FirstFitHeap::extend(std::size_t by) {
  size_ += by;
  // A partial grain at the end stays out of the list until a later extension completes it.
  std::uintptr_t end = align_down(bottom_ + size_, GRAIN);
  if (end > usable_end_) {
    add_free(usable_end_, end - usable_end_);
    usable_end_ = end;
  }
}

void* FirstFitHeap::allocate(std::size_t size, std::size_t align) {
  if (align == 0) align = 1;
  if (!is_power_of_two(align)) return nullptr;
  if (align < GRAIN) align = GRAIN;
  std::size_t need = block_size(size);
  if (need == 0) return nullptr;

  // link is the pointer that leads to block, so the head and later blocks are unlinked the same
  // way.
  FreeBlock** link = &head_;
  for (FreeBlock* block = head_; block != nullptr; link = &block->next, block = block->next) {
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t end = start + block->size;
    std::uintptr_t at = 0;
    if (!align_up(start, align, at) || at > end || end - at < need) continue;

    // A free block at 4112 of 96 bytes, asked for 32 at alignment 64, gives at 4160, front 48 and
    // back 16.
    std::size_t front = at - start;
    std::size_t back = end - (at + need);
    FreeBlock* next = block->next;
    // Front padding stays a free block in place; the tail becomes one after the allocation.
    if (back != 0) {
      FreeBlock* tail = reinterpret_cast<FreeBlock*>(at + need);
      tail->size = back;
      tail->next = next;
      next = tail;
    }
    if (front != 0) {
      block->size = front;
      block->next = next;
    } else {
      *link = next;
    }
    return reinterpret_cast<void*>(at);
  }
  return nullptr;
}

void FirstFitHeap::release(void* block, std::size_t size, std::size_t /*align*/) {
  if (block == nullptr) return;
  add_free(reinterpret_cast<std::uintptr_t>(block), block_size(size));
}

void FirstFitHeap::add_free(std::uintptr_t start, std::size_t size) {
  if (size == 0) return;
  FreeBlock* before = nullptr;
  FreeBlock* after = head_;
  while (after != nullptr && reinterpret_cast<std::uintptr_t>(after) < start) {
    before = after;
    after = after->next;
  }

  FreeBlock* block = reinterpret_cast<FreeBlock*>(start);
  block->size = size;
  block->next = after;
  // Merging with the block after comes first, so a merge with the one before takes in all three:
  // 32 bytes at 4096, 16 at 4128 and 64 at 4144 become 112 at 4096.
  if (after != nullptr && start + size == reinterpret_cast<std::uintptr_t>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before == nullptr) {
    head_ = block;
  } else if (reinterpret_cast<std::uintptr_t>(before) + before->size == start) {
    before->size += block->size;
    before->next = block->next;
  } else {
    before->next = block;
  }
}

std::size_t FirstFitHeap::free_bytes() const {
  std::size_t total = 0;
  for (const FreeBlock* block = head_; block != nullptr; block = block->next) total += block->size;
  return total;
}

}  // namespace tessel
