/* Ends in a failed assertion ("assert") or in abort ("abort"); the driver checks the
 * report on standard error and the status. */
/* The build defines NDEBUG for optimised code; this probe needs its assertion. */
#undef NDEBUG
#include <assert.h>
#include <stdlib.h>
#include <string.h>

static int check_sum(int a, int b) {
  assert(a + b == 3); /* the failing assertion */
  return a + b;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "abort") == 0) abort();
  return check_sum(1, 1);
}
