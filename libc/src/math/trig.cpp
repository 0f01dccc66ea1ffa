// sin, cos and tan: the argument reduced by pi/2 to r = hi + lo, |hi| <= pi/4, where the
// Taylor series of sin and cos, to the term below 2^-66 at pi/4, give each as a pair:
// the leading terms (r, and 1 - r^2/2 with r^2 exact) carried exactly, so that a result
// rounds once and tan = sin / cos divides pairs.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

// The series factor of sin(r) = r + r^3 s(r^2), to r^27/27!.
long double sin_series(long double z) {
  long double s = -1.0L / 10888869450418352160768000000.0L;
  s = s * z + 1.0L / 15511210043330985984000000.0L;
  s = s * z - 1.0L / 25852016738884976640000.0L;
  s = s * z + 1.0L / 51090942171709440000.0L;
  s = s * z - 1.0L / 121645100408832000.0L;
  s = s * z + 1.0L / 355687428096000.0L;
  s = s * z - 1.0L / 1307674368000.0L;
  s = s * z + 1.0L / 6227020800.0L;
  s = s * z - 1.0L / 39916800.0L;
  s = s * z + 1.0L / 362880.0L;
  s = s * z - 1.0L / 5040.0L;
  s = s * z + 1.0L / 120.0L;
  return s * z - 1.0L / 6.0L;
}

// The series factor of cos(r) = 1 - r^2/2 + r^4 c(r^2), to r^28/28!.
long double cos_series(long double z) {
  long double c = 1.0L / 304888344611713860501504000000.0L;
  c = c * z - 1.0L / 403291461126605635584000000.0L;
  c = c * z + 1.0L / 620448401733239439360000.0L;
  c = c * z - 1.0L / 1124000727777607680000.0L;
  c = c * z + 1.0L / 2432902008176640000.0L;
  c = c * z - 1.0L / 6402373705728000.0L;
  c = c * z + 1.0L / 20922789888000.0L;
  c = c * z - 1.0L / 87178291200.0L;
  c = c * z + 1.0L / 479001600.0L;
  c = c * z - 1.0L / 3628800.0L;
  c = c * z + 1.0L / 40320.0L;
  c = c * z - 1.0L / 720.0L;
  return c * z + 1.0L / 24.0L;
}

}  // namespace

// sin(hi + lo) = sin(hi) + lo cos(hi).
Pair sin_pair(Pair r) {
  long double z = r.hi * r.hi;
  long double tail = r.hi * z * sin_series(z) + r.lo * (1 - z / 2);
  return fast_two_sum(r.hi, tail);
}

// cos(hi + lo) = cos(hi) - lo sin(hi).
Pair cos_pair(Pair r) {
  Pair z = two_product(r.hi, r.hi);
  Pair w = two_sum(1, -z.hi / 2);
  long double tail = w.lo - z.lo / 2 + z.hi * z.hi * cos_series(z.hi) - r.hi * r.lo;
  return fast_two_sum(w.hi, tail);
}

namespace {

// a / b for pairs, the quotient corrected once.
long double divide(Pair a, Pair b) {
  long double q = a.hi / b.hi;
  Pair p = two_product(q, b.hi);
  return q + ((a.hi - p.hi) - p.lo + a.lo - q * b.lo) / b.hi;
}

// Without a low part (the argument needed no reduction) a zero keeps its sign.
long double sin_of_pair(Pair r) {
  if (r.hi == 0) return r.hi;
  Pair s = sin_pair(r);
  return s.hi + s.lo;
}
long double cos_of_pair(Pair r) {
  Pair c = cos_pair(r);
  return c.hi + c.lo;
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

// tan = sin / cos; in odd quadrants -cos / sin.
long double tan_of(long double x) {
  if (x - x != 0) return (x - x) / (x - x);
  Pair r;
  int n = reduce_pio2(x, &r);
  if (r.hi == 0) return r.hi;
  Pair s = sin_pair(r), c = cos_pair(r);
  if ((n & 1) == 0) return divide(s, c);
  return -divide(c, s);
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
