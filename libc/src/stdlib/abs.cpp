/*
 * Absolute values and quotient-remainder pairs for the signed integer widths, computed with the
 * built-in operators alone; the most negative value has no positive counterpart and must not be
 * passed to the absolute-value functions.
 */
#include <inttypes.h>
#include <stdlib.h>

extern "C" {

int abs(int value) {
  return value < 0 ? -value : value;
}

long labs(long value) {
  return value < 0 ? -value : value;
}

long long llabs(long long value) {
  return value < 0 ? -value : value;
}

// Both divisions truncate towards zero, as C's own operators do.
div_t div(int numerator, int denominator) {
  // -7 by 2 gives -3 and -1, so quotient × denominator + remainder restores the numerator. The
  // denominator must not be zero.
  return {numerator / denominator, numerator % denominator};
}

ldiv_t ldiv(long numerator, long denominator) {
  return {numerator / denominator, numerator % denominator};
}

lldiv_t lldiv(long long numerator, long long denominator) {
  return {numerator / denominator, numerator % denominator};
}

intmax_t imaxabs(intmax_t value) {
  return value < 0 ? -value : value;
}

imaxdiv_t imaxdiv(intmax_t numerator, intmax_t denominator) {
  return {numerator / denominator, numerator % denominator};
}

}  // extern "C"
