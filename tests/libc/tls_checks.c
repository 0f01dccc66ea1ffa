/* Thread-local data of the program itself, beside the library's errno. Built twice: as
 * is, and with BIG_TLS, whose data does not fit the start-up area. */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ctest.h"

#ifdef BIG_TLS
#define BLOCK_SIZE 20000
#else
#define BLOCK_SIZE 64
#endif

_Thread_local int counter = 42;
_Thread_local long aligned_value __attribute__((aligned(64))) = 7;
_Thread_local char block[BLOCK_SIZE] = {1, 2, 3};
_Thread_local char zeroed[100];

static uintptr_t thread_pointer_word(int index) {
  uintptr_t value;
  if (index == 0) {
    __asm__("mov %%fs:0, %0" : "=r"(value));
  } else {
    __asm__("mov %%fs:8, %0" : "=r"(value));
  }
  return value;
}

int main(void) {
  CHECK_INT(counter, 42);
  CHECK_INT(aligned_value, 7);
  CHECK_INT((uintptr_t)&aligned_value % 64, 0);
  CHECK_INT(block[0], 1);
  CHECK_INT(block[2], 3);
  CHECK_INT(block[3], 0);
  CHECK_INT(block[BLOCK_SIZE - 1], 0);
  int nonzero = 0;
  for (int i = 0; i < 100; ++i) nonzero += zeroed[i] != 0;
  CHECK_INT(nonzero, 0);
  counter += 1;
  block[BLOCK_SIZE - 1] = 9;
  CHECK_INT(counter, 43);
  CHECK_INT(block[BLOCK_SIZE - 1], 9);

  /* The control block: word 0 is the thread pointer itself, word 1 the thread's
   * descriptor; the program's data lies below it, the library's errno in the control
   * block right after those two words. */
  uintptr_t tp = thread_pointer_word(0);
  CHECK(tp != 0);
  CHECK_INT(tp % 64, 0);
  CHECK(thread_pointer_word(1) != 0);
  CHECK((uintptr_t)&counter < tp);
  CHECK((uintptr_t)block < tp);
  CHECK((uintptr_t)&errno >= tp + 16 && (uintptr_t)&errno < tp + 64);
  CHECK(tp - (uintptr_t)block <= BLOCK_SIZE + 4096);

  errno = 0;
  CHECK_INT(errno, 0);
  errno = ERANGE;
  CHECK_INT(*__errno_location(), ERANGE);

  /* The heap still works after the area was taken. */
  char* p = malloc(100);
  CHECK(p != 0);
  CHECK_INT((uintptr_t)p % 16, 0);
  memset(p, 'm', 100);
  CHECK_INT(p[99], 'm');
  free(p);
  return ctest_finish();
}
