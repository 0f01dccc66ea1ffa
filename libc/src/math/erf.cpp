// erf and erfc. For double and float, in long double: below 2, erf x = 2/sqrt(pi)
// e^(-x^2) sum 2^n x^(2n+1) / (1 3 5 ... (2n+1)), a series of positive terms; from 2 up,
// erfc x = e^(-x^2)/sqrt(pi) / (x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))), the continued
// fraction evaluated from a fixed depth; the other function is 1 minus that, and the
// result rounds once more to its format. Long double itself needs its last bits: erf from
// its Taylor series below 1/2, the continued fraction (deeper, down to 1/2) above.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

constexpr long double kTwoBySqrtPi = 0x9.06eba8214db688dp-3L;
constexpr long double kOneBySqrtPi = 0x9.06eba8214db688dp-4L;

// e^(-x^2) with x^2 exact as a pair.
long double gaussian(long double x) {
  Pair xx = two_product(x, x);
  return exp_kernel(-xx.hi) * (1 - xx.lo);
}

// erf x for 0 <= x < 2.
long double erf_series(long double x) {
  long double z = 2 * x * x;
  long double term = x, sum = x;
  for (int n = 1; n < 300 && term > sum * 0x1p-70L; ++n) {
    term *= z / (2 * n + 1);
    sum += term;
  }
  return kTwoBySqrtPi * gaussian(x) * sum;
}

// erf x for 0 <= x < 1/2 from the Taylor series, whose terms fall by x^2 < 1/4 each.
long double erf_taylor(long double x) {
  long double z = x * x;
  long double power = x, sum = x;
  for (int n = 1; n < 40; ++n) {
    power *= -z / n;
    sum += power / (2 * n + 1);
  }
  return kTwoBySqrtPi * sum;
}

// erfc x for x >= 1/2, to 2^-70: the depth the fraction needs grows as 1/x^2.
long double erfc_fraction(long double x) {
  if (x > 110) return barrier(0x1p-16382L) * 0x1p-16382L;  // below every format
  int depth = x < 4 ? 30 + static_cast<int>(400 / (x * x)) : x < 10 ? 60 : 30;
  long double f = x;
  for (int k = depth; k >= 1; --k) f = x + (k / 2.0L) / f;
  return kOneBySqrtPi * gaussian(x) / f;
}

template <bool kLongDouble>
long double erf_of(long double x) {
  if (x != x) return x + x;
  long double a = __builtin_fabsl(x);
  long double r;
  if (a < 0x1p-40L) {
    r = a * kTwoBySqrtPi;
    if (x == 0) return x;
  } else if (a - a != 0) {
    r = 1;
  } else if (kLongDouble) {
    r = a < 0.5L ? erf_taylor(a) : 1 - erfc_fraction(a);
  } else {
    r = a < 2 ? erf_series(a) : 1 - erfc_fraction(a);
  }
  return __builtin_signbitl(x) ? -r : r;
}

template <bool kLongDouble>
long double erfc_of(long double x) {
  if (x != x) return x + x;
  if (x - x != 0) return x > 0 ? 0 : 2;
  long double a = __builtin_fabsl(x);
  long double r;
  if (kLongDouble) {
    r = a < 0.5L ? 1 - erf_taylor(a) : erfc_fraction(a);
  } else {
    r = a < 2 ? 1 - erf_series(a) : erfc_fraction(a);
  }
  return x < 0 ? 2 - r : r;
}

}  // namespace
}  // namespace libm

using libm::erf_of;
using libm::erfc_of;

extern "C" double erf(double x) {
  return static_cast<double>(erf_of<false>(x));
}
extern "C" float erff(float x) {
  return static_cast<float>(erf_of<false>(x));
}
extern "C" long double erfl(long double x) {
  return erf_of<true>(x);
}
extern "C" double erfc(double x) {
  return static_cast<double>(erfc_of<false>(x));
}
extern "C" float erfcf(float x) {
  return static_cast<float>(erfc_of<false>(x));
}
extern "C" long double erfcl(long double x) {
  return erfc_of<true>(x);
}
