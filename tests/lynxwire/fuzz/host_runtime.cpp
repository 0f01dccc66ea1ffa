// The runtime's allocation and panic entry points for a host build of lynxwire's text code
// (the fuzz target): the host's allocator, and abort for a panic, so that the fuzzer
// reports a failed check as a crash.
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

namespace tessel {

void* allocate_or_panic(std::size_t size, std::size_t align) {
  void* block = std::aligned_alloc(align < 16 ? 16 : align, (size + 15) / 16 * 16 + 16);
  if (block == nullptr) std::abort();
  return block;
}

void release(void* block, std::size_t, std::size_t) {
  std::free(block);
}

[[noreturn]] void panic(std::string_view message, std::source_location) {
  std::fprintf(stderr, "panic: %.*s\n", int(message.size()), message.data());
  std::abort();
}

[[noreturn]] void panic_index(std::size_t, std::size_t, const std::source_location&) {
  std::abort();
}
[[noreturn]] void panic_range(std::size_t, std::size_t, std::size_t, const std::source_location&) {
  std::abort();
}
[[noreturn]] void panic_empty(std::string_view, const std::source_location&) {
  std::abort();
}
[[noreturn]] void panic_failed_result(std::string_view, const std::source_location&) {
  std::abort();
}
[[noreturn]] void panic_out_of_memory(std::size_t, std::source_location) {
  std::abort();
}

}  // namespace tessel
