// lgamma and tgamma in long double. Near 1 and 2, where lgamma vanishes, the series
// lgamma(1 + e) = -gamma e + sum (-1)^k zeta(k) e^k / k (and lgamma(2 + e) =
// log1p(e) + lgamma(1 + e)) keeps the relative accuracy; elsewhere on x > 0 the argument
// is raised to 16 or more by Gamma(x) = Gamma(x + n) / (x (x + 1) ... (x + n - 1)) and
// Stirling's series with Bernoulli numbers B_2k / (2k (2k - 1) x^(2k - 1)) takes it;
// negative x reflect through Gamma(x) Gamma(1 - x) = pi / sin(pi x). Every step is a pair
// (the shifted arguments x + k too, which are not exact for a 64-bit x). tgamma is the
// exponential of lgamma with its sign, and an exact product for small integers. double
// and float round the long double result once more.
#include <math.h>

#include "format.hpp"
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

// lgamma(2 + e) = lgamma(1 + e) + log1p(e) = (1 - gamma) e + sum (-1)^k (zeta(k) - 1) e^k / k:
// coefficient of e^(k+1), from k = 3.
constexpr long double kLgammaTwoSeries[27] = {
    0xa8991563ec241b60p-69L,  -0xf2027e10c7af8c37p-71L, 0xbd6eb756db617ea5p-72L,
    -0x9c562e15fc703e76p-73L, 0x859b57c31cb745f3p-74L,  -0xe9fea63b697e3e38p-76L,
    0xd093d878beb2d19dp-77L,  -0xbc6f2debe40f7797p-78L, 0xac06e77337581126p-79L,
    -0x9e5e4b1e7112142bp-80L, 0x92cbd1cf9a555c81p-81L,  -0x88d975bb3caa08e4p-82L,
    0x803266f5917879d0p-83L,  -0xf13006c9e7e975dap-85L, 0xe3b5dd9f83d26bb3p-86L,
    -0xd7ad365dfc54bb2cp-87L, 0xccdc9e1038587a06p-88L,  -0xc31639a6f9f56366p-89L,
    0xba34ed667d6e6593p-90L,  -0xb21a54223d75681bp-91L, 0xaaad43bffe9614f1p-92L,
    -0xa3d8b3c92c68720ap-93L, 0x9d8ae9597e085e28p-94L,  -0x97b4d4fd5f1efcbdp-95L,
    0x92499519ba1a620cp-96L,  -0x8d3e13761291e29fp-97L, 0x8888b7349f6cbc72p-98L,
};
// The first three coefficients of each series as pairs: -gamma, zeta(2)/2, -zeta(3)/3 and
// 1 - gamma, (zeta(2) - 1)/2, -(zeta(3) - 1)/3.
constexpr Pair kLgammaOneHead[3] = {
    {-0x93c467e37db0c7a5p-64L, 0xb90701fbfab4d2a5p-130L},
    {0xd28d3312983e9918p-64L, 0xe7b1224401759cbdp-129L},
    {-0xcd26aadf5596b7adp-65L, 0x9b46d19664a55edfp-133L},
};
constexpr Pair kLgammaTwoHead[3] = {
    {0xd8773039049e70b6p-65L, 0xb90701fbfab4d2a5p-130L},
    {0xa51a6625307d3231p-65L, -0xc276eddff4531a15p-132L},
    {-0x89f000d2abb03409p-67L, -0xba0e83bef0aff676p-133L},
};

constexpr Pair kHalfLog2Pi = {0xeb3f8e4325f5a535p-64L, -0xd686dffd77cdbfb8p-129L};
constexpr Pair kTwelfth = {0xaaaaaaaaaaaaaaabp-67L, -0xaaaaaaaaaaaaaaabp-132L};
constexpr Pair kPiPair = {kPi, 2 * kPio2Low};
constexpr long double kLn2Low = -0xd871319ff0342543p-130L;

// Above this, Stirling's series needs only y (log y - 1): (log y)/2 is below 2^-80 of it.
constexpr long double kHugeY = 0x1p80L;

Pair negated(Pair p) {
  return {-p.hi, -p.lo};
}

// The series head[0] e + head[1] e^2 + head[2] e^3 + e^4 (tail[0] + tail[1] e + ...): the
// tail in long double, where it is below 2^-8 of the sum, the head as pairs.
Pair series_pair(const Pair* head, const long double* tail, int tail_count, long double e) {
  long double t = tail[tail_count - 1];
  for (int k = tail_count - 2; k >= 0; --k) t = t * e + tail[k];
  Pair s = add(head[2], two_product(t, e));
  s = add(head[1], mul(s, {e, 0}));
  s = add(head[0], mul(s, {e, 0}));
  return mul(s, {e, 0});
}

// lgamma(1 + e) and lgamma(2 + e) for |e| <= 1/4, as pairs.
Pair lgamma_near_one(long double e) {
  if (e == 0) return {0, 0};  // lgamma(1) = lgamma(2) = +0
  return series_pair(kLgammaOneHead, kLgammaSeries + 3, 33, e);
}
Pair lgamma_near_two(long double e) {
  if (e == 0) return {0, 0};
  return series_pair(kLgammaTwoHead, kLgammaTwoSeries, 27, e);
}

// log of a positive pair.
Pair log_of_pair(Pair p) {
  Pair l = mul(log2_pair(p.hi), {kLn2, kLn2Low});
  return add(l, {p.lo / p.hi, 0});
}

// lgamma(y) for 16 <= y < 2^80 from Stirling's series, y and the result as pairs:
// (y - 1/2) log y - y + log(2 pi)/2 + 1/(12 y) + sum B_2k / (2k (2k - 1) y^(2k - 1)).
Pair lgamma_stirling(Pair y) {
  long double inv = 1 / y.hi, inv2 = inv * inv;
  long double s = kStirling[9];
  for (int k = 8; k >= 1; --k) s = s * inv2 + kStirling[k];
  Pair correction = add(quotient(kTwelfth, y), {s * inv * inv2, 0});
  Pair l = log_of_pair(y);
  Pair t = add(mul(y, l), {-l.hi / 2, -l.lo / 2});
  t = add(t, negated(y));
  t = add(t, kHalfLog2Pi);
  return add(t, correction);
}

// lgamma(y) for y >= 2^80: y (log y - 1), scaled down so that the exact product cannot
// overflow before the result does.
long double lgamma_huge(long double y) {
  Pair l = add(log_of_pair({y, 0}), {-1, 0});
  long double z = y * 0x1p-100L;
  Pair t = two_product(z, l.hi);
  return x87_scale(t.hi + (t.lo + z * l.lo), 100);
}

// x (x + 1) ... (y - 1) for 0 < x < 16 as a pair, with y = x + n >= 16 the first shifted
// argument past 16, also a pair: x + k is not exact for a 64-bit x.
Pair rising_product(long double x, Pair* y) {
  Pair product = {1, 0};
  Pair z = {x, 0};
  while (z.hi < 16) {
    product = mul(product, z);
    z = add(z, {1, 0});
  }
  *y = z;
  return product;
}

// lgamma of a positive finite x below 2^80, as a pair.
Pair lgamma_positive(long double x) {
  if (x < 0x1p-70L) return {-log_kernel(x), 0};
  if (x >= 0.75L && x <= 1.25L) return lgamma_near_one(x - 1);
  if (x >= 1.75L && x <= 2.25L) return lgamma_near_two(x - 2);
  if (x >= 16) return lgamma_stirling({x, 0});
  // Gamma(x) = Gamma(y) / (x (x + 1) ... (y - 1)).
  Pair y;
  Pair product = rising_product(x, &y);
  return add(lgamma_stirling(y), negated(log_of_pair(product)));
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
  if (!is_finite(x)) return __builtin_fabsl(x);
  if (x > 0) {
    if (x >= kHugeY) return lgamma_huge(x);
    Pair l = lgamma_positive(x);
    return l.hi + l.lo;
  }
  if (x == 0) {
    *sign = __builtin_signbitl(x) ? -1 : 1;
    return 1 / __builtin_fabsl(x);  // +inf, division by zero
  }
  if (x87_rint(x) == x) return 1 / (x - x);  // poles at the negative integers
  if (x > -0x1p-70L) {                       // Gamma(x) = 1/x - gamma + ...
    *sign = -1;
    return -log_kernel(-x);
  }
  // Gamma(x) = pi / (sin(pi x) Gamma(1 - x)), Gamma(1 - x) > 0.
  // lgamma(x) = log(pi / |sin(pi x) x|) - lgamma(-x), every part as a pair: near the zeros
  // of lgamma the two terms cancel.
  Pair s = sin_pi_pair(x);
  *sign = s.hi < 0 ? -1 : 1;
  Pair d = mul({__builtin_fabsl(s.hi), __builtin_signbitl(s.hi) ? -s.lo : s.lo}, {-x, 0});
  Pair r = add(log_of_pair(quotient(kPiPair, d)), negated(lgamma_positive(-x)));
  return r.hi + r.lo;
}

// Gamma of x in [2^-70, 1800] as 2^n (hi + lo): e^lgamma(y) from Stirling's series with its
// exponent, up to 11700, as a pair, divided by the rising product for x below 16.
Pair gamma_positive(long double x, long double* n) {
  Pair y = {x, 0};
  Pair product = {1, 0};
  if (x < 16) product = rising_product(x, &y);
  Pair t = lgamma_stirling(y);
  Pair e = exp_pair_scaled(t.hi, n);
  e = mul(e, {1, t.lo});  // e^t.lo, t.lo below 2^-50
  return quotient(e, product);
}

long double tgamma_of(long double x) {
  if (x != x) return x + x;
  if (x == 0) return 1 / x;  // signed infinity, division by zero
  if (!is_finite(x)) return x > 0 ? x : (x - x) / (x - x);
  if (x < 0 && x87_rint(x) == x) return (x - x) / (x - x);
  if (x > 1755.5L) return barrier(0x1p16383L) * 0x1p16383L;
  if (x87_rint(x) == x && x <= 26) {  // (x - 1)! is exact
    long double f = 1;
    for (long double k = 2; k < x; k += 1) f *= k;
    return f;
  }
  // Gamma(x) = 1/x - gamma + ...: below 2^-70 the rest is under 2^-70 of 1/x.
  if (__builtin_fabsl(x) < 0x1p-70L) return 1 / x;
  long double n;
  if (x > 0) {
    Pair g = gamma_positive(x, &n);
    return x87_scale(g.hi + g.lo, n);
  }
  // Gamma(x) = pi / (sin(pi x) (-x) Gamma(-x)) for negative x.
  if (x < -1800) return sin_pi(x) < 0 ? -0.0L : 0.0L;
  Pair g = gamma_positive(-x, &n);
  Pair d = mul(mul(sin_pi_pair(x), {-x, 0}), g);
  Pair r = quotient(kPiPair, d);
  return x87_scale(r.hi + r.lo, -n);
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
