// asin, acos, atan and atan2 on the x87 fpatan instruction, which returns atan(y/x) in
// the quadrant of (x, y) for all signs, zeros and infinities; asin and acos pass it
// sqrt(1 - x^2) formed as sqrt((1 - x)(1 + x)), which keeps its accuracy near |x| = 1.
#include <math.h>

#include "math_internal.hpp"

namespace libm {
namespace {

long double atan2_of(long double y, long double x) {
  if (x != x || y != y) return x + y;
  return x87_atan2(y, x);
}

long double atan_of(long double x) {
  if (x != x) return x + x;
  return x87_atan2(x, 1);
}

long double cofactor(long double x) {
  return x87_sqrt((1 - x) * (1 + x));
}

long double asin_of(long double x) {
  if (x != x) return x + x;
  if (x > 1 || x < -1) return (x - x) / (x - x);
  return x87_atan2(x, cofactor(x));
}

long double acos_of(long double x) {
  if (x != x) return x + x;
  if (x > 1 || x < -1) return (x - x) / (x - x);
  return x87_atan2(cofactor(x), x);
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
