// sin, cos and tan: the argument reduced by pi/2 to r = hi + lo, |hi| <= pi/4, where the
// x87 fsin, fcos and fptan are accurate, with lo entering through the first derivative.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

// Without a low part (the argument needed no reduction) a zero keeps its sign.
long double sin_of_pair(Pair r) {
  return r.lo == 0 ? x87_sin(r.hi) : x87_sin(r.hi) + r.lo * x87_cos(r.hi);
}
long double cos_of_pair(Pair r) {
  return x87_cos(r.hi) - r.lo * x87_sin(r.hi);
}

}  // namespace

long double sin_kernel(long double x) {
  if (x - x != 0) return (x - x) / (x - x);  // NaN, and invalid for infinities
  Pair r;
  switch (reduce_pio2(x, &r) & 3) {
    case 0:
      return sin_of_pair(r);
    case 1:
      return cos_of_pair(r);
    case 2:
      return -sin_of_pair(r);
    default:
      return -cos_of_pair(r);
  }
}

long double cos_kernel(long double x) {
  if (x - x != 0) return (x - x) / (x - x);
  Pair r;
  switch (reduce_pio2(x, &r) & 3) {
    case 0:
      return cos_of_pair(r);
    case 1:
      return -sin_of_pair(r);
    case 2:
      return -cos_of_pair(r);
    default:
      return sin_of_pair(r);
  }
}

namespace {

// tan(hi + lo) = t + lo (1 + t^2); in odd quadrants -1 / tan.
long double tan_of(long double x) {
  if (x - x != 0) return (x - x) / (x - x);
  Pair r;
  int n = reduce_pio2(x, &r);
  long double t = x87_tan(r.hi);
  if (r.lo == 0 && (n & 1) == 0) return t;
  Pair v = fast_two_sum(t, r.lo * (1 + t * t));
  if ((n & 1) == 0) return v.hi + v.lo;
  // -1 / (hi + lo) with the quotient's error corrected once.
  long double q = -1 / v.hi;
  Pair p = two_product(q, v.hi);
  return q + q * ((1 + p.hi) + p.lo + q * v.lo);
}

}  // namespace
}  // namespace libm

using namespace libm;

extern "C" float sinf(float x) {
  return static_cast<float>(sin_kernel(x));
}
extern "C" long double sinl(long double x) {
  return sin_kernel(x);
}
extern "C" float cosf(float x) {
  return static_cast<float>(cos_kernel(x));
}
extern "C" long double cosl(long double x) {
  return cos_kernel(x);
}
extern "C" double tan(double x) {
  return static_cast<double>(tan_of(x));
}
extern "C" float tanf(float x) {
  return static_cast<float>(tan_of(x));
}
extern "C" long double tanl(long double x) {
  return tan_of(x);
}

extern "C" void sincos(double x, double* s, double* c) {
  *s = sin(x);
  *c = cos(x);
}
extern "C" void sincosf(float x, float* s, float* c) {
  *s = sinf(x);
  *c = cosf(x);
}
extern "C" void sincosl(long double x, long double* s, long double* c) {
  *s = sinl(x);
  *c = cosl(x);
}
