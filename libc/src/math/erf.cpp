// erf and erfc. For double and float, in long double: below 2, erf x = 2/sqrt(pi)
// e^(-x^2) sum 2^n x^(2n+1) / (1 3 5 ... (2n+1)), a series of positive terms; from 2 up,
// erfc x = e^(-x^2)/sqrt(pi) / (x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))), the continued
// fraction evaluated from a fixed depth; the other function is 1 minus that, and the
// result rounds once more to its format. Long double itself needs its last bits, and
// carries both as pairs: erf from its Taylor series below 3, the continued fraction above.
#include <math.h>

#include "format.hpp"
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

// erfc x for x >= 2, to 2^-70: the depth the fraction needs grows as 1/x^2.
long double erfc_fraction(long double x) {
  if (x > 110) return barrier(0x1p-16382L) * 0x1p-16382L;  // below every format
  int depth = x < 4 ? 30 + static_cast<int>(400 / (x * x)) : x < 10 ? 60 : 30;
  long double f = x;
  for (int k = depth; k >= 1; --k) f = x + (k / 2.0L) / f;
  return kOneBySqrtPi * gaussian(x) / f;
}

// Long double, as pairs throughout. erf x for 0 <= x < 3 from the Taylor series
// 2/sqrt(pi) sum (-1)^n x^(2n+1) / (n! (2n+1)): its largest terms reach e^(x^2) < 2^13,
// which the pair's 128 bits absorb.
constexpr long double kTaylorEnd = 3;
constexpr Pair kTwoBySqrtPiPair = {0x906eba8214db688dp-63L, 0xe3a914fed7fd8688p-128L};
constexpr Pair kOneBySqrtPiPair = {0x906eba8214db688dp-64L, 0xe3a914fed7fd8688p-129L};

Pair erf_taylor_pair(long double x) {
  Pair z = two_product(x, x);
  Pair minus_z = {-z.hi, -z.lo};
  Pair power = {x, 0}, sum = {x, 0};
  for (int n = 1; n < 120; ++n) {
    power = divide_by(mul(power, minus_z), n);
    Pair term = divide_by(power, 2 * n + 1);
    sum = add(sum, term);
    if (__builtin_fabsl(term.hi) < __builtin_fabsl(sum.hi) * 0x1p-115L) break;
  }
  return mul(sum, kTwoBySqrtPiPair);
}

// erfc x for 3 <= x: e^(-x^2) / sqrt(pi) / (x + (1/2)/(x + 1/(x + ...))), the continued
// fraction in pairs, as 2^n (hi + lo) so that results down to the subnormals keep their bits.
Pair erfc_fraction_pair(long double x, long double* n) {
  int depth = x < 4 ? 30 + static_cast<int>(400 / (x * x)) : x < 10 ? 60 : 30;
  Pair f = {x, 0};
  for (int k = depth; k >= 1; --k) f = add({x, 0}, quotient({k / 2.0L, 0}, f));
  Pair xx = two_product(x, x);
  Pair e = exp_pair_scaled(-xx.hi, n);
  e = mul(e, {1, -xx.lo});  // e^-lo, lo below 2^-50
  return mul(e, quotient(kOneBySqrtPiPair, f));
}

// Above this, erfc x is below half the smallest subnormal (and x^2 within exp_pair's range).
constexpr long double kErfcZero = 106.75L;

long double tiny_erfc() {
  return barrier(0x1p-16382L) * 0x1p-16382L;
}

// base - erfc a for a >= 3, rounded once.
long double minus_erfc(long double base, long double a) {
  long double n;
  Pair c = erfc_fraction_pair(a, &n);
  Pair s = fast_two_sum(base, -x87_scale(c.hi, n));
  return s.hi + (s.lo - x87_scale(c.lo, n));
}

long double erfl_of(long double x) {
  if (x != x) return x + x;
  long double a = __builtin_fabsl(x);
  long double r;
  if (a < 0x1p-40L) {
    if (x == 0) return x;
    // 2/sqrt(pi) a, the constant as a pair; scaled so that the product stays exact for a
    // subnormal a, and rounded once more only where the result is subnormal.
    long double b = a * 0x1p100L;
    Pair p = two_product(b, kTwoBySqrtPiPair.hi);
    r = x87_scale(p.hi + (p.lo + b * kTwoBySqrtPiPair.lo), -100);
  } else if (a < kTaylorEnd) {
    Pair e = erf_taylor_pair(a);
    r = e.hi + e.lo;
  } else if (a < kErfcZero) {
    r = minus_erfc(1, a);
  } else {
    r = 1 - barrier(0x1p-100L);  // inexact
  }
  return __builtin_signbitl(x) ? -r : r;
}

long double erfcl_of(long double x) {
  if (x != x) return x + x;
  if (!is_finite(x)) return x > 0 ? 0 : 2;
  long double a = __builtin_fabsl(x);
  bool negative = x < 0;
  if (a < kTaylorEnd) {
    Pair e = erf_taylor_pair(a);
    // 1 - erf x, or 1 + erf |x| for a negative x.
    Pair s = two_sum(1, negative ? e.hi : -e.hi);
    return s.hi + (s.lo + (negative ? e.lo : -e.lo));
  }
  if (a >= kErfcZero) return negative ? 2 - barrier(0x1p-100L) : tiny_erfc();
  if (negative) return minus_erfc(2, a);
  long double n;
  Pair c = erfc_fraction_pair(a, &n);
  return x87_scale(c.hi + c.lo, n);
}

long double erf_of(long double x) {
  if (x != x) return x + x;
  long double a = __builtin_fabsl(x);
  long double r;
  if (a < 0x1p-40L) {
    r = a * kTwoBySqrtPi;
    if (x == 0) return x;
  } else if (!is_finite(a)) {
    r = 1;
  } else {
    r = a < 2 ? erf_series(a) : 1 - erfc_fraction(a);
  }
  return __builtin_signbitl(x) ? -r : r;
}

long double erfc_of(long double x) {
  if (x != x) return x + x;
  if (!is_finite(x)) return x > 0 ? 0 : 2;
  long double a = __builtin_fabsl(x);
  long double r;
  r = a < 2 ? 1 - erf_series(a) : erfc_fraction(a);
  return x < 0 ? 2 - r : r;
}

}  // namespace
}  // namespace libm

using libm::erf_of;
using libm::erfc_of;

extern "C" double erf(double x) {
  return static_cast<double>(erf_of(x));
}
extern "C" float erff(float x) {
  return static_cast<float>(erf_of(x));
}
extern "C" long double erfl(long double x) {
  return libm::erfl_of(x);
}
extern "C" double erfc(double x) {
  // Between 1 and 2, 1 - erf x in long double keeps too few bits for a double's last one:
  // the long double form, which carries erf as a pair, keeps them.
  if (x != x) return x + x;
  if (x >= 1 && x < 2) return static_cast<double>(libm::erfcl_of(x));
  return static_cast<double>(erfc_of(x));
}
extern "C" float erfcf(float x) {
  return static_cast<float>(erfc_of(x));
}
extern "C" long double erfcl(long double x) {
  return libm::erfcl_of(x);
}
