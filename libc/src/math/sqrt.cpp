// Square root from the hardware's correctly rounded instructions; cube root by Newton's
// iteration in long double; hypot as a square root of a sum of squares that cannot
// overflow or lose its low bits.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

long double cbrt_of(long double x) {
  if (x == 0 || x != x || !is_finite(x)) return x + x;
  long double a = x < 0 ? -x : x;
  // a = m 2^(3q + s), m in [1/2, 1): the root is cbrt(m 2^s) 2^q.
  Extended e = parts_of(a);
  int exponent = (e.sign_exponent & 0x7fff) - 16382;
  if ((e.sign_exponent & 0x7fff) == 0) {
    int shift = __builtin_clzll(e.significand);
    e.significand <<= shift;
    exponent = -16381 - shift;
  }
  int q = exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
  int s = exponent - 3 * q;                                         // 0, 1 or 2
  long double m = x87_scale(extended_of(e.significand, 16382), s);  // [1/2, 4)
  // A line through the root's ends on [1/2, 4] starts within 8%; six steps leave
  // rounding error only.
  long double y = 0.6L + 0.4L * m - 0.04L * m * m;
  for (int i = 0; i < 6; ++i) y -= (y * y * y - m) / (3 * y * y);
  long double r = x87_scale(y, q);
  return x < 0 ? -r : r;
}

long double hypot_of(long double x, long double y) {
  long double a = __builtin_fabsl(x);
  long double b = __builtin_fabsl(y);
  if (!is_finite(a) && a == a) return a;  // an infinity wins over a NaN
  if (!is_finite(b) && b == b) return b;
  if (a != a || b != b) return a + b;
  if (a < b) {
    long double t = a;
    a = b;
    b = t;
  }
  if (b == 0) return a;
  // Scaled so that a is in [1, 2): the squares neither overflow nor underflow.
  Extended e = parts_of(a);
  int k = (e.sign_exponent & 0x7fff) - 16383;
  if ((e.sign_exponent & 0x7fff) == 0) k = -16382 - __builtin_clzll(e.significand);
  a = x87_scale(a, -k);
  b = x87_scale(b, -k);
  Pair s = add(two_product(a, a), two_product(b, b));
  long double r = x87_sqrt(s.hi);
  // One Newton step on the pair: r + (s - r^2) / 2r.
  Pair rr = two_product(r, r);
  r += ((s.hi - rr.hi) - rr.lo + s.lo) / (2 * r);
  return x87_scale(r, k);
}

}  // namespace
}  // namespace libm

using namespace libm;

extern "C" double sqrt(double x) {
  __asm__("sqrtsd %0, %0" : "+x"(x));
  return x;
}
extern "C" float sqrtf(float x) {
  __asm__("sqrtss %0, %0" : "+x"(x));
  return x;
}
extern "C" long double sqrtl(long double x) {
  return x87_sqrt(x);
}

extern "C" double cbrt(double x) {
  return static_cast<double>(cbrt_of(x));
}
extern "C" float cbrtf(float x) {
  return static_cast<float>(cbrt_of(x));
}
extern "C" long double cbrtl(long double x) {
  return cbrt_of(x);
}
extern "C" double hypot(double x, double y) {
  return static_cast<double>(hypot_of(x, y));
}
extern "C" float hypotf(float x, float y) {
  return static_cast<float>(hypot_of(x, y));
}
extern "C" long double hypotl(long double x, long double y) {
  return hypot_of(x, y);
}
