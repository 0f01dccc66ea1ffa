// The functions whose results are exact: rounding to integers, the parts of the
// representation, neighbours, and the sign, minimum and maximum operations. One template
// per function serves float, double and long double.
#include <limits.h>
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

// The sign bit alone decides, so that a NaN loses its sign and raises nothing.
template <typename T>
T magnitude(T x) {
  return Format<T>::negative(x) ? -x : x;
}

template <typename T>
T with_sign_of(T x, T sign) {
  return Format<T>::negative(x) == Format<T>::negative(sign) ? x : -x;
}

template <typename T>
T trunc_of(T x) {
  using F = Format<T>;
  int biased = F::biased_exponent(x);
  if (biased == F::kMaxBiased) return x + x;
  int e = biased - F::kBias;
  if (e >= F::kPrecision - 1) return x;
  if (e < 0) return F::negative(x) ? -T(0) : T(0);
  return F::clear_low(x, F::kPrecision - 1 - e);
}

template <typename T>
T floor_of(T x) {
  T t = trunc_of(x);
  return t != x && Format<T>::negative(x) ? t - 1 : t;
}

template <typename T>
T ceil_of(T x) {
  T t = trunc_of(x);
  return t != x && !Format<T>::negative(x) ? t + 1 : t;
}

// Halfway cases away from zero; x - t is exact.
template <typename T>
T round_of(T x) {
  if (!is_finite(x)) return x + x;
  T t = trunc_of(x);
  return magnitude(x - t) >= T(0.5) ? t + (x < 0 ? -1 : 1) : t;
}

// Adding and removing 2^(p-1) with x's sign leaves x rounded in the current mode; the
// sign is put back for results of zero.
template <typename T>
T rint_of(T x) {
  using F = Format<T>;
  if (F::biased_exponent(x) - F::kBias >= F::kPrecision - 1) return x + 0;
  T shift = F::negative(x) ? -T(1ULL << (F::kPrecision - 1)) : T(1ULL << (F::kPrecision - 1));
  T r = barrier(x + shift) - shift;
  return with_sign_of(r, x);
}

// rint without the inexact flag: the exception flags are put back afterwards. For long
// double they live in the x87 status word, which only fldenv can rewrite; the
// environment written back is the current one (its register tags describe the stack as
// it is now) with the earlier flags.
template <typename T>
T nearbyint_of(T x) {
  if (sizeof(T) != sizeof(long double)) {
    unsigned mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    T r = barrier(rint_of(x));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return r;
  }
  uint16_t before;
  __asm__ volatile("fnstsw %0" : "=m"(before));
  T r = barrier(rint_of(x));
  uint32_t env[7];
  __asm__ volatile("fnstenv %0" : "=m"(env));
  env[1] = (env[1] & ~0xbfu) | (before & 0xbfu);
  __asm__ volatile("fldenv %0" : : "m"(env));
  return r;
}

template <typename T>
T modf_of(T x, T* integral) {
  T t = trunc_of(x);
  *integral = t;
  if (Format<T>::biased_exponent(x) == Format<T>::kMaxBiased && x == x)
    return with_sign_of(T(0), x);
  return with_sign_of(x - t, x);
}

// x = f 2^e with |f| in [1/2, 1).
template <typename T>
T frexp_of(T x, int* exponent) {
  using F = Format<T>;
  *exponent = 0;
  int biased = F::biased_exponent(x);
  if (x == 0 || biased == F::kMaxBiased) return x + x;
  int adjust = 0;
  if (biased == 0) {
    x *= T(0x1p64);
    adjust = 64;
    biased = F::biased_exponent(x);
  }
  *exponent = biased - (F::kBias - 1) - adjust;
  return F::with_biased_exponent(x, F::kBias - 1);
}

// The wide format holds every x 2^n of the narrower ones exactly, so the one rounding is
// the final conversion; fscale itself rounds once for long double.
template <typename T>
T scale_of(T x, long n) {
  if (n > 40000) n = 40000;
  if (n < -40000) n = -40000;
  return static_cast<T>(x87_scale(x, static_cast<long double>(n)));
}

template <typename T>
int ilogb_of(T x) {
  using F = Format<T>;
  if (x != x) return FP_ILOGBNAN;
  if (x == 0) return FP_ILOGB0;
  if (F::biased_exponent(x) == F::kMaxBiased) return INT_MAX;
  int e;
  frexp_of(x, &e);
  return e - 1;
}

template <typename T>
T logb_of(T x) {
  using F = Format<T>;
  if (x != x) return x + x;
  if (x == 0) return T(-1) / magnitude(x);
  if (F::biased_exponent(x) == F::kMaxBiased) return magnitude(x);
  return static_cast<T>(ilogb_of(x));
}

// The next value of x's format from x towards `toward`, as the wider of the two
// compares them.
template <typename T, typename U>
T next_of(T x, U toward) {
  using F = Format<T>;
  if (x != x || toward != toward) return static_cast<T>(x + toward);
  if (x == toward) return static_cast<T>(toward);
  bool negative = F::negative(x);
  unsigned __int128 n = F::ordinal(x);
  bool away = x == 0 || ((x < toward) != negative);
  if (x == 0) negative = toward < 0;
  n = away ? n + 1 : n - 1;
  T r = F::from_ordinal(n, negative);
  // Overflow and underflow raise their flags as an operation with that result would.
  if (F::biased_exponent(r) == F::kMaxBiased) barrier(x + x);
  if (F::biased_exponent(r) == 0) barrier(r * r + x * x);
  return r;
}

template <typename T>
T fmin_of(T x, T y) {
  if (x != x) return y;
  if (y != y) return x;
  if (x == y) return Format<T>::negative(x) ? x : y;
  return x < y ? x : y;
}

template <typename T>
T fmax_of(T x, T y) {
  if (x != x) return y;
  if (y != y) return x;
  if (x == y) return Format<T>::negative(x) ? y : x;
  return x > y ? x : y;
}

template <typename T>
T fdim_of(T x, T y) {
  if (x != x || y != y) return x + y;
  return x > y ? x - y : T(0);
}

template <typename T>
int classify(T x) {
  using F = Format<T>;
  int biased = F::biased_exponent(x);
  if (biased == F::kMaxBiased) return x != x ? FP_NAN : FP_INFINITE;
  if (x == 0) return FP_ZERO;
  return biased == 0 ? FP_SUBNORMAL : FP_NORMAL;
}

}  // namespace
}  // namespace libm

using namespace libm;

// Entry points NAME, NAMEf and NAMEl for one template.
#define ENTRY1(name, impl)                        \
  extern "C" double name(double x) {              \
    return impl(x);                               \
  }                                               \
  extern "C" float name##f(float x) {             \
    return impl(x);                               \
  }                                               \
  extern "C" long double name##l(long double x) { \
    return impl(x);                               \
  }
#define ENTRY2(name, impl)                                       \
  extern "C" double name(double x, double y) {                   \
    return impl(x, y);                                           \
  }                                                              \
  extern "C" float name##f(float x, float y) {                   \
    return impl(x, y);                                           \
  }                                                              \
  extern "C" long double name##l(long double x, long double y) { \
    return impl(x, y);                                           \
  }

ENTRY1(trunc, trunc_of)
ENTRY1(floor, floor_of)
ENTRY1(ceil, ceil_of)
ENTRY1(round, round_of)
ENTRY1(rint, rint_of)
ENTRY1(nearbyint, nearbyint_of)
ENTRY1(logb, logb_of)
ENTRY1(fabs, magnitude)
ENTRY2(copysign, with_sign_of)
ENTRY2(fmin, fmin_of)
ENTRY2(fmax, fmax_of)
ENTRY2(fdim, fdim_of)
ENTRY2(nextafter, next_of)

extern "C" double nexttoward(double x, long double y) {
  return next_of(x, y);
}
extern "C" float nexttowardf(float x, long double y) {
  return next_of(x, y);
}
extern "C" long double nexttowardl(long double x, long double y) {
  return next_of(x, y);
}

extern "C" double modf(double x, double* i) {
  return modf_of(x, i);
}
extern "C" float modff(float x, float* i) {
  return modf_of(x, i);
}
extern "C" long double modfl(long double x, long double* i) {
  return modf_of(x, i);
}
extern "C" double frexp(double x, int* e) {
  return frexp_of(x, e);
}
extern "C" float frexpf(float x, int* e) {
  return frexp_of(x, e);
}
extern "C" long double frexpl(long double x, int* e) {
  return frexp_of(x, e);
}
extern "C" double ldexp(double x, int n) {
  return scale_of(x, n);
}
extern "C" float ldexpf(float x, int n) {
  return scale_of(x, n);
}
extern "C" long double ldexpl(long double x, int n) {
  return scale_of(x, n);
}
extern "C" double scalbn(double x, int n) {
  return scale_of(x, n);
}
extern "C" float scalbnf(float x, int n) {
  return scale_of(x, n);
}
extern "C" long double scalbnl(long double x, int n) {
  return scale_of(x, n);
}
extern "C" double scalbln(double x, long n) {
  return scale_of(x, n);
}
extern "C" float scalblnf(float x, long n) {
  return scale_of(x, n);
}
extern "C" long double scalblnl(long double x, long n) {
  return scale_of(x, n);
}
extern "C" int ilogb(double x) {
  return ilogb_of(x);
}
extern "C" int ilogbf(float x) {
  return ilogb_of(x);
}
extern "C" int ilogbl(long double x) {
  return ilogb_of(x);
}

// Conversions of an out-of-range or NaN value give the format's indefinite integer,
// LONG_MIN, and raise the invalid flag, as C leaves them unspecified.
extern "C" long lrint(double x) {
  return static_cast<long>(rint_of(x));
}
extern "C" long lrintf(float x) {
  return static_cast<long>(rint_of(x));
}
extern "C" long lrintl(long double x) {
  return static_cast<long>(rint_of(x));
}
extern "C" long long llrint(double x) {
  return static_cast<long long>(rint_of(x));
}
extern "C" long long llrintf(float x) {
  return static_cast<long long>(rint_of(x));
}
extern "C" long long llrintl(long double x) {
  return static_cast<long long>(rint_of(x));
}
extern "C" long lround(double x) {
  return static_cast<long>(round_of(x));
}
extern "C" long lroundf(float x) {
  return static_cast<long>(round_of(x));
}
extern "C" long lroundl(long double x) {
  return static_cast<long>(round_of(x));
}
extern "C" long long llround(double x) {
  return static_cast<long long>(round_of(x));
}
extern "C" long long llroundf(float x) {
  return static_cast<long long>(round_of(x));
}
extern "C" long long llroundl(long double x) {
  return static_cast<long long>(round_of(x));
}

extern "C" int __fpclassifyf(float x) {
  return classify(x);
}
extern "C" int __fpclassify(double x) {
  return classify(x);
}
extern "C" int __fpclassifyl(long double x) {
  return classify(x);
}
extern "C" int __signbitf(float x) {
  return Format<float>::negative(x);
}
extern "C" int __signbit(double x) {
  return Format<double>::negative(x);
}
extern "C" int __signbitl(long double x) {
  return Format<long double>::negative(x);
}

extern "C" double nan(const char*) {
  return __builtin_nan("");
}
extern "C" float nanf(const char*) {
  return __builtin_nanf("");
}
extern "C" long double nanl(const char*) {
  return __builtin_nanl("");
}
