/* The allocator's edge cases. The program takes the scenario to run as its argument,
 * and each scenario starts from a fresh heap, so that where blocks land follows from
 * the allocation order alone:
 *
 *   first N      the first allocation, of N bytes, and the break it costs
 *   units        block sizes in 32-byte units
 *   merging      adjacent free blocks merge
 *   realloc      reuse, never shrinking, moving with the contents, failure
 *   calloc       zeroed reused memory, overflowing products
 *   limits       requests above 2^40 bytes
 *   growth       the break grows by at least 128 KiB, more when a request needs it
 *   exhausted    the break refuses to grow (run with a break limit)
 *   odd-break    the break is left unaligned before and between growths
 *   break-calls  markers around sbrk and brk calls, for a driver tracing kernel calls */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

#define UNIT 32
#define GROWTH (4096 * UNIT)
#define LIMIT ((size_t)1 << 40)

static char* brk_now(void) {
  return sbrk(0);
}

static size_t units_of(size_t n) {
  return n == 0 ? 2 : (n + UNIT - 1) / UNIT + 1;
}

static int aligned(const void* p) {
  return ((uintptr_t)p & 15) == 0;
}

static int is_filled(const unsigned char* p, size_t n, unsigned char c) {
  for (size_t i = 0; i < n; i++) {
    if (p[i] != c) return 0;
  }
  return 1;
}

static long parse(const char* s) {
  long v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return v;
}

static void first_growth(size_t n) {
  ctest_case("first growth");
  char* before = brk_now();
  CHECK(aligned(before));
  size_t units = units_of(n);
  size_t growth = (units > 4096 ? units : 4096) * UNIT;
  char* p = malloc(n);
  CHECK(p != NULL);
  CHECK_INT(brk_now() - before, growth);
  /* Blocks are cut from the top of the new free block. */
  CHECK(p == before + growth - units * UNIT + UNIT);
  CHECK(aligned(p));
  if (p) memset(p, 0x5A, n);
}

/* Consecutive allocations come from the tail of one free block, so each lies just
 * below the previous one by its own size in units. */
static void unit_sizes(void) {
  ctest_case("units");
  char* x = malloc(1);
  char* y = malloc(32);
  char* z = malloc(33);
  char* w = malloc(0);
  char* v = malloc(64);
  CHECK(x && y && z && w && v);
  CHECK_INT(x - y, 2 * UNIT);
  CHECK_INT(y - z, 3 * UNIT);
  CHECK_INT(z - w, 2 * UNIT);
  CHECK_INT(w - v, 3 * UNIT);
  /* 32 usable bytes for 0 and 1 byte requests: realloc within them keeps the block. */
  CHECK(realloc(w, 32) == w);
  CHECK(realloc(x, 32) == x);
  memset(w, 1, 32);
  memset(x, 2, 32);
  CHECK(is_filled((unsigned char*)w, 32, 1));
  CHECK(is_filled((unsigned char*)x, 32, 2));
  free(x);
  free(y);
  free(z);
  free(w);
  free(v);
}

static void merging(void) {
  ctest_case("merging");
  char* guard = malloc(100);
  char* a = malloc(64);
  char* b = malloc(64);
  char* below = malloc(100); /* keeps b's lower neighbour in use */
  CHECK(guard && a && b && below);
  CHECK(a - b == 3 * UNIT);
  char* top = brk_now();
  free(a);
  free(b);
  /* One free block of both: their usable sizes plus the freed header. */
  char* both = malloc(64 + 64 + UNIT);
  CHECK(both == b);
  CHECK(brk_now() == top);
  free(both);
  free(below);
  free(guard);
}

static void reallocation(void) {
  ctest_case("realloc to 0");
  /* With both neighbours in use, the freed block is the next one searched. */
  unsigned char* upper = malloc(64);
  unsigned char* r = malloc(64);
  unsigned char* lower = malloc(64);
  CHECK(upper && r && lower);
  CHECK(realloc(r, 0) == NULL);
  CHECK(malloc(64) == r);

  ctest_case("realloc");
  CHECK(realloc(NULL, 0) != NULL); /* acts as malloc(0) */
  unsigned char* p = realloc(NULL, 100);
  CHECK(p != NULL);
  memset(p, 0x33, 100);
  CHECK(realloc(p, 10) == p); /* never shrinks */
  CHECK(realloc(p, 100) == p);
  CHECK(realloc(p, 128) == p); /* 100 bytes took 5 units: 128 usable */
  CHECK(is_filled(p, 100, 0x33));
  unsigned char* q = realloc(p, 129);
  CHECK(q != NULL && q != p);
  CHECK(is_filled(q, 100, 0x33));
  unsigned char* big = realloc(q, 300000);
  CHECK(big != NULL && big != q);
  CHECK(is_filled(big, 100, 0x33));

  /* A failed realloc leaves the block as it was. */
  errno = 0;
  CHECK(realloc(big, LIMIT + 1) == NULL);
  CHECK_INT(errno, ENOMEM);
  CHECK(is_filled(big, 100, 0x33));
  free(big);
}

static void zeroed(void) {
  ctest_case("calloc");
  unsigned char* upper = malloc(16);
  unsigned char* dirty = malloc(1000);
  unsigned char* guard = malloc(16);
  CHECK(upper && dirty && guard);
  memset(dirty, 0xAA, 1000);
  free(dirty);
  unsigned char* z = calloc(10, 100);
  CHECK(z == dirty); /* the same place, cleared */
  CHECK(is_filled(z, 1000, 0));
  CHECK(calloc(0, 100) != NULL);
  CHECK(calloc(100, 0) != NULL);

  static const struct {
    size_t count;
    size_t size;
  } overflowing[] = {
      {(size_t)1 << 32, (size_t)1 << 32},
      {SIZE_MAX, 2},
      {2, SIZE_MAX},
      {SIZE_MAX / 3 + 1, 3},
  };
  char* top = brk_now();
  for (size_t i = 0; i < sizeof(overflowing) / sizeof(overflowing[0]); i++) {
    errno = 0;
    CHECK(calloc(overflowing[i].count, overflowing[i].size) == NULL);
    CHECK_INT(errno, ENOMEM);
  }
  CHECK(brk_now() == top);
  free(z);
  free(guard);
}

static void limits(void) {
  ctest_case("limits");
  char* top = brk_now();
  static const size_t too_big[] = {LIMIT + 1, LIMIT * 2, SIZE_MAX};
  for (size_t i = 0; i < sizeof(too_big) / sizeof(too_big[0]); i++) {
    errno = 0;
    CHECK(malloc(too_big[i]) == NULL);
    CHECK_INT(errno, ENOMEM);
    CHECK(brk_now() == top); /* refused before the heap is touched */
  }
  /* 2^40 bytes is allowed; whether the memory is there is up to the kernel. */
  errno = 0;
  unsigned char* huge = malloc(LIMIT);
  if (huge != NULL) {
    huge[0] = 1;
    huge[LIMIT - 1] = 2;
    CHECK(aligned(huge));
  } else {
    CHECK_INT(errno, ENOMEM);
  }
  unsigned char* after = malloc(100);
  CHECK(after != NULL);
  if (after) memset(after, 1, 100);
}

/* Growth asks for at least 128 KiB, more when the request needs it. */
static void growth(void) {
  ctest_case("growth");
  char* start = brk_now();
  CHECK(aligned(start));
  CHECK(malloc(1) != NULL); /* 4094 units left free */
  CHECK_INT(brk_now() - start, GROWTH);

  char* before = brk_now();
  char* big = malloc(200000); /* 6251 units: more than the minimum growth */
  CHECK(big != NULL);
  CHECK_INT(brk_now() - before, units_of(200000) * UNIT);
  CHECK(big == before + UNIT);

  before = brk_now();
  CHECK(malloc(100000) != NULL); /* 3126 units, from the first free block */
  CHECK(malloc(5000) != NULL);   /* 158 more: 810 units left */
  CHECK(brk_now() == before);
  char* next = malloc(50000); /* 1564 units do not fit: the minimum growth */
  CHECK(next != NULL);
  CHECK_INT(brk_now() - before, GROWTH);
  CHECK(next == before + GROWTH - units_of(50000) * UNIT + UNIT);
  CHECK(aligned(big) && aligned(next));
}

/* The break cannot grow past the limit it runs under: allocations fail cleanly and
 * what was there stays usable. */
static void exhausted(void) {
  ctest_case("exhausted");
  unsigned char* keep = malloc(1000);
  CHECK(keep != NULL);
  if (!keep) return;
  memset(keep, 0x77, 1000);

  /* Fill what the limit allows, then fail. */
  enum { SLICE = 200000, MAX_SLICES = 64 };
  unsigned char* slices[MAX_SLICES];
  int count = 0;
  while (count < MAX_SLICES && (slices[count] = malloc(SLICE)) != NULL) {
    memset(slices[count], count, SLICE);
    count++;
  }
  CHECK(count > 0 && count < MAX_SLICES);
  CHECK_INT(errno, ENOMEM);
  char* top = brk_now();

  static const size_t refused[] = {SLICE, 64 << 20, LIMIT};
  for (size_t i = 0; i < sizeof(refused) / sizeof(refused[0]); i++) {
    errno = 0;
    CHECK(malloc(refused[i]) == NULL);
    CHECK_INT(errno, ENOMEM);
  }
  errno = 0;
  CHECK(calloc(1 << 20, 64) == NULL);
  CHECK_INT(errno, ENOMEM);
  errno = 0;
  CHECK(realloc(keep, 64 << 20) == NULL);
  CHECK_INT(errno, ENOMEM);
  CHECK(is_filled(keep, 1000, 0x77));
  errno = 0;
  CHECK(sbrk(64 << 20) == (void*)-1);
  CHECK_INT(errno, ENOMEM);
  errno = 0;
  CHECK_INT(brk(top + (64 << 20)), -1);
  CHECK_INT(errno, ENOMEM);
  CHECK(brk_now() == top);

  /* Nothing was damaged, and freed memory serves the same requests again. */
  for (int i = 0; i < count; i++) CHECK(is_filled(slices[i], SLICE, (unsigned char)i));
  for (int i = 0; i < count; i++) free(slices[i]);
  for (int i = 0; i < count; i++) CHECK(malloc(SLICE) != NULL);
  CHECK(brk_now() == top);
  CHECK(is_filled(keep, 1000, 0x77));
}

/* Whatever state earlier sbrk users left the break in, blocks stay 16-byte aligned. */
static void odd_break(void) {
  ctest_case("odd break");
  char* start = sbrk(7);
  CHECK(start != (void*)-1);
  CHECK(!aligned(brk_now()));
  for (int round = 0; round < 6; round++) {
    for (size_t n = 0; n < 300; n += 7) {
      char* p = malloc(n);
      CHECK(p != NULL && aligned(p));
    }
    char* big = malloc(GROWTH);
    CHECK(big != NULL && aligned(big));
    CHECK(sbrk(round * 2 + 1) != (void*)-1); /* leave it odd again */
  }
}

static void marker(const char* text) {
  (void)write(2, text, strlen(text));
  (void)write(2, "\n", 1);
}

/* Prints markers on standard error between the calls; the driver counts the kernel's
 * break calls between them in a trace of the same stream. */
static void break_calls(void) {
  ctest_case("break calls");
  char* first = sbrk(0); /* learns the break: one call */
  marker("mark: after first sbrk");
  CHECK(sbrk(0) == first);
  CHECK(sbrk(0) == first);
  marker("mark: after repeated sbrk(0)");
  CHECK(sbrk(4096) == first); /* grows: one call */
  marker("mark: after growth");
  CHECK(sbrk(-4096) == first + 4096);
  CHECK(sbrk(4096) == first); /* reuses what was granted: no call */
  CHECK(sbrk(0) == first + 4096);
  marker("mark: after shrink and regrowth");
  CHECK_INT(brk(first), 0);
  CHECK(sbrk(0) == first);
  CHECK_INT(brk(first + 2048), 0); /* below the granted top: no call */
  marker("mark: after brk within top");
  /* Below its start the break would give out the program's own memory. */
  errno = 0;
  CHECK(sbrk(-8192) == (void*)-1);
  CHECK_INT(errno, ENOMEM);
  errno = 0;
  CHECK_INT(brk(first - 1), -1);
  CHECK_INT(errno, ENOMEM);
  CHECK(sbrk(0) == first + 2048);
  marker("mark: end");
}

static const struct {
  const char* name;
  void (*run)(void);
} scenarios[] = {
    {"units", unit_sizes},    {"merging", merging},     {"realloc", reallocation},
    {"calloc", zeroed},       {"limits", limits},       {"growth", growth},
    {"exhausted", exhausted}, {"odd-break", odd_break}, {"break-calls", break_calls},
};

int main(int argc, char** argv) {
  const char* scenario = argc > 1 ? argv[1] : "";
  if (strcmp(scenario, "first") == 0 && argc > 2) {
    first_growth((size_t)parse(argv[2]));
    return ctest_finish();
  }
  for (size_t i = 0; i < sizeof(scenarios) / sizeof(scenarios[0]); i++) {
    if (strcmp(scenario, scenarios[i].name) == 0) {
      scenarios[i].run();
      return ctest_finish();
    }
  }
  ctest_case(scenario);
  CHECK(!"unknown scenario");
  return ctest_finish();
}
