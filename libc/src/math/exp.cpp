// Exponentials in long double (Tang's method): x = (64 n + j) ln2/64 + r with the two-part
// ln2/64 of Cody and Waite (k times the first part exact), |r| <= ln2/128; then
// e^x = 2^n 2^(j/64) (1 + p(r)), 2^(j/64) a pair from the table and p the series of
// e^r - 1, so that the only large rounding is the last sum. The result is kept as a pair
// scaled by 2^n for expm1 and the hyperbolic functions. double and float round the long
// double result once more.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

constexpr Pair kExp2Table[64] = {
    // 2^(j/64)
    {0x8000000000000000p-63L, 0.0L},
    {0x8164d1f3bc030773p-63L, 0xf7caca4f7a29bde9p-128L},
    {0x82cd8698ac2ba1d7p-63L, 0xf8a91d6d19482ffdp-129L},
    {0x843a28c3acde4046p-63L, 0xd7c976509fe8ac10p-130L},
    {0x85aac367cc487b15p-63L, -0xe8da91cf7aacf938p-129L},
    {0x871f61969e8d1010p-63L, 0xe85c9f15ed4aa559p-129L},
    {0x88980e8092da8527p-63L, 0xbbf1aed9318ceac6p-128L},
    {0x8a14d575496efd9ap-63L, 0x80ca1d92c3680c22p-131L},
    {0x8b95c1e3ea8bd6e7p-63L, -0x8373af14eb586dfdp-132L},
    {0x8d1adf5b7e5ba9e6p-63L, -0x967096d2e37ca594p-128L},
    {0x8ea4398b45cd53c0p-63L, 0xb70051321e0f5317p-129L},
    {0x9031dc431466b1dcp-63L, 0xeeb02950929d0fc5p-128L},
    {0x91c3d373ab11c336p-63L, 0xfd6d8e0ae5ac9d82p-131L},
    {0x935a2b2f13e6e92cp-63L, -0xb319afc589b6c463p-129L},
    {0x94f4efa8fef70961p-63L, 0xba2beb4495477951p-129L},
    {0x96942d3720185a00p-63L, 0x91d536d07538458ap-128L},
    {0x9837f0518db8a96fp-63L, 0x8d5a46305c85ededp-128L},
    {0x99e0459320b7fa65p-63L, -0xde7bc9a65a501a8cp-130L},
    {0x9b8d39b9d54e5539p-63L, -0xbaafd0bab86781c2p-128L},
    {0x9d3ed9a72cffb751p-63L, -0x86dacc3ebc5993d4p-129L},
    {0x9ef5326091a111aep-63L, -0xbeddc1ec288c045dp-128L},
    {0xa0b0510fb9714fc2p-63L, 0xc96e3cf6d87ecd4cp-130L},
    {0xa27043030c496819p-63L, -0xc90bf620fe6042b1p-128L},
    {0xa43515ae09e6809ep-63L, 0xd1db4831781e1eecp-131L},
    {0xa5fed6a9b15138eap-63L, 0xe5ebfb10b88380d9p-130L},
    {0xa7cd93b4e965356ap-63L, -0xc2749655f8c11aa2p-128L},
    {0xa9a15ab4ea7c0ef8p-63L, 0xa83c49d86a63f4e6p-128L},
    {0xab7a39b5a93ed337p-63L, 0xcb004764eb3c00f3p-128L},
    {0xad583eea42a14ac6p-63L, 0x93015191eb345d89p-128L},
    {0xaf3b78ad690a4375p-63L, -0x8367bf8cd132bf35p-129L},
    {0xb123f581d2ac2590p-63L, -0xf05f902d25bd44e3p-128L},
    {0xb311c412a9112489p-63L, 0xfb3c5371e6294670p-129L},
    {0xb504f333f9de6484p-63L, 0xb2fb1366ea957d3ep-128L},
    {0xb6fd91e328d17791p-63L, 0xe2cbe1bbaa834b3fp-132L},
    {0xb8fbaf4762fb9ee9p-63L, 0xdc3cbbc2b35b2d0dp-130L},
    {0xbaff5ab2133e45fbp-63L, 0xe9aa33a48b270718p-128L},
    {0xbd08a39f580c36bfp-63L, -0xaefdc09325e0a10cp-128L},
    {0xbf1799b67a731083p-63L, -0xbf517aa1a07a3d7bp-130L},
    {0xc12c4cca66709456p-63L, 0xf88afab34a010f6bp-128L},
    {0xc346ccda24976407p-63L, 0x83b21584a2e0e90ap-129L},
    {0xc5672a115506daddp-63L, 0xf8ab432593767cdep-129L},
    {0xc78d74c8abb9b15dp-63L, -0xfb17471a24ff6207p-129L},
    {0xc9b9bd866e2f27a3p-63L, -0xfe3c0dabf5dd2d04p-128L},
    {0xcbec14fef2727c5dp-63L, -0xb6f8370ba1409231p-131L},
    {0xce248c151f8480e4p-63L, -0xee53e3835069c895p-130L},
    {0xd06333daef2b2595p-63L, -0xa4ae8e6a996cabf8p-129L},
    {0xd2a81d91f12ae45ap-63L, 0x912472be1ef20143p-130L},
    {0xd4f35aabcfedfa1fp-63L, 0xb243bdff4c4c58b5p-128L},
    {0xd744fccad69d6af4p-63L, 0xe69a2ee640b4ff78p-129L},
    {0xd99d15c278afd7b6p-63L, -0xbc6109ae0f6a2a20p-134L},
    {0xdbfbb797daf23755p-63L, 0xf610356a78a6a991p-129L},
    {0xde60f4825e0e9124p-63L, -0x8be174985ee65e9cp-129L},
    {0xe0ccdeec2a94e111p-63L, 0xcb12a091ba667944p-132L},
    {0xe33f8972be8a5a51p-63L, 0x9bfe90795980eecfp-131L},
    {0xe5b906e77c8348a8p-63L, 0xf2f47a5276dd8765p-130L},
    {0xe8396a503c4bdc68p-63L, 0xf22f21a158e18fbcp-128L},
    {0xeac0c6e7dd24392fp-63L, -0xbf4a29323e46ac15p-129L},
    {0xed4f301ed9942b84p-63L, 0xc01a5b6d4c97f624p-128L},
    {0xefe4b99bdcdaf5cbp-63L, 0x8cac39ed291b7226p-128L},
    {0xf281773c59ffb13ap-63L, -0xbb3fab19b85c2da7p-130L},
    {0xf5257d152486cc2cp-63L, 0xf73a18f5db301f87p-128L},
    {0xf7d0df730ad13bb9p-63L, -0xb795b494f8248a8bp-134L},
    {0xfa83b2db722a033ap-63L, 0xf84b762862baff99p-128L},
    {0xfd3e0c0cf486c175p-63L, -0xf5818b4d9c3e23fap-128L},
};

constexpr long double kLn2By64Part1 = 0xb17217f7d1c00000p-70L;  // 42 bits
constexpr long double kLn2By64Part2 = 0xf79abc9e3b39803fp-114L;
constexpr long double k64ByLn2 = 0xb8aa3b295c17f0bcp-57L;
constexpr long double kLn2Low = -0xd871319ff0342543p-130L;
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

// e^r - 1 for |r| <= ln2/128 + a little, to r^9/9! (the next term is below 2^-80 of r).
long double expm1_series(long double r) {
  long double r2 = r * r;
  long double p =
      ((1.0L / 2 + r * (1.0L / 6)) + r2 * (1.0L / 24 + r * (1.0L / 120))) +
      r2 * r2 * ((1.0L / 720 + r * (1.0L / 5040)) + r2 * (1.0L / 40320 + r * (1.0L / 362880)));
  return r + r2 * p;
}

// e^(r + r_lo) - 1 as a pair, to about 2^-90 relative, for |r| <= ln2/128 + a little and
// |r_lo| <= 2^-63 |r|: r + r^2/2 exactly, the rest of the series in one long double.
Pair expm1_series_pair(long double r, long double r_lo) {
  Pair sq = two_product(r, r);
  long double r2 = sq.hi;
  long double cubic = r * r2 *
                      (((1.0L / 6 + r * (1.0L / 24)) + r2 * (1.0L / 120 + r * (1.0L / 720))) +
                       r2 * r2 * ((1.0L / 5040 + r * (1.0L / 40320)) + r2 * (1.0L / 362880)));
  Pair p = fast_two_sum(r, r2 / 2);
  p.lo += sq.lo / 2 + cubic + r_lo * (1 + r);
  return fast_two_sum(p.hi, p.lo);
}

// 2^(j/64) e^(r + r_lo) as a pair, and n, for k = 64 n + j.
Pair scaled_exp(long double k, long double r, long double r_lo, long double* n) {
  long long ki = static_cast<long long>(k);
  int j = static_cast<int>(ki & 63);
  *n = static_cast<long double>((ki - j) / 64);
  const Pair& t = kExp2Table[j];
  long double p = expm1_series(r) + r_lo * (1 + r);
  return fast_two_sum(t.hi, t.lo + t.hi * p);
}

// e^x = 2^n (hi + lo) for |x| < 11400.
Pair exp_pair(long double x, long double* n) {
  long double k = x87_rint(x * k64ByLn2);
  long double r1 = x - k * kLn2By64Part1;  // exact
  long double r = r1 - k * kLn2By64Part2;
  long double r_lo = (r1 - r) - k * kLn2By64Part2;
  return scaled_exp(k, r, r_lo, n);
}

}  // namespace

long double exp2_pair(Pair t) {
  if (t.hi != t.hi) return t.hi + t.hi;
  if (!is_finite(t.hi)) return t.hi > 0 ? t.hi : 0;
  if (t.hi >= kOverflowExponent) return huge_of(1);
  if (t.hi <= kUnderflowExponent) return tiny_of();
  long double k = x87_rint(t.hi * 64);
  Pair f = fast_two_sum(t.hi - k / 64, t.lo);  // t.hi - k/64 is exact
  Pair s = two_product(f.hi, kLn2);
  s.lo += f.hi * kLn2Low + f.lo * kLn2;
  s = fast_two_sum(s.hi, s.lo);
  long double n;
  Pair e = scaled_exp(k, s.hi, s.lo, &n);
  return x87_scale(e.hi + e.lo, n);
}

long double exp_kernel(long double x) {
  if (x != x) return x + x;
  if (!is_finite(x)) return x > 0 ? x : 0;
  if (x > 11357) return huge_of(1);
  if (x < -11400) return tiny_of();
  long double n;
  Pair e = exp_pair(x, &n);
  return x87_scale(e.hi + e.lo, n);
}

Pair expm1_pair(long double x) {
  // e^x - 1 = 2^n (t + t p - 2^-n) with t = 2^(j/64) and p = e^r - 1 both as pairs: every
  // sum is carried as a pair, so the cancellation against 1 loses nothing, and the one
  // rounding left is the caller's of hi + lo.
  long double k = x87_rint(x * k64ByLn2);
  long double r1 = x - k * kLn2By64Part1;  // exact
  long double r = r1 - k * kLn2By64Part2;
  long double r_lo = (r1 - r) - k * kLn2By64Part2;
  long long ki = static_cast<long long>(k);
  int j = static_cast<int>(ki & 63);
  long double n = static_cast<long double>((ki - j) / 64);
  const Pair& t = kExp2Table[j];
  Pair p = expm1_series_pair(r, r_lo);
  Pair s = two_sum(t.hi, -x87_scale(1, -n));
  s = add(s, {t.lo, 0});
  s = add(s, mul(t, p));
  return {x87_scale(s.hi, n), x87_scale(s.lo, n)};
}

long double expm1_kernel(long double x) {
  if (x != x) return x + x;
  if (!is_finite(x)) return x > 0 ? x : -1;
  if (x == 0) return x;
  if (x > 11357) return huge_of(1);
  if (x < -46) return barrier(-1 + 0x1p-100L);
  Pair e = expm1_pair(x);
  return e.hi + e.lo;
}

Pair exp_pair_scaled(long double x, long double* n) {
  return exp_pair(x, n);
}

}  // namespace libm

using namespace libm;

namespace {

long double exp2_of(long double x) {
  return exp2_pair({x, 0});
}

long double exp10_of(long double x) {
  if (x != x) return x + x;
  if (!is_finite(x)) return x > 0 ? x : 0;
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
