// Exponentials. x = n ln2 + r by Cody and Waite's two-part ln 2 (n ln2_1 exact), then
// 2^(r log2 e) from the x87 f2xm1 instruction with the product r log2 e carried as a pair,
// and the scaling by 2^n in one rounding by fscale. double and float round the long double
// result once more.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

constexpr long double kLn2Part1 = 0xb17217f7d1cf0000p-64L;  // 48 bits
constexpr long double kLn2Part2 = 0xf35793c7673007e6p-113L;
constexpr long double kLog2eLow = -0x82f0025f2dc582eep-128L;
constexpr long double kLog2_10Low = 0x9257edfe9b5fb69ap-127L;

// Beyond these, 2^t overflows or underflows every format.
constexpr long double kOverflowExponent = 16384;
constexpr long double kUnderflowExponent = -16446;

// Results past the range, from an operation that raises overflow or underflow.
long double huge_of(long double sign) {
  return barrier(sign * 0x1p16383L) * 0x1p16383L;
}
long double tiny_of() {
  return barrier(0x1p-16382L) * 0x1p-16382L;
}

// 2^f, |f.hi| <= 1/2 + a little: (1 + (2^hi - 1)) (1 + lo ln 2).
long double exp2_small(Pair f) {
  long double u = x87_2xm1(f.hi);
  return 1 + (u + (1 + u) * (f.lo * kLn2));
}

// n and the pair r log2 e with x = n ln2 + r.
long double split_exponent(long double x, Pair* t) {
  long double n = x87_rint(x * kLog2e);
  long double r = (x - n * kLn2Part1) - n * kLn2Part2;
  *t = two_product(r, kLog2e);
  t->lo += r * kLog2eLow;
  return n;
}

}  // namespace

long double exp2_pair(Pair t) {
  if (t.hi != t.hi) return t.hi + t.hi;
  if (t.hi - t.hi != 0) return t.hi > 0 ? t.hi : 0;
  if (t.hi >= kOverflowExponent) return huge_of(1);
  if (t.hi <= kUnderflowExponent) return tiny_of();
  long double n = x87_rint(t.hi);
  Pair f = fast_two_sum(t.hi - n, t.lo);
  return x87_scale(exp2_small(f), n);
}

long double exp_kernel(long double x) {
  if (x != x) return x + x;
  if (x - x != 0) return x > 0 ? x : 0;
  if (x > 11357) return huge_of(1);
  if (x < -11400) return x - x == 0 ? tiny_of() : 0;
  Pair t;
  long double n = split_exponent(x, &t);
  return x87_scale(exp2_small(t), n);
}

long double expm1_kernel(long double x) {
  if (x != x) return x + x;
  if (x - x != 0) return x > 0 ? x : -1;
  if (x > 11357) return huge_of(1);
  if (x < -46) return x - x == 0 ? barrier(-1 + 0x1p-100L) : -1;
  if (x > -0.34L && x < 0.34L) {
    if (x == 0) return x;
    Pair t = two_product(x, kLog2e);
    t.lo += x * kLog2eLow;
    long double u = x87_2xm1(t.hi);
    return u + (1 + u) * (t.lo * kLn2);
  }
  // 2^n (1 + u) - 1 = (2^n - 1) + 2^n u, both terms exact for the n in reach.
  Pair t;
  long double n = split_exponent(x, &t);
  long double u = x87_2xm1(t.hi);
  u += (1 + u) * (t.lo * kLn2);
  if (n > 100) return x87_scale(1 + u, n);  // the -1 is far below the last place
  return (x87_scale(1, n) - 1) + x87_scale(u, n);
}

}  // namespace libm

using namespace libm;

namespace {

long double exp2_of(long double x) {
  return exp2_pair({x, 0});
}

long double exp10_of(long double x) {
  if (x != x) return x + x;
  if (x > 5000) return huge_of(1);
  if (x < -5000) return tiny_of();
  Pair t = two_product(x, kLog2_10);
  t.lo += x * kLog2_10Low;
  return exp2_pair(fast_two_sum(t.hi, t.lo));
}

}  // namespace

extern "C" float expf(float x) {
  return static_cast<float>(exp_kernel(x));
}
extern "C" long double expl(long double x) {
  return exp_kernel(x);
}
extern "C" double expm1(double x) {
  return static_cast<double>(expm1_kernel(x));
}
extern "C" float expm1f(float x) {
  return static_cast<float>(expm1_kernel(x));
}
extern "C" long double expm1l(long double x) {
  return expm1_kernel(x);
}
extern "C" double exp2(double x) {
  return static_cast<double>(exp2_of(x));
}
extern "C" float exp2f(float x) {
  return static_cast<float>(exp2_of(x));
}
extern "C" long double exp2l(long double x) {
  return exp2_of(x);
}
extern "C" double exp10(double x) {
  return static_cast<double>(exp10_of(x));
}
extern "C" float exp10f(float x) {
  return static_cast<float>(exp10_of(x));
}
extern "C" long double exp10l(long double x) {
  return exp10_of(x);
}
