// The port's hooks: randomness and failed assertions inside the stack.
#include <cstdint>

#include "panic.hpp"
#include "syscall.hpp"

namespace {

// xorshift64* (Vigna, "An experimental exploration of Marsaglia's xorshift generators,
// scrambled", 2016): identifiers and ports that do not repeat from one run to the next.
std::uint64_t random_state = 0;

std::uint64_t next_random() {
  if (random_state == 0) random_state = 0x9e3779b97f4a7c15ull ^ (tessel::clock_ms() << 17) ^ 1;
  random_state ^= random_state >> 12;
  random_state ^= random_state << 25;
  random_state ^= random_state >> 27;
  return random_state * 0x2545f4914f6cdd1dull;
}

}  // namespace

extern "C" unsigned int lynxwire_random(void) {
  return static_cast<unsigned int>(next_random() >> 32);
}

extern "C" void lynxwire_stack_assert(const char* message, const char* file, int line) {
  tessel::panic_at(std::source_location::current(), "stack assertion failed: ", message, " at ",
                   file, ":", static_cast<std::int64_t>(line));
}
