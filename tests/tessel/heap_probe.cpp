// How the heap moves the program break. Modes: "growth" (no limit), "refused" (run with a
// break limit between 262144 and 569344 bytes), "first-refused" (limit below 262144).
#include <cstdint>

#include "check.hpp"
#include "entry.hpp"
#include "heap.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;

namespace {

bool aligned(const void* p, std::uintptr_t align) {
  return reinterpret_cast<std::uintptr_t>(p) % align == 0;
}

void growth() {
  GlobalHeap& heap = global_heap();
  std::uint64_t start = brk(0);
  CHECK_EQ(heap.size(), 0u);

  void* one = heap.allocate(1, 1);
  CHECK(one != nullptr);
  CHECK_EQ(brk(0) - start, 262144u);
  CHECK_EQ(heap.bottom(), start);
  CHECK_EQ(heap.size(), 262144u);
  CHECK(reinterpret_cast<std::uintptr_t>(one) >= start);

  // Does not fit in what is left: 300000 + 8 + 4096 rounded up to a page.
  void* big = heap.allocate(300000, 8);
  CHECK(big != nullptr);
  CHECK(aligned(big, 8));
  CHECK_EQ(brk(0) - start, 262144u + 307200u);
  CHECK_EQ(heap.size(), 262144u + 307200u);

  // Freed memory is reused before the break moves again.
  heap.release(big, 300000, 8);
  void* again = heap.allocate(300000, 8);
  CHECK(again == big);
  CHECK_EQ(brk(0) - start, 569344u);

  void* page = heap.allocate(4096, 4096);
  CHECK(page != nullptr);
  CHECK(aligned(page, 4096));

  // Resize keeps the leading bytes and hands back the old block.
  auto* bytes = static_cast<std::uint8_t*>(heap.allocate(10, 1));
  for (std::uint8_t i = 0; i < 10; ++i) bytes[i] = i;
  auto* larger = static_cast<std::uint8_t*>(heap.resize(bytes, 10, 1, 5000));
  CHECK(larger != nullptr);
  bool kept = larger != nullptr;
  for (std::uint8_t i = 0; i < 10 && kept; ++i) kept = larger[i] == i;
  CHECK(kept);
  auto* smaller = static_cast<std::uint8_t*>(heap.resize(larger, 5000, 1, 4));
  CHECK(smaller != nullptr && smaller[3] == 3);
  heap.release(smaller, 4, 1);
  heap.release(page, 4096, 4096);
  heap.release(again, 300000, 8);
  heap.release(one, 1, 1);
}

// The limit lets the first growth through and refuses the second.
void refused() {
  GlobalHeap& heap = global_heap();
  std::uint64_t start = brk(0);
  void* one = heap.allocate(1, 1);
  CHECK(one != nullptr);
  std::uint64_t after_first = brk(0);
  CHECK_EQ(after_first - start, 262144u);

  CHECK(heap.allocate(300000, 8) == nullptr);
  CHECK_EQ(brk(0), after_first);
  CHECK_EQ(heap.size(), 262144u);

  // A failed resize leaves the old block alone.
  auto* bytes = static_cast<std::uint8_t*>(heap.allocate(8, 8));
  CHECK(bytes != nullptr);
  bytes[0] = 0x5A;
  CHECK(heap.resize(bytes, 8, 8, 400000) == nullptr);
  CHECK_EQ(bytes[0], 0x5A);
  CHECK(heap.allocate(1000, 8) != nullptr);
}

void first_refused() {
  GlobalHeap& heap = global_heap();
  std::uint64_t start = brk(0);
  CHECK(heap.allocate(1, 1) == nullptr);
  CHECK_EQ(brk(0), start);
  CHECK_EQ(heap.size(), 0u);
}

int* volatile kept = nullptr;

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "growth") {
    growth();
    return check::finish();
  }
  if (mode == "refused") {
    refused();
    int status = check::finish();
    // A container cannot live with a refusal: this ends in the out-of-memory panic.
    Vec<std::uint8_t> huge = Vec<std::uint8_t>::with_capacity(1000000);
    huge.push(1);
    return status == 0 ? 3 : status;
  }
  if (mode == "first-refused") {
    first_refused();
    int status = check::finish();
    // Kept where the compiler must assume it is used, so the allocation is not elided.
    kept = new int(5);
    return status == 0 ? 3 : status;
  }
  FdWriter(2).print("heap_probe: unknown mode ", mode, "\n").unwrap();
  return 2;
}
