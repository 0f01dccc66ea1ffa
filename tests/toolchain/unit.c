/* The other unit of the toolchain check: plain functions, and a jump back into main. */
#include "unit.h"

int unit_sum(int n) {
  return n <= 0 ? 0 : n + unit_sum(n - 1);
}

void unit_escape_with(int value) {
  longjmp(unit_escape, value);
}
