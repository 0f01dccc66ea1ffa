/* The allocator under a long random sequence from a fixed seed: allocations of mixed
 * sizes, frees, and chains of reallocs that grow and shrink. Every block carries a fill
 * pattern of its own. After every step the live blocks must not overlap, must be
 * 16-byte aligned, and the bytes next to every block boundary must still hold their
 * pattern (a broken header or a block cut too long shows there first); the touched
 * block is checked whole, and every block is checked whole at regular intervals. At the
 * end everything is freed, and the whole heap must come back as one free block. */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

enum { SLOTS = 600, STEPS = 60000, FULL_CHECK_EVERY = 200, EDGE = 16 };

typedef struct {
  unsigned char* p;
  size_t size;
  unsigned char tag; /* byte i of the block holds tag + i */
} Block;

static Block blocks[SLOTS];
static uint64_t seed = 0x2545F4914F6CDD1Du;
static unsigned char next_tag = 1;

static uint64_t next_random(void) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

static size_t below(size_t n) {
  return (size_t)(next_random() % n);
}

static size_t random_size(void) {
  size_t kind = below(100);
  if (kind < 60) return below(65);    /* tiny, including 0 */
  if (kind < 90) return below(1024);  /* small */
  if (kind < 99) return below(32768); /* medium */
  return 65536 + below(300000);       /* large: forces growth and splitting */
}

static void fill(Block* b, size_t from) {
  for (size_t i = from; i < b->size; i++) b->p[i] = (unsigned char)(b->tag + i);
}

static int holds(const Block* b, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) {
    if (b->p[i] != (unsigned char)(b->tag + i)) return 0;
  }
  return 1;
}

static int holds_all(const Block* b) {
  return holds(b, 0, b->size);
}

static int holds_edges(const Block* b) {
  if (b->size <= 2 * EDGE) return holds_all(b);
  return holds(b, 0, EDGE) && holds(b, b->size - EDGE, b->size);
}

/* Blocks occupy at least one byte, so that zero-sized ones overlap too if they share
 * an address. */
static uintptr_t end_of(const Block* b) {
  return (uintptr_t)b->p + (b->size ? b->size : 1);
}

static int overlap(const Block* a, const Block* b) {
  return (uintptr_t)a->p < end_of(b) && (uintptr_t)b->p < end_of(a);
}

static int failures;

static void fail_step(int step, const char* what, int slot) {
  if (failures++ > 10) return;
  ctest_print("step ");
  ctest_print_int(step);
  ctest_print(": ");
  ctest_print(what);
  ctest_print(" (slot ");
  ctest_print_int(slot);
  ctest_print(")\n");
}

static void check_step(int step, int touched) {
  Block* t = &blocks[touched];
  if (t->p != NULL) {
    if (((uintptr_t)t->p & 15) != 0) fail_step(step, "block not 16-byte aligned", touched);
    if (!holds_all(t)) fail_step(step, "touched block lost its contents", touched);
  }
  int full = step % FULL_CHECK_EVERY == 0;
  for (int i = 0; i < SLOTS; i++) {
    Block* b = &blocks[i];
    if (b->p == NULL) continue;
    if (i != touched && t->p != NULL && overlap(b, t)) fail_step(step, "blocks overlap", i);
    if (!(full ? holds_all(b) : holds_edges(b))) fail_step(step, "block corrupted", i);
  }
}

static int new_block(Block* b, size_t size) {
  b->p = malloc(size);
  if (b->p == NULL) return 0;
  b->size = size;
  b->tag = next_tag++;
  fill(b, 0);
  return 1;
}

/* realloc keeps the old contents up to the smaller size; the rest is refilled. */
static int resize(Block* b, size_t size) {
  unsigned char* p = realloc(b->p, size);
  if (p == NULL) return 0;
  size_t kept = size < b->size ? size : b->size;
  Block moved = {p, kept, b->tag};
  if (!holds_all(&moved)) return -1;
  b->p = p;
  b->size = size;
  fill(b, kept);
  return 1;
}

static void run_steps(void) {
  int allocations = 0, frees = 0, reallocs = 0;
  for (int step = 1; step <= STEPS && failures == 0; step++) {
    int slot = (int)below(SLOTS);
    Block* b = &blocks[slot];
    int action = (int)below(10);
    if (b->p == NULL) {
      if (!new_block(b, random_size())) fail_step(step, "malloc failed", slot);
      allocations++;
    } else if (action < 5) {
      free(b->p);
      b->p = NULL;
      frees++;
    } else {
      /* A chain: the same block resized a few times in a row. */
      int links = 1 + (int)below(4);
      for (int k = 0; k < links && failures == 0; k++) {
        size_t size = below(3) == 0 ? b->size / 2 + 1 : b->size + 1 + random_size();
        int r = resize(b, size);
        if (r == 0) fail_step(step, "realloc failed", slot);
        if (r < 0) fail_step(step, "realloc lost the contents", slot);
        reallocs++;
        check_step(step, slot);
      }
    }
    check_step(step, slot);
  }
  CHECK(allocations > STEPS / 4);
  CHECK(frees > STEPS / 8);
  CHECK(reallocs > STEPS / 8);
}

int main(void) {
  char* heap_start = sbrk(0);
  CHECK(((uintptr_t)heap_start & 15) == 0);
  run_steps();
  CHECK_INT(failures, 0);

  /* Lose no block: with everything freed, the heap is one block again, and a request
   * for all of it is served in place without growing the break. */
  for (int i = 0; i < SLOTS; i++) {
    free(blocks[i].p);
    blocks[i].p = NULL;
  }
  char* heap_end = sbrk(0);
  size_t heap = (size_t)(heap_end - heap_start);
  CHECK(heap >= 4096 * 32);
  unsigned char* all = malloc(heap - 32);
  CHECK(all == (unsigned char*)heap_start + 32);
  CHECK((char*)sbrk(0) == heap_end);
  return ctest_finish();
}
