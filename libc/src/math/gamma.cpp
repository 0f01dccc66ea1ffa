// lgamma and tgamma in long double. Near 1 and 2, where lgamma vanishes, the series
// lgamma(1 + e) = -gamma e + sum (-1)^k zeta(k) e^k / k (and lgamma(2 + e) =
// log1p(e) + lgamma(1 + e)) keeps the relative accuracy; elsewhere on x > 0 the argument
// is raised to 16 or more by Gamma(x) = Gamma(x + n) / (x (x + 1) ... (x + n - 1)) and
// Stirling's series with Bernoulli numbers B_2k / (2k (2k - 1) x^(2k - 1)) takes it;
// negative x reflect through Gamma(x) Gamma(1 - x) = pi / sin(pi x). tgamma is the
// exponential of lgamma with its sign, and an exact product for small integers. double
// and float round the long double result once more.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

constexpr long double kLgammaSeries[36] = {
    // coefficient of e^(k+1)
    -0x93c467e37db0c7a5p-64L, 0xd28d3312983e9918p-64L,  -0xcd26aadf5596b7adp-65L,
    0x8a8991563ec241b6p-65L,  -0xd45ce0bd530a492fp-66L, 0xada06588061830a5p-66L,
    -0x9381d0ee751d72c6p-66L, 0x80859b57c31cb746p-66L,  -0xe4033836abeda2adp-67L,
    0xcd00f1c2eafc7981p-67L,  -0xba461988a636b07bp-67L, 0xaab56b1921de202cp-67L,
    -0x9d8ecb8fe2cc261ap-67L, 0x924b6fc19062fb9fp-67L,  -0x88899a3b73ff01ddp-67L,
    0x8000803266f59178p-67L,  -0xf0f16988f455e4e6p-68L, 0xe38e71d105a0c483p-68L,
    -0xd79450dab44502e9p-68L, 0xccccd99a96add052p-68L,  -0xc30c36dbbdfdfadcp-68L,
    0xba2e8e8bbc6fc881p-68L,  -0xb216442c8db365dfp-68L, 0xaaaaab5557ee6aa9p-68L,
    -0xa3d70a8f5cfdbba0p-68L, 0x9d89d8c4ec92f3e9p-68L,  -0x97b426000015e20bp-68L,
    0x9249249b6dbde3e5p-68L,  -0x8d3dcb0d3dcd4c3ep-68L, 0x8888888aaaab655bp-68L,
    -0x8421084318c66dc5p-68L, 0x8000000080001372p-68L,  -0xf83e0f845d175263p-69L,
    0xf0f0f0f12d2d313ep-69L,  -0xea0ea0ea2be2bf7dp-69L, 0xe38e38e39c71c78ap-69L,
};
constexpr long double kStirling[10] = {
    // B_2k / (2k (2k - 1))
    0xaaaaaaaaaaaaaaabp-67L,  -0xb60b60b60b60b60bp-72L, 0xd00d00d00d00d00dp-74L,
    -0x9c09c09c09c09c0ap-74L, 0xdca8f158c7f91ab8p-74L,  -0xfb5586ccc9e3e410p-73L,
    0xd20d20d20d20d20dp-71L,  -0xf21436587a9cbee1p-69L, 0xb7f4b1c0f033ffd1p-66L,
    -0xb23b3808c0f9cf6ep-63L,
};

constexpr long double kHalfLog2Pi = 0xeb3f8e4325f5a535p-64L;
constexpr long double kHalfLog2PiLow = -0xd686dffd77cdbfb8p-129L;
constexpr long double kLn2Low = -0xd871319ff0342543p-130L;

// lgamma(1 + e) for |e| <= 1/4.
long double lgamma_near_one(long double e) {
  if (e == 0) return 0;  // lgamma(1) = lgamma(2) = +0
  long double s = kLgammaSeries[35];
  for (int k = 34; k >= 0; --k) s = s * e + kLgammaSeries[k];
  return s * e;
}

// log of a positive pair.
Pair log_of_pair(Pair p) {
  Pair l = mul(log2_pair(p.hi), {kLn2, kLn2Low});
  return add(l, {p.lo / p.hi, 0});
}

// Stirling's series for 16 <= y < 2^62 as a pair: (y - 1/2) log y - y + log(2 pi)/2 + ...
Pair lgamma_stirling(long double y) {
  long double inv = 1 / y, inv2 = inv * inv;
  long double s = kStirling[9];
  for (int k = 8; k >= 0; --k) s = s * inv2 + kStirling[k];
  Pair l = log_of_pair({y, 0});
  Pair t = two_product(y - 0.5L, l.hi);
  t.lo += (y - 0.5L) * l.lo;
  t = add(t, {-y, 0});
  return add(t, {kHalfLog2Pi, kHalfLog2PiLow + s * inv});
}

// lgamma of a positive finite x, as a pair.
Pair lgamma_positive(long double x) {
  if (x < 0x1p-70L) return {-log_kernel(x), 0};
  if (x >= 0.75L && x <= 1.25L) return {lgamma_near_one(x - 1), 0};
  if (x >= 1.75L && x <= 2.25L) {
    return two_sum(log1p_kernel(x - 2), lgamma_near_one(x - 2));
  }
  if (x >= 0x1p62L) return {x * (log_kernel(x) - 1), 0};
  if (x >= 16) return lgamma_stirling(x);
  // Gamma(x) = Gamma(y) / (x (x + 1) ... (y - 1)), the product exact as a pair.
  Pair product = {1, 0};
  long double y = x;
  while (y < 16) {
    Pair p = two_product(product.hi, y);
    p.lo += product.lo * y;
    product = fast_two_sum(p.hi, p.lo);
    y += 1;
  }
  Pair l = log_of_pair(product);
  return add(lgamma_stirling(y), {-l.hi, -l.lo});
}

// sin(pi x) for a finite x that is not an integer, from f = x less its nearest integer
// (exact), as a pair: sin(pi f) for |f| <= 1/4, cos(pi (1/2 - |f|)) above.
Pair sin_pi_pair(long double x) {
  long double n = x87_rint(x);
  long double f = x - n;
  long double a = __builtin_fabsl(f);
  long double g = a <= 0.25L ? a : 0.5L - a;  // exact
  Pair t = two_product(g, kPi);
  t.lo += g * (2 * kPio2Low);
  Pair s = a <= 0.25L ? sin_pair(fast_two_sum(t.hi, t.lo)) : cos_pair(fast_two_sum(t.hi, t.lo));
  bool odd = __builtin_fabsl(n) < 0x1p64L &&
             (static_cast<unsigned long long>(__builtin_fabsl(n)) & 1) != 0;
  bool negative = (f < 0) != odd;
  return negative ? Pair{-s.hi, -s.lo} : s;
}

long double sin_pi(long double x) {
  Pair s = sin_pi_pair(x);
  return s.hi + s.lo;
}

long double lgamma_of(long double x, int* sign) {
  *sign = 1;
  if (x != x) return x + x;
  if (x - x != 0) return __builtin_fabsl(x);
  if (x > 0) {
    Pair l = lgamma_positive(x);
    return l.hi + l.lo;
  }
  if (x == 0) {
    *sign = __builtin_signbitl(x) ? -1 : 1;
    return 1 / __builtin_fabsl(x);  // +inf, division by zero
  }
  if (x87_rint(x) == x) return 1 / (x - x);  // poles at the negative integers
  // Gamma(x) = pi / (sin(pi x) Gamma(1 - x)), Gamma(1 - x) > 0.
  // lgamma(x) = log(pi / |sin(pi x) x|) - lgamma(-x), every part as a pair: near the zeros
  // of lgamma the two terms cancel.
  Pair s = sin_pi_pair(x);
  *sign = s.hi < 0 ? -1 : 1;
  Pair d = mul({__builtin_fabsl(s.hi), __builtin_signbitl(s.hi) ? -s.lo : s.lo}, {-x, 0});
  long double q = kPi / d.hi;
  Pair qd = two_product(q, d.hi);
  long double q_lo = ((kPi - qd.hi) - qd.lo + 2 * kPio2Low - q * d.lo) / d.hi;
  Pair l = lgamma_positive(-x);
  Pair r = add(log_of_pair(fast_two_sum(q, q_lo)), {-l.hi, -l.lo});
  return r.hi + r.lo;
}

// Gamma(y) for 16 <= y <= 1756 from Stirling's series with its exponent as a pair, so
// that the exponential's argument, up to 11355, keeps its last bits.
long double gamma_stirling(long double y) {
  long double inv = 1 / y, inv2 = inv * inv;
  long double s = kStirling[9];
  for (int k = 8; k >= 0; --k) s = s * inv2 + kStirling[k];
  Pair l = mul(log2_pair(y), {kLn2, kLn2Low});  // log y
  Pair t = two_product(y - 0.5L, l.hi);
  t.lo += (y - 0.5L) * l.lo;
  t = add(t, {-y, 0});
  t = add(t, {kHalfLog2Pi, kHalfLog2PiLow + s * inv});
  return exp_kernel(t.hi) * (1 + t.lo);
}

// Gamma of a positive finite x, raised to 16 or more first.
long double gamma_positive(long double x) {
  if (x < 0x1p-70L) return 1 / x;
  long double product = 1, y = x;
  while (y < 16) {
    product *= y;
    y += 1;
  }
  return gamma_stirling(y) / product;
}

long double tgamma_of(long double x) {
  if (x != x) return x + x;
  if (x == 0) return 1 / x;  // signed infinity, division by zero
  if (x - x != 0) return x > 0 ? x : (x - x) / (x - x);
  if (x < 0 && x87_rint(x) == x) return (x - x) / (x - x);
  if (x > 1755.5L) return barrier(0x1p16383L) * 0x1p16383L;
  if (x87_rint(x) == x && x <= 26) {  // (x - 1)! is exact
    long double f = 1;
    for (long double k = 2; k < x; k += 1) f *= k;
    return f;
  }
  if (x > 0) return gamma_positive(x);
  // Gamma(x) = pi / (sin(pi x) (-x) Gamma(-x)) for negative x.
  if (x < -1800) return sin_pi(x) < 0 ? -0.0L : 0.0L;
  return kPi / (sin_pi(x) * -x * gamma_positive(-x));
}

}  // namespace
}  // namespace libm

using libm::lgamma_of;
using libm::tgamma_of;

extern "C" {
int signgam;
}

extern "C" double lgamma(double x) {
  return static_cast<double>(lgamma_of(x, &signgam));
}
extern "C" float lgammaf(float x) {
  return static_cast<float>(lgamma_of(x, &signgam));
}
extern "C" long double lgammal(long double x) {
  return lgamma_of(x, &signgam);
}
extern "C" double lgamma_r(double x, int* sign) {
  return static_cast<double>(lgamma_of(x, sign));
}
extern "C" float lgammaf_r(float x, int* sign) {
  return static_cast<float>(lgamma_of(x, sign));
}
extern "C" long double lgammal_r(long double x, int* sign) {
  return lgamma_of(x, sign);
}
extern "C" double tgamma(double x) {
  return static_cast<double>(tgamma_of(x));
}
extern "C" float tgammaf(float x) {
  return static_cast<float>(tgamma_of(x));
}
extern "C" long double tgammal(long double x) {
  return tgamma_of(x);
}
