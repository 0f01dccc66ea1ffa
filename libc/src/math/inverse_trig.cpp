// asin, acos, atan and atan2 from one kernel, atan of a pair t in [0, 1]: with c = j/8
// the nearest eighth, atan t = atan c + atan((t - c) / (1 + t c)), the quotient u formed
// as a pair, |u| <= 1/16, and atan u from its series to u^19; atan c comes from a table
// as a pair, so the result rounds once. Above 1, atan t = pi/2 - atan(1/t). asin and
// acos pass it x / sqrt(1 - x^2) and its inverse, 1 - x^2 formed from the exact square.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

constexpr Pair kAtanTable[9] = {
    // atan(j/8)
    {0.0L, 0.0L},
    {0xfeadd4d5617b6e33p-67L, -0xdda19d8305ddc422p-133L},
    {0xfadbafc96406eb15p-66L, 0xdb8f3debef442fcbp-131L},
    {0xb7b0ca0f26f78474p-65L, -0xeab9bdba460376fap-130L},
    {0xed63382b0dda7b45p-65L, 0xdfc88bd978751a07p-130L},
    {0x8f005d5ef7f59f9bp-64L, 0xb906bc2ccb886e8fp-129L},
    {0xa4bc7d1934f70924p-64L, 0xcd43f9522bed64f7p-131L},
    {0xb8053e2bc2319e74p-64L, -0xd3496ab7bd6eef0bp-130L},
    {0xc90fdaa22168c235p-64L, -0xece675d1fc8f8cbbp-130L},
};

// atan t for 0 <= t <= 1, as a pair.
Pair atan_unit(Pair t) {
  long double c = x87_rint(t.hi * 8) / 8;
  const Pair& a = kAtanTable[static_cast<int>(c * 8)];
  Pair n = fast_two_sum(t.hi - c, t.lo);  // t.hi - c is exact
  Pair tc = two_product(t.hi, c);
  Pair d = two_sum(1, tc.hi);
  d.lo += tc.lo + t.lo * c;
  Pair u = quotient(n, fast_two_sum(d.hi, d.lo));
  long double z = u.hi * u.hi;
  long double s = -1.0L / 19;
  s = s * z + 1.0L / 17;
  s = s * z - 1.0L / 15;
  s = s * z + 1.0L / 13;
  s = s * z - 1.0L / 11;
  s = s * z + 1.0L / 9;
  s = s * z - 1.0L / 7;
  s = s * z + 1.0L / 5;
  s = s * z - 1.0L / 3;
  Pair r = two_sum(a.hi, u.hi);
  r.lo += a.lo + u.lo + u.hi * z * s;
  return fast_two_sum(r.hi, r.lo);
}

constexpr Pair kHalfPi = {kPio2, kPio2Low};
constexpr Pair kPiPair = {2 * kPio2, 2 * kPio2Low};

Pair minus(Pair a, Pair b) {
  return add(a, {-b.hi, -b.lo});
}

// atan t for t >= 0 given as the quotient num / den of positive values, as a pair.
Pair atan_quotient(Pair num, Pair den) {
  if (num.hi > den.hi) return minus(kHalfPi, atan_unit(quotient(den, num)));
  return atan_unit(quotient(num, den));
}

long double signed_like(long double r, long double x) {
  return __builtin_signbitl(x) ? -r : r;
}

long double atan2_of(long double y, long double x) {
  if (x != x || y != y) return x + y;
  long double ay = __builtin_fabsl(y), ax = __builtin_fabsl(x);
  // Zeros and infinities, and quotients past the range of the pair arithmetic, as the
  // x87 fpatan gives them.
  if (ax == 0 || ay == 0 || !is_finite(ax) || !is_finite(ay) || ax > 0x1p16000L ||
      ay > 0x1p16000L || ax < 0x1p-16000L || ay < 0x1p-16000L) {
    return x87_atan2(y, x);
  }
  if (ay < ax * 0x1p-70L && x > 0) return y / x;  // atan t = t within 2^-140
  Pair t = atan_quotient({ay, 0}, {ax, 0});
  if (x < 0) t = minus(kPiPair, t);
  return signed_like(t.hi + t.lo, y);
}

long double atan_of(long double x) {
  if (x != x) return x + x;
  long double a = __builtin_fabsl(x);
  if (a < 0x1p-40L) return x == 0 ? x : x - x * a * a / 3;
  if (!is_finite(a)) return signed_like(kPio2, x);
  Pair t = atan_quotient({a, 0}, {1, 0});
  return signed_like(t.hi + t.lo, x);
}

// sqrt(1 - x^2) as a pair: 1 - x^2 from the exact square, its root corrected once.
Pair cofactor(long double x) {
  Pair sq = two_product(x, x);
  Pair c = two_sum(1, -sq.hi);
  c.lo -= sq.lo;
  long double s = x87_sqrt(c.hi);
  if (s == 0) return {s, 0};
  Pair ss = two_product(s, s);
  return {s, ((c.hi - ss.hi) - ss.lo + c.lo) / (2 * s)};
}

long double asin_of(long double x) {
  if (x != x) return x + x;
  if (x > 1 || x < -1) return (x - x) / (x - x);
  long double a = __builtin_fabsl(x);
  if (a < 0x1p-40L) return x == 0 ? x : x + x * a * a / 6;
  if (a == 1) return signed_like(kPio2, x);
  Pair t = atan_quotient({a, 0}, cofactor(a));
  return signed_like(t.hi + t.lo, x);
}

long double acos_of(long double x) {
  if (x != x) return x + x;
  if (x > 1 || x < -1) return (x - x) / (x - x);
  if (x == 1) return 0;
  if (x == -1) return 2 * kPio2;
  if (x == 0) return kPio2;
  long double a = __builtin_fabsl(x);
  Pair t = atan_quotient(cofactor(a), {a, 0});
  if (x < 0) t = minus(kPiPair, t);
  return t.hi + t.lo;
}

}  // namespace
}  // namespace libm

using namespace libm;

extern "C" double atan2(double y, double x) {
  return static_cast<double>(atan2_of(y, x));
}
extern "C" float atan2f(float y, float x) {
  return static_cast<float>(atan2_of(y, x));
}
extern "C" long double atan2l(long double y, long double x) {
  return atan2_of(y, x);
}
extern "C" double atan(double x) {
  return static_cast<double>(atan_of(x));
}
extern "C" float atanf(float x) {
  return static_cast<float>(atan_of(x));
}
extern "C" long double atanl(long double x) {
  return atan_of(x);
}
extern "C" double asin(double x) {
  return static_cast<double>(asin_of(x));
}
extern "C" float asinf(float x) {
  return static_cast<float>(asin_of(x));
}
extern "C" long double asinl(long double x) {
  return asin_of(x);
}
extern "C" double acos(double x) {
  return static_cast<double>(acos_of(x));
}
extern "C" float acosf(float x) {
  return static_cast<float>(acos_of(x));
}
extern "C" long double acosl(long double x) {
  return acos_of(x);
}
