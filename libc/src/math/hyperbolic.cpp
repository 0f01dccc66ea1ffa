// Hyperbolic functions and their inverses from expm1 and log1p, in the forms that keep
// small arguments accurate (e^|x| - 1 and log(1 + t) with t formed exactly enough), and
// with the largest arguments split so that no intermediate overflows before the result.
#include <math.h>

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

// e^a / 2 for a large a, without overflowing e^a first.
long double half_exp(long double a) {
  long double w = exp_kernel(a / 2);
  return (w / 2) * w;
}

long double sinh_of(long double x) {
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x + x * a * a / 6;  // and NaN
  if (a - a != 0) return x;
  long double r;
  if (a < 22) {
    long double e = expm1_kernel(a);
    r = (e + e / (e + 1)) / 2;
  } else {
    r = half_exp(a);
  }
  return signed_like(r, x);
}

long double cosh_of(long double x) {
  long double a = abs_of(x);
  if (a != a) return x + x;
  if (a - a != 0) return a;
  if (a < 0.3466L) {
    long double e = expm1_kernel(a);
    return 1 + (e * e) / (2 * (1 + e));
  }
  if (a < 22) {
    long double e = exp_kernel(a);
    return (e + 1 / e) / 2;
  }
  return half_exp(a);
}

long double tanh_of(long double x) {
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x - x * a * a / 3;
  if (a - a != 0) return signed_like(1, x);
  long double r;
  if (a < 23) {
    long double e = expm1_kernel(2 * a);
    r = e / (e + 2);
  } else {
    r = 1 - barrier(0x1p-100L);  // inexact
  }
  return signed_like(r, x);
}

long double asinh_of(long double x) {
  long double a = abs_of(x);
  if (!(a >= kTiny)) return x == 0 ? x : x - x * a * a / 6;
  if (a - a != 0) return x;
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
  if (x - x != 0) return x;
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
