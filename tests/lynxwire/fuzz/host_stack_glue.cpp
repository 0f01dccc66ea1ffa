// The stack's port hooks for the host build of the fuzz target: a fixed-seed generator
// (runs repeat exactly) and abort for a failed assertion inside the stack.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
std::uint64_t state = 0x9e3779b97f4a7c15ull;
}  // namespace

extern "C" unsigned int lynxwire_random(void) {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return static_cast<unsigned int>((state * 0x2545f4914f6cdd1dull) >> 32);
}

extern "C" void lynxwire_stack_assert(const char* message, const char* file, int line) {
  std::fprintf(stderr, "stack assertion failed: %s at %s:%d\n", message, file, line);
  std::abort();
}
