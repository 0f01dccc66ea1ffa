// What freestanding C++ needs from its runtime: operator new and delete on the heap, the
// pure-virtual trap and atexit.
#include <cstddef>
#include <cstdint>
#include <new>

#include "heap.hpp"
#include "panic.hpp"

namespace {

// Every block from operator new starts with a header that records the size and alignment
// it was taken with, so that the unsized forms of delete can hand it back exactly.
struct BlockHeader {
  std::size_t total;
  std::size_t align;
};

constexpr std::size_t DEFAULT_ALIGN = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t header_space(std::size_t align) {
  return align > sizeof(BlockHeader) ? align : sizeof(BlockHeader);
}

void* allocate_block(std::size_t size, std::size_t align) {
  if (align < DEFAULT_ALIGN) align = DEFAULT_ALIGN;
  std::size_t space = header_space(align);
  std::size_t total = 0;
  if (__builtin_add_overflow(size, space, &total)) return nullptr;
  void* base = tessel::global_heap().allocate(total, align);
  if (base == nullptr) return nullptr;
  auto* user = static_cast<unsigned char*>(base) + space;
  auto* header = reinterpret_cast<BlockHeader*>(user) - 1;
  header->total = total;
  header->align = align;
  return user;
}

void* allocate_or_panic(std::size_t size, std::size_t align) {
  void* block = allocate_block(size, align);
  if (block == nullptr) tessel::panic_out_of_memory(size);
  return block;
}

void release_block(void* user) {
  if (user == nullptr) return;
  auto* header = static_cast<BlockHeader*>(user) - 1;
  std::size_t align = header->align;
  void* base = static_cast<unsigned char*>(user) - header_space(align);
  tessel::global_heap().release(base, header->total, align);
}

}  // namespace

// The tag object of the non-throwing forms of new; the C++ runtime normally defines it.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size) {
  return allocate_or_panic(size, DEFAULT_ALIGN);
}
void* operator new[](std::size_t size) {
  return allocate_or_panic(size, DEFAULT_ALIGN);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_or_panic(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_or_panic(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_block(size, DEFAULT_ALIGN);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_block(size, DEFAULT_ALIGN);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_block(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate_block(size, static_cast<std::size_t>(align));
}

void operator delete(void* p) noexcept {
  release_block(p);
}
void operator delete[](void* p) noexcept {
  release_block(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release_block(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release_block(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release_block(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release_block(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release_block(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release_block(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release_block(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release_block(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_block(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_block(p);
}

extern "C" {

void __cxa_pure_virtual() {
  tessel::panic("pure virtual function called");
}

// Static objects live until the kernel ends the process; their destructors never run, so
// there is nothing to record.
int atexit(void (*)()) {
  return 0;
}

}  // extern "C"
