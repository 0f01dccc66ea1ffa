// sin, cos and tan: the argument reduced by pi/2 to r = hi + lo, |hi| <= pi/4, where the
// Taylor series of sin and cos, to the term below 2^-66 at pi/4, give each as a pair:
// the leading terms (r, and 1 - r^2/2 with r^2 exact) carried exactly, so that a result
// rounds once and tan = sin / cos divides pairs.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

// The series factor of sin(r) = r - r^3/6 + r^5 s(r^2), to r^27/27!.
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
  return s * z + 1.0L / 120.0L;
}

// The series factor of cos(r) = 1 - r^2/2 + r^4/24 + r^6 c(r^2), to r^28/28!.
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
  return c * z - 1.0L / 720.0L;
}

}  // namespace

namespace {

// r^2 as a pair.
Pair square(Pair r) {
  Pair z = two_product(r.hi, r.hi);
  z.lo += 2 * r.hi * r.lo;
  return fast_two_sum(z.hi, z.lo);
}

}  // namespace

// sin r = r - r^3/6 + r^5 s(r^2): the first two terms as pairs, so that only the rest
// (below r/40) carries long double rounding.
Pair sin_pair(Pair r) {
  Pair z = square(r);
  Pair cube = mul(z, r);
  Pair s = add(r, divide_by({-cube.hi, -cube.lo}, 6));
  s.lo += cube.hi * z.hi * sin_series(z.hi);
  return fast_two_sum(s.hi, s.lo);
}

// cos r = 1 - r^2/2 + r^4/24 + r^6 c(r^2), likewise.
Pair cos_pair(Pair r) {
  Pair z = square(r);
  Pair w = two_sum(1, -z.hi / 2);
  w.lo -= z.lo / 2;
  Pair z2 = mul(z, z);
  Pair c = add(w, divide_by(z2, 24));
  c.lo += z2.hi * z.hi * cos_series(z.hi);
  return fast_two_sum(c.hi, c.lo);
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
  if (!is_finite(x)) return (x - x) / (x - x);  // NaN, and invalid for infinities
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
  if (!is_finite(x)) return (x - x) / (x - x);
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
  if (!is_finite(x)) return (x - x) / (x - x);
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
