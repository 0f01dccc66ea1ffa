// Shared pieces of the math library: access to the bits of the three formats, the x87
// instructions the long double code is built on, and exact sums and products of long
// doubles for the steps that need more than 64 bits.
#pragma once

#include <stdint.h>
// __builtin_memcpy: under -ffreestanding a plain memcpy would be a call.

namespace libm {

inline uint64_t bits_of(double x) {
  uint64_t b;
  __builtin_memcpy(&b, &x, sizeof b);
  return b;
}
inline double double_of(uint64_t b) {
  double x;
  __builtin_memcpy(&x, &b, sizeof x);
  return x;
}
inline uint32_t bits_of(float x) {
  uint32_t b;
  __builtin_memcpy(&b, &x, sizeof b);
  return b;
}
inline float float_of(uint32_t b) {
  float x;
  __builtin_memcpy(&x, &b, sizeof x);
  return x;
}

// The x87 extended format: a 64-bit significand with its leading bit explicit, and 16
// bits of sign and biased exponent.
struct Extended {
  uint64_t significand;
  uint16_t sign_exponent;
};
inline Extended parts_of(long double x) {
  Extended e;
  __builtin_memcpy(&e.significand, &x, 8);
  __builtin_memcpy(&e.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
  return e;
}
inline long double extended_of(uint64_t significand, uint16_t sign_exponent) {
  long double x = 0;
  __builtin_memcpy(&x, &significand, 8);
  __builtin_memcpy(reinterpret_cast<char*>(&x) + 8, &sign_exponent, 2);
  return x;
}

// Forces a value through memory, so that an operation meant to raise an exception or to
// round is neither folded nor kept in a wider register.
template <typename T>
inline T barrier(T x) {
  volatile T v = x;
  return v;
}

// ---- x87 instructions; each works on the 64-bit significand of the extended format.

inline long double x87_sin(long double x) {
  __asm__("fsin" : "+t"(x));
  return x;
}
inline long double x87_cos(long double x) {
  __asm__("fcos" : "+t"(x));
  return x;
}
inline long double x87_tan(long double x) {
  __asm__("fptan\n\tfstp %%st(0)" : "+t"(x));
  return x;
}
// atan(y / x) in the quadrant of (x, y).
inline long double x87_atan2(long double y, long double x) {
  long double r;
  __asm__("fpatan" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
// y * log2(x)
inline long double x87_yl2x(long double x, long double y) {
  long double r;
  __asm__("fyl2x" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
// y * log2(1 + x), |x| < 1 - sqrt(2)/2
inline long double x87_yl2xp1(long double x, long double y) {
  long double r;
  __asm__("fyl2xp1" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
// 2^x - 1, |x| <= 1/2
inline long double x87_2xm1(long double x) {
  __asm__("f2xm1" : "+t"(x));
  return x;
}
// x * 2^n, n an integer value, rounded once.
inline long double x87_scale(long double x, long double n) {
  long double r;
  __asm__("fscale" : "=t"(r) : "0"(x), "u"(n));
  return r;
}
// x rounded to an integer in the current rounding mode.
inline long double x87_rint(long double x) {
  __asm__("frndint" : "+t"(x));
  return x;
}
inline long double x87_sqrt(long double x) {
  __asm__("fsqrt" : "+t"(x));
  return x;
}

// ---- constants

constexpr long double kLn2 = 0xb.17217f7d1cf79acp-4L;
constexpr long double kLog2e = 0xb.8aa3b295c17f0bcp-3L;
constexpr long double kLog10_2 = 0x9.a209a84fbcff799p-5L;  // log10(2)
constexpr long double kLog2_10 = 0xd.49a784bcd1b8afep-2L;  // log2(10)
constexpr long double kPi = 0xc.90fdaa22168c235p-2L;
constexpr long double kPio2 = 0xc.90fdaa22168c235p-3L;
constexpr long double kPio2Low = -0xe.ce675d1fc8f8cbbp-69L;
constexpr long double kPio4 = 0xc.90fdaa22168c235p-4L;

// ---- a long double value carried as an unevaluated sum hi + lo, |lo| <= ulp(hi)/2

struct Pair {
  long double hi;
  long double lo;
};

// hi + lo exactly, for any order of magnitude.
inline Pair two_sum(long double a, long double b) {
  long double s = a + b;
  long double bb = s - a;
  long double err = (a - (s - bb)) + (b - bb);
  return {s, err};
}
// a + b exactly where |a| >= |b|.
inline Pair fast_two_sum(long double a, long double b) {
  long double s = a + b;
  return {s, b - (s - a)};
}
// Dekker's splitting of a 64-bit significand into two halves of 32 bits.
inline Pair split(long double a) {
  const long double c = 0x1p32L + 1;
  long double t = c * a;
  long double hi = t - (t - a);
  return {hi, a - hi};
}
// a * b exactly (barring underflow).
inline Pair two_product(long double a, long double b) {
  long double p = a * b;
  Pair x = split(a), y = split(b);
  long double err = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, err};
}
inline Pair add(Pair a, Pair b) {
  Pair s = two_sum(a.hi, b.hi);
  Pair t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}
inline Pair mul(Pair a, Pair b) {
  Pair p = two_product(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return fast_two_sum(p.hi, p.lo);
}

// a / b to about 2^-120 relative: the quotient's first part, then the remainder's.
inline Pair quotient(Pair a, Pair b) {
  long double q = a.hi / b.hi;
  Pair p = two_product(q, b.hi);
  return fast_two_sum(q, ((a.hi - p.hi) - p.lo + a.lo - q * b.lo) / b.hi);
}
// a / n for a small integer n, as a pair.
inline Pair divide_by(Pair a, long double n) {
  long double q = a.hi / n;
  Pair p = two_product(q, n);
  return fast_two_sum(q, ((a.hi - p.hi) - p.lo + a.lo) / n);
}

// ---- argument reduction by pi/2: x = n pi/2 + r, |r| <= pi/4, r = hi + lo; returns n.
int reduce_pio2(long double x, Pair* r);

// ---- long double kernels shared by the three formats
long double exp_kernel(long double x);  // e^x for any x, overflow and underflow included
long double expm1_kernel(long double x);
Pair expm1_pair(long double x);                       // |x| <= 46
Pair exp_pair_scaled(long double x, long double* n);  // e^x = 2^n (hi + lo), |x| < 11400
long double exp2_pair(Pair t);                        // 2^(hi+lo), |hi| below the overflow bound
long double log_kernel(long double x);                // natural logarithm of a positive finite x
long double log1p_kernel(long double x);
Pair log2_pair(long double x);          // log2 of a positive finite x, to about 2^-80
long double sin_kernel(long double x);  // any x, reduced exactly
Pair sin_pair(Pair r);                  // |r| <= pi/4, as a pair
Pair cos_pair(Pair r);
long double cos_kernel(long double x);
long double pow_kernel(long double x, long double y);  // with every special case

}  // namespace libm
