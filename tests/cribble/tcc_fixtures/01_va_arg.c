/* va_arg goes through libtcc1's helper, which calls abort on a bad type: a static link
 * finds abort only when libc is searched after libtcc1.a. */
#include <stdarg.h>
#include <stdio.h>

static double sum(int n, ...) {
  va_list ap;
  double total = 0;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) total += i % 2 ? va_arg(ap, double) : va_arg(ap, int);
  va_end(ap);
  return total;
}

int main(void) {
  printf("%g\n", sum(4, 1, 2.5, 3, 4.25));
  printf("%g\n", sum(0));
  return 0;
}
