// pow: the special cases of C's table first, then 2^(y log2 x) with log2 x carried to
// about 80 bits and the product y log2 x as a pair, so that the exponent keeps its
// accuracy up to the overflow and underflow bounds.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

bool is_integer(long double y) {
  return is_finite(y) && x87_rint(y) == y;
}

bool is_odd_integer(long double y) {
  if (!is_integer(y)) return false;
  long double a = y < 0 ? -y : y;
  if (a >= 0x1p64L) return false;
  return (static_cast<unsigned long long>(a) & 1) != 0;
}

}  // namespace

long double pow_kernel(long double x, long double y) {
  if (y == 0 || x == 1) return 1;
  if (x != x || y != y) return x + y;
  bool odd = is_odd_integer(y);
  if (x == 0) {
    if (y < 0) return odd ? 1 / x : 1 / (x * x);  // infinities, division by zero
    return odd ? x : 0;
  }
  long double ax = x < 0 ? -x : x;
  if (!is_finite(y)) {  // y infinite
    if (ax == 1) return 1;
    return (ax < 1) == (y < 0) ? y * y : 0;
  }
  if (!is_finite(ax)) {  // x infinite
    long double r = y < 0 ? 0 : ax;
    return x < 0 && odd ? -r : r;
  }
  bool negative = false;
  if (x < 0) {
    if (!is_integer(y)) return (x - x) / (x - x);
    negative = odd;
  }
  Pair l = log2_pair(ax);
  Pair t = two_product(y, l.hi);
  t.lo += y * l.lo;
  long double r = exp2_pair(fast_two_sum(t.hi, t.lo));
  return negative ? -r : r;
}

}  // namespace libm

extern "C" float powf(float x, float y) {
  return static_cast<float>(libm::pow_kernel(x, y));
}
extern "C" long double powl(long double x, long double y) {
  return libm::pow_kernel(x, y);
}
