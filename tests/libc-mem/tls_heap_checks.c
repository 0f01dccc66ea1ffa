/* A program whose thread-local data is too big for the static area: start-up takes the
 * area from the break and leaves the break wherever the area ends. Blocks must still
 * be 16-byte aligned, and the thread-local data must stay intact beside the heap. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

/* An odd size, so that the area's end is not a multiple of 16. */
static _Thread_local unsigned char local_data[9001] = {1, 2, 3};

int main(void) {
  CHECK_INT(local_data[0] + local_data[1] + local_data[2] + local_data[9000], 6);
  char* start = sbrk(0);
  /* The case this program exists for; if start-up changes, pick another size. */
  CHECK(((uintptr_t)start & 15) != 0);
  memset(local_data, 0xEE, sizeof(local_data));
  for (size_t n = 0; n < 2000; n += 13) {
    unsigned char* p = malloc(n);
    CHECK(p != NULL && ((uintptr_t)p & 15) == 0);
    CHECK(p == NULL || (uintptr_t)p >= (uintptr_t)start);
    if (p) memset(p, 0x11, n);
  }
  unsigned char* big = malloc(500000);
  CHECK(big != NULL && ((uintptr_t)big & 15) == 0);
  if (big) memset(big, 0x22, 500000);
  int intact = 1;
  for (size_t i = 0; i < sizeof(local_data); i++) intact &= local_data[i] == 0xEE;
  CHECK(intact);
  return ctest_finish();
}
