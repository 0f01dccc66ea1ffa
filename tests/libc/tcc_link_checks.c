/* A program that tcc compiles and links against libc.a: the library's per-thread data
 * (errno) must be reachable without thread-local relocations, which tcc cannot link. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ctest.h"

int main(void) {
  errno = 0;
  CHECK_FAIL(close(99), -1, EBADF);
  CHECK_INT(*__errno_location(), EBADF);
  errno = ERANGE;
  CHECK_STR(strerror(errno), "result out of range");
  char* text = malloc(32);
  CHECK(text != NULL);
  snprintf(text, 32, "%d-%s", 42, "tcc");
  CHECK_STR(text, "42-tcc");
  free(text);
  return ctest_finish();
}
