/* Mathematical functions in float, double and long double (libm.a). Errors are reported
 * through the floating-point exception flags of <fenv.h>, not through errno. */
#ifndef _MATH_H
#define _MATH_H

#include <features.h>

/* Both types are the plain ones because x86-64 evaluates float and double in SSE registers at
   their own precision. */
typedef float float_t;
typedef double double_t;

#if defined(__GNUC__)
#define HUGE_VAL (__builtin_huge_val())
#define HUGE_VALF (__builtin_huge_valf())
#define HUGE_VALL (__builtin_huge_vall())
#define INFINITY (__builtin_inff())
#define NAN (__builtin_nanf(""))
#else
/* Without the built-ins, infinity comes from a constant too large for its type. Even long double
   ends near 1e4932, so 1e5000L overflows as well. */
#define HUGE_VAL (1e5000)
#define HUGE_VALF (1e5000f)
#define HUGE_VALL (1e5000L)
#define INFINITY (1e5000f)
#define NAN (0.0f / 0.0f)
#endif

/* The order matters: the fallback isfinite tests for a class above FP_INFINITE, so NaN and
   infinity must keep the two lowest values. */
#define FP_NAN 0
#define FP_INFINITE 1
#define FP_ZERO 2
#define FP_SUBNORMAL 3
#define FP_NORMAL 4

/* Both macros equal INT_MIN, so the result of ilogb alone cannot tell a zero argument from a NaN. */
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)

#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* Only the exception bit is set, so callers that test `math_errhandling & MATH_ERRNO` get 0 and
   should look at the exception flags instead. */
#define math_errhandling MATH_ERREXCEPT

#define M_E 2.7182818284590452354
#define M_LOG2E 1.4426950408889634074
#define M_LOG10E 0.43429448190325182765
#define M_LN2 0.69314718055994530942
#define M_LN10 2.30258509299404568402
#define M_PI 3.14159265358979323846
#define M_PI_2 1.57079632679489661923
#define M_PI_4 0.78539816339744830962
#define M_1_PI 0.31830988618379067154
#define M_2_PI 0.63661977236758134308
#define M_2_SQRTPI 1.12837916709551257390
#define M_SQRT2 1.41421356237309504880
#define M_SQRT1_2 0.70710678118654752440

__BEGIN_DECLS

int __fpclassifyf(float x);
/* The fallback macros paste f, l or nothing onto this name according to the argument's size, so
   the three variants must keep exactly these suffixes. */
int __fpclassify(double x);
int __fpclassifyl(long double x);
int __signbitf(float x);
int __signbit(double x);
int __signbitl(long double x);

__END_DECLS

#if defined(__GNUC__)
#define fpclassify(x) \
  __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf_sign(x)
#define isfinite(x) __builtin_isfinite(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)
#else
/* Compilers without the generic built-ins pick the function by the argument's size. */
#define __MATH_BY_SIZE(name, x)                 \
  (sizeof(x) == sizeof(float)    ? name##f(x) \
   : sizeof(x) == sizeof(double) ? name(x)    \
                                 : name##l(x))
#define fpclassify(x) __MATH_BY_SIZE(__fpclassify, x)
#define signbit(x) __MATH_BY_SIZE(__signbit, x)
#define isnan(x) (fpclassify(x) == FP_NAN)
#define isinf(x) (fpclassify(x) == FP_INFINITE)
#define isfinite(x) (fpclassify(x) > FP_INFINITE)
#define isnormal(x) (fpclassify(x) == FP_NORMAL)
#define isunordered(x, y) (isnan(x) || isnan(y))
#define isgreater(x, y) (!isunordered(x, y) && (x) > (y))
#define isgreaterequal(x, y) (!isunordered(x, y) && (x) >= (y))
#define isless(x, y) (!isunordered(x, y) && (x) < (y))
#define islessequal(x, y) (!isunordered(x, y) && (x) <= (y))
#define islessgreater(x, y) (!isunordered(x, y) && ((x) < (y) || (x) > (y)))
#endif

__BEGIN_DECLS

/* Declares NAME, NAMEf and NAMEl with one, two or three arguments of the type. */
#define __MATH_DECL1(name)  \
  double name(double x);    \
  float name##f(float x);   \
  long double name##l(long double x)
#define __MATH_DECL2(name)           \
  double name(double x, double y);   \
  float name##f(float x, float y);   \
  long double name##l(long double x, long double y)

__MATH_DECL1(acos);
/* Each such line expands to three prototypes, here asin, asinf and asinl. The macro omits the last
   semicolon, which the line itself supplies. */
__MATH_DECL1(asin);
__MATH_DECL1(atan);
__MATH_DECL2(atan2);
__MATH_DECL1(cos);
__MATH_DECL1(sin);
__MATH_DECL1(tan);
__MATH_DECL1(acosh);
__MATH_DECL1(asinh);
__MATH_DECL1(atanh);
__MATH_DECL1(cosh);
__MATH_DECL1(sinh);
__MATH_DECL1(tanh);
__MATH_DECL1(exp);
__MATH_DECL1(exp2);
__MATH_DECL1(exp10);
__MATH_DECL1(expm1);
__MATH_DECL1(log);
__MATH_DECL1(log10);
__MATH_DECL1(log1p);
__MATH_DECL1(log2);
__MATH_DECL1(logb);
__MATH_DECL1(cbrt);
__MATH_DECL1(fabs);
__MATH_DECL2(hypot);
__MATH_DECL2(pow);
__MATH_DECL1(sqrt);
__MATH_DECL1(erf);
__MATH_DECL1(erfc);
__MATH_DECL1(lgamma);
__MATH_DECL1(tgamma);

/* The sign of Gamma at the last lgamma argument, and lgamma with its own. */
extern int signgam;
/* Stores the sign through the pointer instead of in signgam, a single global that concurrent
   lgamma calls would overwrite. */
double lgamma_r(double x, int* sign);
float lgammaf_r(float x, int* sign);
long double lgammal_r(long double x, int* sign);
__MATH_DECL1(ceil);
__MATH_DECL1(floor);
__MATH_DECL1(nearbyint);
/* Follows the current rounding direction, unlike round, which sends halves away from zero: under
   the default direction rint(2.5) is 2 and round(2.5) is 3. */
__MATH_DECL1(rint);
__MATH_DECL1(round);
__MATH_DECL1(trunc);
__MATH_DECL2(fmod);
/* Differs from fmod in how the quotient is rounded: fmod truncates it and remainder takes the
   nearest integer. For 5 and 3, fmod gives 2 and remainder gives -1. */
__MATH_DECL2(remainder);
__MATH_DECL2(copysign);
__MATH_DECL2(nextafter);
__MATH_DECL2(fdim);
__MATH_DECL2(fmax);
__MATH_DECL2(fmin);

/* Splits x into a fraction in [0.5, 1) by magnitude and a power of two: 8.0 gives 0.5 with
   exponent 4. ldexp reverses it. */
double frexp(double x, int* exponent);
float frexpf(float x, int* exponent);
long double frexpl(long double x, int* exponent);
int ilogb(double x);
int ilogbf(float x);
int ilogbl(long double x);
double ldexp(double x, int exponent);
float ldexpf(float x, int exponent);
long double ldexpl(long double x, int exponent);
double modf(double x, double* integral);
float modff(float x, float* integral);
long double modfl(long double x, long double* integral);
double scalbn(double x, int n);
float scalbnf(float x, int n);
long double scalbnl(long double x, int n);
double scalbln(double x, long n);
float scalblnf(float x, long n);
long double scalblnl(long double x, long n);
long lrint(double x);
long lrintf(float x);
long lrintl(long double x);
long long llrint(double x);
long long llrintf(float x);
long long llrintl(long double x);
/* Rounds halves away from zero whatever the rounding direction, while lrint obeys that direction. */
long lround(double x);
long lroundf(float x);
long lroundl(long double x);
long long llround(double x);
long long llroundf(float x);
long long llroundl(long double x);
/* Returns the same value as remainder and also stores the sign and at least the low three bits of
   the quotient, not necessarily all of it. */
double remquo(double x, double y, int* quotient);
float remquof(float x, float y, int* quotient);
long double remquol(long double x, long double y, int* quotient);
double nan(const char* tag);
float nanf(const char* tag);
long double nanl(const char* tag);
/* The target is long double in all three variants, so a float or double can be stepped towards a
   value its own type cannot hold. */
double nexttoward(double x, long double y);
float nexttowardf(float x, long double y);
long double nexttowardl(long double x, long double y);
/* Computes x * y + z with one rounding at the end, so the result can differ from the separate
   operations. */
double fma(double x, double y, double z);
float fmaf(float x, float y, float z);
long double fmal(long double x, long double y, long double z);
void sincos(double x, double* s, double* c);
void sincosf(float x, float* s, float* c);
void sincosl(long double x, long double* s, long double* c);

#undef __MATH_DECL1
#undef __MATH_DECL2

__END_DECLS

#endif
