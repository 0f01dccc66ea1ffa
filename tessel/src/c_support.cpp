// The few C library functions that C code built into a daemon calls (the TCP/IP stack of
// lynxwire): allocation on the runtime's heap, and two string helpers.
#include <cstddef>
#include <cstdint>

#include "heap.hpp"

namespace {

// Each block starts with its size, so free needs only the pointer; 16 bytes keep the
// caller's part aligned for any type.
constexpr std::size_t HEADER = 16;

void* allocate_block(std::size_t size) {
  std::size_t total = 0;
  if (__builtin_add_overflow(size, HEADER, &total)) return nullptr;
  void* block = tessel::global_heap().allocate(total, HEADER);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = total;
  return static_cast<std::uint8_t*>(block) + HEADER;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return allocate_block(size);
}

void* calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  auto* block = static_cast<std::uint8_t*>(allocate_block(bytes));
  if (block != nullptr)
    for (std::size_t i = 0; i < bytes; ++i) block[i] = 0;
  return block;
}

void free(void* pointer) {
  if (pointer == nullptr) return;
  std::uint8_t* block = static_cast<std::uint8_t*>(pointer) - HEADER;
  tessel::global_heap().release(block, *reinterpret_cast<std::size_t*>(block), HEADER);
}

int strncmp(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == '\0') return 0;
  }
  return 0;
}

// Decimal digits after optional blanks and one sign; stops at the first other character.
// Values beyond int wrap rather than trap.
int atoi(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + unsigned(*text - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

}  // extern "C"
