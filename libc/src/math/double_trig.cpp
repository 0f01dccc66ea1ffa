// sin and cos in double arithmetic, for speed. Arguments below 2^20 are reduced by
// Cody and Waite's three-part pi/2 (the first two parts with 33 bits, so n p1 and n p2
// are exact) to r = hi + lo; the series of sin and cos on |r| <= pi/4 run to where the
// next term is below 2^-60. Larger arguments, and the rare ones within 2^-20 of a
// multiple of pi/2 where the reduction's 2^-99 would show, go to the long double
// kernels and their exact reduction.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

constexpr double kPio2Part1 = 0x1.921fb54400000p+0;
constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kShifter = 0x1.8p52;
constexpr double kPio4 = 0x1.921fb54442d18p-1;

struct Reduced {
  double hi;
  double lo;
};

double abs_d(double x) {
  return __builtin_fabs(x);
}

// sin(hi + lo) = sin(hi) + lo cos(hi); sin(hi) = hi + hi^3 s(hi^2).
[[gnu::always_inline]] inline double sin_reduced(Reduced r) {
  double z = r.hi * r.hi, z2 = z * z, z4 = z2 * z2;
  // Estrin's scheme: pairs of terms first, for a short chain of dependent operations.
  double s = ((-1.0 / 6 + z * (1.0 / 120)) + z2 * (-1.0 / 5040 + z * (1.0 / 362880))) +
             z4 * ((-1.0 / 39916800 + z * (1.0 / 6227020800)) +
                   z2 * (-1.0 / 1307674368000 + z * (1.0 / 355687428096000)));
  return r.hi + (z * r.hi * s + r.lo * (1 - 0.5 * z));
}

// cos(hi + lo) = cos(hi) - lo sin(hi); cos(hi) = w + (1 - w - hi^2/2) + hi^4 c(hi^2) with
// w = 1 - hi^2/2 rounded and hi^2 exact as a pair, so that only the last sum rounds.
[[gnu::always_inline]] inline double cos_reduced(Reduced r) {
  const double c = 0x1p27 + 1;
  double t = c * r.hi;
  double h = t - (t - r.hi), l = r.hi - h;
  double z = r.hi * r.hi;
  double z_lo = ((h * h - z) + 2 * h * l) + l * l;
  double half = 0.5 * z;
  double w = 1 - half;
  double z2 = z * z, z4 = z2 * z2;
  double q = ((1.0 / 24 - z * (1.0 / 720)) + z2 * (1.0 / 40320 - z * (1.0 / 3628800))) +
             z4 * ((1.0 / 479001600 - z * (1.0 / 87178291200)) + z2 * (1.0 / 20922789888000));
  double tail = (((1 - w) - half) - 0.5 * z_lo) + (z2 * q - r.hi * r.lo);
  return w + tail;
}

// n (mod 4) with x = n pi/2 + r; false when the long double path must take x.
[[gnu::always_inline]] inline bool reduce(double x, Reduced* r, int* n) {
  if (abs_d(x) <= kPio4) {
    *r = {x, 0};
    *n = 0;
    return true;
  }
  if (!(abs_d(x) < 0x1p20)) return false;
  double fn = (x * kTwoOverPi + kShifter) - kShifter;
  double y = x - fn * kPio2Part1;  // exact
  double w = fn * kPio2Part2;      // exact
  double hi = y - w;
  double bb = hi - y;  // the rounding error of y - w, by the two-sum
  double lo = (y - (hi - bb)) + (-w - bb);
  lo -= fn * kPio2Part3;
  double s = hi + lo;
  lo = lo - (s - hi);
  hi = s;
  if (abs_d(hi) < 0x1p-20) return false;
  *r = {hi, lo};
  *n = static_cast<int>(static_cast<long>(fn) & 3);
  return true;
}

// A NaN returns before the ordered comparisons below, which would raise invalid for it.
double sin_d(double x) {
  if (x != x) return x + x;
  if (abs_d(x) < 0x1p-26) return x == 0 ? x : x - x * 0x1p-60;
  Reduced r;
  int n;
  if (!reduce(x, &r, &n)) return static_cast<double>(sin_kernel(x));
  switch (n) {
    case 0:
      return sin_reduced(r);
    case 1:
      return cos_reduced(r);
    case 2:
      return -sin_reduced(r);
    default:
      return -cos_reduced(r);
  }
}

double cos_d(double x) {
  if (x != x) return x + x;
  if (abs_d(x) < 0x1p-27) return 1 - abs_d(x) * 0x1p-60;
  Reduced r;
  int n;
  if (!reduce(x, &r, &n)) return static_cast<double>(cos_kernel(x));
  switch (n) {
    case 0:
      return cos_reduced(r);
    case 1:
      return -sin_reduced(r);
    case 2:
      return -cos_reduced(r);
    default:
      return sin_reduced(r);
  }
}

}  // namespace
}  // namespace libm

extern "C" double sin(double x) {
  return libm::sin_d(x);
}
extern "C" double cos(double x) {
  return libm::cos_d(x);
}
