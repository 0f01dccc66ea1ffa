// Hyperbolic functions and their inverses from expm1 and log1p, in the forms that keep
// small arguments accurate (e^|x| - 1 and log(1 + t) with t formed exactly enough), and
// with the largest arguments split so that no intermediate overflows before the result.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

constexpr long double kTiny = 0x1p-33L;  // below it, x^2/6 is under 2^-66 relative
constexpr long double kLarge = 0x1p33L;  // above it, sqrt(x^2 + 1) is x to 2^-66

long double abs_of(long double x) {
  return __builtin_fabsl(x);
}
long double signed_like(long double r, long double x) {
  return __builtin_signbitl(x) ? -r : r;
}

// e^a as the pair 2^n (hi + lo) with the scale applied: exact for a < 11350.
Pair exp_of_pair(long double a, long double* n) {
  return exp_pair_scaled(a, n);
}

// e^a / 2 for a >= 25 (where e^-2a is below 2^-72), rounded once, overflowing only where the result
// does.
long double half_exp(long double a) {
  if (a > 11357.5L) return barrier(0x1p16383L) * 0x1p16383L;
  long double n;
  Pair e = exp_of_pair(a, &n);
  return x87_scale(e.hi + e.lo, n - 1);
}

// For 0.35 <= a < 25: e^a and e^-a as pairs (the second from the first by one Newton
// correction of the reciprocal).
struct Exponentials {
  Pair up;
  Pair down;
};
Exponentials exponentials(long double a) {
  long double n;
  Pair e = exp_of_pair(a, &n);
  e = {x87_scale(e.hi, n), x87_scale(e.lo, n)};
  long double ih = 1 / e.hi;
  Pair p = two_product(e.hi, ih);
  long double il = ih * ((1 - p.hi) - p.lo - e.lo * ih);
  return {e, {ih, il}};
}

long double sinh_of(long double x) {
  if (x != x) return x + x;  // before the ordered comparisons, which raise invalid for it
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x + x * a * a / 6;
  if (!is_finite(a)) return x;
  long double r;
  if (a < 0.35L) {  // the series, to a^19/19!
    long double z = a * a;
    long double p = ((1.0L / 6 + z * (1.0L / 120)) + z * z * (1.0L / 5040 + z * (1.0L / 362880))) +
                    z * z * z * z *
                        ((1.0L / 39916800 + z * (1.0L / 6227020800)) +
                         z * z * (1.0L / 1307674368000 + z * (1.0L / 355687428096000)) +
                         z * z * z * z * (1.0L / 121645100408832000));
    r = a + a * z * p;
  } else if (a < 25) {
    Exponentials e = exponentials(a);
    Pair d = two_sum(e.up.hi, -e.down.hi);
    r = (d.hi + (d.lo + (e.up.lo - e.down.lo))) / 2;
  } else {
    r = half_exp(a);
  }
  return signed_like(r, x);
}

long double cosh_of(long double x) {
  long double a = abs_of(x);
  if (a != a) return x + x;
  if (!is_finite(a)) return a;
  if (a < 0.35L) {  // 1 + the series, to a^20/20!
    long double z = a * a;
    long double q =
        ((1.0L / 2 + z * (1.0L / 24)) + z * z * (1.0L / 720 + z * (1.0L / 40320))) +
        z * z * z * z *
            ((1.0L / 3628800 + z * (1.0L / 479001600)) +
             z * z * (1.0L / 87178291200 + z * (1.0L / 20922789888000)) +
             z * z * z * z * (1.0L / 6402373705728000 + z * (1.0L / 2432902008176640000)));
    return 1 + z * q;
  }
  if (a < 25) {
    Exponentials e = exponentials(a);
    Pair s = two_sum(e.up.hi, e.down.hi);
    return (s.hi + (s.lo + (e.up.lo + e.down.lo))) / 2;
  }
  return half_exp(a);
}

// tanh a = E / (E + 2) with E = e^2a - 1 as a pair; above 0.55, 1 - 2 / (E + 2) instead,
// with 1 - g carried as a pair, so that the result is rounded once.
long double tanh_of(long double x) {
  if (x != x) return x + x;
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x - x * a * a / 3;
  if (!is_finite(a)) return signed_like(1, x);
  long double r;
  if (a < 23) {
    Pair e = expm1_pair(2 * a);
    Pair d = two_sum(e.hi, 2);
    d.lo += e.lo;
    d = fast_two_sum(d.hi, d.lo);
    if (a < 0.55L) {
      long double q = e.hi / d.hi;
      Pair p = two_product(q, d.hi);
      r = q + ((e.hi - p.hi) - p.lo + e.lo - q * d.lo) / d.hi;
    } else {
      long double g = 2 / d.hi;
      Pair p = two_product(g, d.hi);
      long double g_lo = ((2 - p.hi) - p.lo - g * d.lo) / d.hi;
      Pair c = fast_two_sum(1, -g);
      r = c.hi + (c.lo - g_lo);
    }
  } else {
    r = 1 - barrier(0x1p-100L);  // inexact
  }
  return signed_like(r, x);
}

long double asinh_of(long double x) {
  if (x != x) return x + x;
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x - x * a * a / 6;
  if (!is_finite(a)) return x;
  long double r;
  if (a > kLarge) {
    r = log_kernel(a) + kLn2;
  } else if (a > 2) {
    r = log_kernel(2 * a + 1 / (x87_sqrt(a * a + 1) + a));
  } else {
    long double s = a * a;
    r = log1p_kernel(a + s / (1 + x87_sqrt(1 + s)));
  }
  return signed_like(r, x);
}

long double acosh_of(long double x) {
  if (x != x) return x + x;
  if (x < 1) return (x - x) / (x - x);
  if (!is_finite(x)) return x;
  if (x > kLarge) return log_kernel(x) + kLn2;
  if (x > 2) return log_kernel(2 * x - 1 / (x + x87_sqrt(x * x - 1)));
  long double t = x - 1;
  return log1p_kernel(t + x87_sqrt(2 * t + t * t));
}

long double atanh_of(long double x) {
  long double a = abs_of(x);
  if (a != a) return x + x;
  if (a > 1) return (x - x) / (x - x);
  if (a == 1) return x / 0.0L;
  if (a < kTiny) return x == 0 ? x : x + x * a * a / 3;
  long double r =
      a < 0.5L ? log1p_kernel(2 * a + 2 * a * a / (1 - a)) / 2 : log1p_kernel(2 * a / (1 - a)) / 2;
  return signed_like(r, x);
}

}  // namespace
}  // namespace libm

using namespace libm;

#define ENTRY(name, impl)                         \
  extern "C" double name(double x) {              \
    return static_cast<double>(impl(x));          \
  }                                               \
  extern "C" float name##f(float x) {             \
    return static_cast<float>(impl(x));           \
  }                                               \
  extern "C" long double name##l(long double x) { \
    return impl(x);                               \
  }

ENTRY(sinh, sinh_of)
ENTRY(cosh, cosh_of)
ENTRY(tanh, tanh_of)
ENTRY(asinh, asinh_of)
ENTRY(acosh, acosh_of)
ENTRY(atanh, atanh_of)
