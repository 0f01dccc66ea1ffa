/* A program built by velmora-cc from separate units, linked with -lm and -lpthread: it
 * sees this system's headers only, and its pieces meet across units. */
#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "ctest.h"
#include "unit.h"

#ifdef __GLIBC__
#error "a host C library header was seen"
#endif

#ifdef __PIE__
#error "velmora programs are not position-independent"
#endif

jmp_buf unit_escape;

int main(void) {
  ctest_case("units");
  CHECK_INT(unit_sum(10), 55);
  int got = setjmp(unit_escape);
  if (got == 0) unit_escape_with(17);
  CHECK_INT(got, 17);

  ctest_case("library");
  char text[32];
  CHECK_INT(snprintf(text, sizeof text, "%s-%d", "velmora", 12), 10);
  CHECK_STR(text, "velmora-12");
  errno = 0;
  CHECK(fopen("/no/such/file", "r") == NULL);
  CHECK_INT(errno, ENOENT);
  return ctest_finish();
}
