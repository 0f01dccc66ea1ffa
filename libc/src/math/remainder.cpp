// fmod, remainder and remquo: exact, by long division of the significands. Every float
// and double is a long double exactly, so one implementation on the 64-bit significand
// serves the three formats, and the result, being exact, converts back without rounding.
#include <math.h>

#include "format.hpp"
#include "math_internal.hpp"

namespace libm {
namespace {

struct Operand {
  uint64_t significand;  // leading bit set
  int exponent;          // of the leading bit
};

// A positive finite nonzero x as its normalized significand and exponent.
Operand operand_of(long double x) {
  Extended e = parts_of(x);
  int exponent = (e.sign_exponent & 0x7fff) - 16383;
  uint64_t m = e.significand;
  if ((e.sign_exponent & 0x7fff) == 0) exponent = -16382;
  int shift = __builtin_clzll(m);
  return {m << shift, exponent - shift};
}

// |x| mod |y| for finite x and finite nonzero y, and the low bits of the quotient.
long double fmod_magnitudes(long double x, long double y, uint64_t* quotient) {
  *quotient = 0;
  x = __builtin_fabsl(x);
  y = __builtin_fabsl(y);
  if (x < y) return x;
  Operand a = operand_of(x), b = operand_of(y);
  uint64_t r = a.significand % b.significand;
  uint64_t q = a.significand / b.significand;
  for (int left = a.exponent - b.exponent; left > 0;) {
    int step = left < 63 ? left : 63;
    unsigned __int128 n = static_cast<unsigned __int128>(r) << step;
    q = (q << step) | static_cast<uint64_t>(n / b.significand);
    r = static_cast<uint64_t>(n % b.significand);
    left -= step;
  }
  *quotient = q;
  return x87_scale(static_cast<long double>(r), b.exponent - 63);
}

bool special(long double x, long double y) {
  return x != x || y != y || y == 0 || !is_finite(x);
}

long double fmod_of(long double x, long double y) {
  if (special(x, y)) return (x * y) / (x * y);
  if (!is_finite(y)) return x;
  uint64_t q;
  long double r = fmod_magnitudes(x, y, &q);
  return __builtin_signbitl(x) ? -r : r;
}

// x - n y with n the integer nearest x / y, ties to even; *quotient gets n's sign and low
// bits.
long double remquo_of(long double x, long double y, int* quotient) {
  *quotient = 0;
  if (special(x, y)) return (x * y) / (x * y);
  if (!is_finite(y)) return x;
  uint64_t q;
  long double r = fmod_magnitudes(x, y, &q);
  long double ay = __builtin_fabsl(y);
  long double rest = ay - r;
  if (r > rest || (r == rest && (q & 1) != 0)) {
    r = -rest;
    ++q;
  }
  int n = static_cast<int>(q & 0x7fffffff);
  *quotient = __builtin_signbitl(x) != __builtin_signbitl(y) ? -n : n;
  return __builtin_signbitl(x) ? -r : r;
}

}  // namespace
}  // namespace libm

using libm::fmod_of;
using libm::remquo_of;

extern "C" double fmod(double x, double y) {
  return static_cast<double>(fmod_of(x, y));
}
extern "C" float fmodf(float x, float y) {
  return static_cast<float>(fmod_of(x, y));
}
extern "C" long double fmodl(long double x, long double y) {
  return fmod_of(x, y);
}

extern "C" double remquo(double x, double y, int* q) {
  return static_cast<double>(remquo_of(x, y, q));
}
extern "C" float remquof(float x, float y, int* q) {
  return static_cast<float>(remquo_of(x, y, q));
}
extern "C" long double remquol(long double x, long double y, int* q) {
  return remquo_of(x, y, q);
}
extern "C" double remainder(double x, double y) {
  int q;
  return static_cast<double>(remquo_of(x, y, &q));
}
extern "C" float remainderf(float x, float y) {
  int q;
  return static_cast<float>(remquo_of(x, y, &q));
}
extern "C" long double remainderl(long double x, long double y) {
  int q;
  return remquo_of(x, y, &q);
}
