/* What the generator programs of the differential tests share, built for velmora and for
 * the host's C libraries alike: a seeded random sequence, so that both runs see the same
 * inputs, and buffered standard output. They print millions of lines, and under velmora
 * every write is a trapped system call, so output leaves in 64 KiB writes. A failed write
 * ends the program with status 3. Call flush_out before returning from main. */
#ifndef VELMORA_TESTS_GEN_SUPPORT_H
#define VELMORA_TESTS_GEN_SUPPORT_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* ---- random numbers: splitmix64, seeded by setting rng_state */

static uint64_t rng_state;

static inline uint64_t next_random(void) {
  uint64_t z = (rng_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/* ---- output */

static char out_buffer[1 << 16];
static size_t out_used;

static inline void flush_out(void) {
  size_t done = 0;
  while (done < out_used) {
    ssize_t n = write(1, out_buffer + done, out_used - done);
    if (n <= 0) exit(3);
    done += (size_t)n;
  }
  out_used = 0;
}

static inline void put_text(const char* text, size_t n) {
  while (n > 0) {
    if (out_used == sizeof out_buffer) flush_out();
    size_t room = sizeof out_buffer - out_used;
    size_t chunk = n < room ? n : room;
    memcpy(out_buffer + out_used, text, chunk);
    out_used += chunk;
    text += chunk;
    n -= chunk;
  }
}

static inline void put_char(char c) {
  put_text(&c, 1);
}

static inline void put_string(const char* text) {
  put_text(text, strlen(text));
}

static inline void put_line(const char* text) {
  put_string(text);
  put_char('\n');
}

/* VALUE's low DIGITS hex digits, most significant first, lower case. */
static inline void put_hex(uint64_t value, int digits) {
  char text[16];
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  put_text(text, (size_t)digits);
}

static inline void put_unsigned(uint64_t value) {
  char text[21];
  int n = 20;
  text[n] = '\0';
  do {
    text[--n] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put_string(text + n);
}

#endif
