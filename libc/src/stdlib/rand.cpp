// The pseudo-random generator: a 64-bit linear congruential step whose top 31 bits are
// the result. Process-wide and unlocked.
#include <stdint.h>
#include <stdlib.h>

namespace {

uint64_t rand_state = 1;

}  // namespace

extern "C" {

int rand(void) {
  rand_state = rand_state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int>(rand_state >> 33);
}

void srand(unsigned int seed) {
  rand_state = seed;
}

}  // extern "C"
