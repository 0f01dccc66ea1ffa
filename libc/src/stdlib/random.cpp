// random, srandom, initstate and setstate: an additive lagged Fibonacci generator,
// r[i] = r[i - deg] + r[i - deg + sep] (mod 2^32), whose result is the top 31 bits. The
// lags come from the primitive trinomials x^deg + x^sep + 1, so a larger state gives a
// longer period: 32 bytes use (7, 3), 64 bytes (15, 1), 128 bytes (31, 3) and 256 bytes
// or more (63, 1); a state of 8 to 31 bytes is a plain linear congruential step.
//
// A state buffer holds, as 32-bit words: the kind and the two positions, then the table.
// The generator lives in the caller's buffer, so setstate can switch between buffers and
// each carries on where it stopped. One lock guards the current buffer.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "internal/lock.hpp"

namespace {

struct Kind {
  size_t min_bytes;
  uint32_t degree;
  uint32_t separation;
};

// Smallest first; kind 0 is the linear step on a single word.
constexpr Kind kKinds[] = {{8, 0, 0}, {32, 7, 3}, {64, 15, 1}, {128, 31, 3}, {256, 63, 1}};
constexpr uint32_t kKindCount = sizeof kKinds / sizeof kKinds[0];

constexpr size_t kDefaultBytes = 128;
constexpr uint32_t kDiscardRounds = 10;  // times the degree, so the seed's pattern is gone

alignas(4) unsigned char default_state[kDefaultBytes];
unsigned char* current = nullptr;  // null until first use: then the default buffer
volatile int random_lock = 0;

uint32_t load(const unsigned char* state, uint32_t index) {
  uint32_t v;
  __builtin_memcpy(&v, state + 4 * index, 4);
  return v;
}

void store(unsigned char* state, uint32_t index, uint32_t v) {
  __builtin_memcpy(state + 4 * index, &v, 4);
}

// Header word: kind in bits 0-7, front position in 8-15, rear position in 16-23.
struct Header {
  uint32_t kind, front, rear;
};

Header header_of(const unsigned char* state) {
  uint32_t h = load(state, 0);
  return {h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF};
}

void set_header(unsigned char* state, Header h) {
  store(state, 0, h.kind | h.front << 8 | h.rear << 16);
}

bool valid(const unsigned char* state) {
  Header h = header_of(state);
  if (h.kind >= kKindCount) return false;
  uint32_t degree = kKinds[h.kind].degree;
  return degree == 0 ? h.front == 0 && h.rear == 0 : h.front < degree && h.rear < degree;
}

uint32_t step(unsigned char* state) {
  Header h = header_of(state);
  const Kind& kind = kKinds[h.kind];
  if (kind.degree == 0) {
    uint32_t next = (load(state, 1) * 1103515245u + 12345u) & 0x7FFFFFFFu;
    store(state, 1, next);
    return next;
  }
  uint32_t sum = load(state, 1 + h.front) + load(state, 1 + h.rear);
  store(state, 1 + h.front, sum);
  h.front = h.front + 1 == kind.degree ? 0 : h.front + 1;
  h.rear = h.rear + 1 == kind.degree ? 0 : h.rear + 1;
  set_header(state, h);
  return sum >> 1;
}

// Fills the table from the seed with the minimal standard generator (16807 x mod
// 2^31 - 1), then runs the generator until the seed no longer shows.
void seed_state(unsigned char* state, unsigned seed) {
  Header h = header_of(state);
  const Kind& kind = kKinds[h.kind];
  uint32_t x = seed == 0 ? 1 : seed;
  store(state, 1, x);
  if (kind.degree == 0) return;
  for (uint32_t i = 1; i < kind.degree; ++i) {
    x = static_cast<uint32_t>(uint64_t{16807} * x % 2147483647u);
    store(state, 1 + i, x);
  }
  set_header(state, {h.kind, kind.separation, 0});
  for (uint32_t i = 0; i < kDiscardRounds * kind.degree; ++i) step(state);
}

unsigned char* current_state() {
  if (current == nullptr) {
    current = default_state;
    set_header(current, {3, 0, 0});  // the default 128 bytes
    seed_state(current, 1);
  }
  return current;
}

}  // namespace

extern "C" {

long random(void) {
  __libc_lock(&random_lock);
  long value = step(current_state());
  __libc_unlock(&random_lock);
  return value;
}

void srandom(unsigned seed) {
  __libc_lock(&random_lock);
  seed_state(current_state(), seed);
  __libc_unlock(&random_lock);
}

char* initstate(unsigned seed, char* state, size_t size) {
  if (size < kKinds[0].min_bytes) {
    errno = EINVAL;
    return nullptr;
  }
  uint32_t kind = kKindCount - 1;
  while (size < kKinds[kind].min_bytes) --kind;
  auto* bytes = reinterpret_cast<unsigned char*>(state);
  __libc_lock(&random_lock);
  unsigned char* old = current_state();
  set_header(bytes, {kind, 0, 0});
  seed_state(bytes, seed);
  current = bytes;
  __libc_unlock(&random_lock);
  return reinterpret_cast<char*>(old);
}

char* setstate(char* state) {
  auto* bytes = reinterpret_cast<unsigned char*>(state);
  if (!valid(bytes)) {
    errno = EINVAL;
    return nullptr;
  }
  __libc_lock(&random_lock);
  unsigned char* old = current_state();
  current = bytes;
  __libc_unlock(&random_lock);
  return reinterpret_cast<char*>(old);
}

}  // extern "C"
