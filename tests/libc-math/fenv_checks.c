/* The floating-point environment and the functions that depend on it: rounding modes
 * reach SSE and x87 arithmetic alike, the mode-dependent functions follow them, and the
 * exception flags are raised by what raises them and kept across environments. */
#include <fenv.h>
#include <math.h>
#include <stddef.h>

#include "ctest.h"

/* Operands the compiler cannot fold into constants. */
static volatile double one = 1, three = 3, zero = 0, big = 1e300, tiny = 1e-300;
static volatile long double one_l = 1, three_l = 3;

typedef struct {
  int mode;
  const char* name;
  double rint_2_5, rint_minus_2_5, rint_0_5;
  long lrint_minus_1_5;
} ModeCase;

/* The values follow from C's definitions of the four modes. */
static const ModeCase kModes[] = {
    {FE_TONEAREST, "nearest", 2, -2, 0, -2},
    {FE_UPWARD, "upward", 3, -2, 1, -1},
    {FE_DOWNWARD, "downward", 2, -3, 0, -2},
    {FE_TOWARDZERO, "toward zero", 2, -2, 0, -1},
};

static void check_rounding_modes(void) {
  double third_up = 0, third_down = 0;
  long double third_up_l = 0, third_down_l = 0;
  for (unsigned i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
    const ModeCase* m = &kModes[i];
    ctest_case(m->name);
    CHECK_INT(fesetround(m->mode), 0);
    CHECK_INT(fegetround(), m->mode);
    CHECK(rint(2.5) == m->rint_2_5);
    CHECK(rint(-2.5) == m->rint_minus_2_5);
    CHECK(rintf(0.5f) == (float)m->rint_0_5);
    CHECK(rintl(0.5L) == m->rint_0_5);
    CHECK(nearbyint(-2.5) == m->rint_minus_2_5);
    CHECK_INT(lrint(-1.5), m->lrint_minus_1_5);
    CHECK_INT(llrintl(-1.5L), m->lrint_minus_1_5);
    /* Directed modes bracket the exact result of one rounding. */
    double third = one / three;
    long double third_l = one_l / three_l;
    if (m->mode == FE_UPWARD) {
      third_up = third;
      third_up_l = third_l;
    }
    if (m->mode == FE_DOWNWARD) {
      third_down = third;
      third_down_l = third_l;
    }
    /* fma rounds the exact 1 + 2^-60 once, in the current mode. */
    double up = m->mode == FE_UPWARD ? nextafter(1.0, 2.0) : 1.0;
    CHECK(fma(one, one, 0x1p-60) == up);
    CHECK(fmaf((float)one, (float)one, 0x1p-60f) == (float)up);
    CHECK(fmal(one_l, one_l, 0x1p-80L) == (m->mode == FE_UPWARD ? 1 + 0x1p-63L : 1.0L));
    /* An exact cancellation gives -0 only when rounding downward. */
    CHECK_INT(signbit(fma(one, one, -1.0)) != 0, m->mode == FE_DOWNWARD);
  }
  ctest_case(NULL);
  CHECK(third_up > third_down);
  CHECK(nextafter(third_down, 1) == third_up);
  CHECK(third_up_l > third_down_l);
  CHECK_INT(fesetround(FE_TONEAREST), 0);
  CHECK(fesetround(0x123) != 0);
  CHECK_INT(fegetround(), FE_TONEAREST);
}

static void check_flags(void) {
  volatile double r;
  volatile long double rl;
  CHECK_INT(feclearexcept(FE_ALL_EXCEPT), 0);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), 0);

  r = one / three;
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  feclearexcept(FE_ALL_EXCEPT);
  rl = one_l / three_l;
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  feclearexcept(FE_INEXACT);

  r = rint(2.5);
  CHECK_INT(fetestexcept(FE_INEXACT), FE_INEXACT);
  feclearexcept(FE_ALL_EXCEPT);
  r = nearbyint(2.5);
  rl = nearbyintl(2.5L);
  CHECK_INT(fetestexcept(FE_INEXACT), 0);
  /* nearbyint keeps a flag that was already raised. */
  feraiseexcept(FE_INEXACT);
  r = nearbyint(2.5);
  rl = nearbyintl(3.5L);
  CHECK_INT(fetestexcept(FE_INEXACT), FE_INEXACT);
  CHECK(rl == 4);

  feclearexcept(FE_ALL_EXCEPT);
  r = log(zero);
  CHECK_INT(fetestexcept(FE_DIVBYZERO), FE_DIVBYZERO);
  CHECK(isinf(r) && r < 0);
  feclearexcept(FE_ALL_EXCEPT);
  r = sqrt(-one);
  CHECK_INT(fetestexcept(FE_INVALID), FE_INVALID);
  CHECK(isnan(r));
  feclearexcept(FE_ALL_EXCEPT);
  r = exp(big);
  CHECK_INT(fetestexcept(FE_OVERFLOW), FE_OVERFLOW);
  feclearexcept(FE_ALL_EXCEPT);
  r = exp(-big);
  CHECK_INT(fetestexcept(FE_UNDERFLOW), FE_UNDERFLOW);
  feclearexcept(FE_ALL_EXCEPT);
  r = pow(zero, -three);
  CHECK_INT(fetestexcept(FE_DIVBYZERO), FE_DIVBYZERO);
  feclearexcept(FE_ALL_EXCEPT);
  r = acos(three);
  CHECK_INT(fetestexcept(FE_INVALID), FE_INVALID);
  feclearexcept(FE_ALL_EXCEPT);
  r = tiny * tiny;
  CHECK_INT(fetestexcept(FE_UNDERFLOW | FE_INEXACT), FE_UNDERFLOW | FE_INEXACT);

  /* Raising and the saved flag states. */
  feclearexcept(FE_ALL_EXCEPT);
  CHECK_INT(feraiseexcept(FE_OVERFLOW | FE_INVALID), 0);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW | FE_INVALID);
  fexcept_t saved;
  CHECK_INT(fegetexceptflag(&saved, FE_ALL_EXCEPT), 0);
  feclearexcept(FE_ALL_EXCEPT);
  r = one / three;
  CHECK_INT(fesetexceptflag(&saved, FE_OVERFLOW | FE_INEXACT), 0);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW);
  feclearexcept(FE_OVERFLOW);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), 0);
  (void)r;
  (void)rl;
}

static void check_environments(void) {
  fenv_t env;
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(FE_UPWARD);
  feraiseexcept(FE_DIVBYZERO);
  CHECK_INT(fegetenv(&env), 0);
  CHECK_INT(fesetenv(FE_DFL_ENV), 0);
  CHECK_INT(fegetround(), FE_TONEAREST);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), 0);
  CHECK(rint(2.5) == 2);
  CHECK(rintl(2.5L) == 2);
  CHECK_INT(fesetenv(&env), 0);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), FE_DIVBYZERO);
  CHECK_INT(fegetround(), FE_UPWARD);
  CHECK(rint(2.5) == 3);
  CHECK(rintl(2.5L) == 3);

  /* feholdexcept clears the flags; feupdateenv restores the saved environment and
   * raises what happened meanwhile on top of it. */
  fenv_t held;
  CHECK_INT(feholdexcept(&held), 0);
  CHECK_INT(fetestexcept(FE_ALL_EXCEPT), 0);
  volatile double r = big * big;
  (void)r;
  CHECK_INT(fetestexcept(FE_OVERFLOW), FE_OVERFLOW);
  CHECK_INT(feupdateenv(&held), 0);
  CHECK_INT(fetestexcept(FE_OVERFLOW | FE_DIVBYZERO), FE_OVERFLOW | FE_DIVBYZERO);
  CHECK_INT(fegetround(), FE_UPWARD);
  fesetenv(FE_DFL_ENV);
}

/* Exact results at infinities and NaNs: C's floating-point annex gives each of these
 * without an exception (a NaN argument raises none), so neither FE_INVALID nor
 * FE_OVERFLOW may be raised. The expected value is the annex's; a NaN expectation matches
 * any NaN. */
typedef struct {
  const char* name;
  double (*unary)(double);
  double (*binary)(double, double);
  double x, y, want;
} QuietCase;

#define INF HUGE_VAL
static const QuietCase kQuiet[] = {
    {"exp(inf)", exp, NULL, INF, 0, INF},
    {"exp(-inf)", exp, NULL, -INF, 0, 0},
    {"exp2(inf)", exp2, NULL, INF, 0, INF},
    {"exp2(-inf)", exp2, NULL, -INF, 0, 0},
    {"exp(nan)", exp, NULL, NAN, 0, NAN},
    {"log(nan)", log, NULL, NAN, 0, NAN},
    {"sinh(nan)", sinh, NULL, NAN, 0, NAN},
    {"asinh(nan)", asinh, NULL, NAN, 0, NAN},
    {"erfc(nan)", erfc, NULL, NAN, 0, NAN},
    {"expm1(-inf)", expm1, NULL, -INF, 0, -1},
    {"log(inf)", log, NULL, INF, 0, INF},
    {"log1p(inf)", log1p, NULL, INF, 0, INF},
    {"atan(inf)", atan, NULL, INF, 0, M_PI / 2},
    {"tanh(-inf)", tanh, NULL, -INF, 0, -1},
    {"asinh(inf)", asinh, NULL, INF, 0, INF},
    {"cosh(-inf)", cosh, NULL, -INF, 0, INF},
    {"cbrt(-inf)", cbrt, NULL, -INF, 0, -INF},
    {"erf(inf)", erf, NULL, INF, 0, 1},
    {"erfc(inf)", erfc, NULL, INF, 0, 0},
    {"lgamma(inf)", lgamma, NULL, INF, 0, INF},
    {"tgamma(inf)", tgamma, NULL, INF, 0, INF},
    {"round(inf)", round, NULL, INF, 0, INF},
    {"floor(nan)", floor, NULL, NAN, 0, NAN},
    {"ceil(nan)", ceil, NULL, NAN, 0, NAN},
    {"fabs(nan)", fabs, NULL, NAN, 0, NAN},
    {"sin(nan)", sin, NULL, NAN, 0, NAN},
    {"cos(nan)", cos, NULL, NAN, 0, NAN},
    {"hypot(1, inf)", NULL, hypot, 1, INF, INF},
    {"hypot(-inf, nan)", NULL, hypot, -INF, NAN, INF},
    {"fmod(2, inf)", NULL, fmod, 2, INF, 2},
    {"remainder(-2, -inf)", NULL, remainder, -2, -INF, -2},
    {"atan2(1, inf)", NULL, atan2, 1, INF, 0},
    {"atan2(inf, -inf)", NULL, atan2, INF, -INF, 3 * M_PI / 4},
    {"pow(0.5, inf)", NULL, pow, 0.5, INF, 0},
    {"pow(-1, -inf)", NULL, pow, -1, -INF, 1},
    {"pow(inf, -2)", NULL, pow, INF, -2, 0},
    {"pow(-inf, 3)", NULL, pow, -INF, 3, -INF},
};

static void check_quiet_special_values(void) {
  for (size_t i = 0; i < sizeof kQuiet / sizeof kQuiet[0]; ++i) {
    const QuietCase* c = &kQuiet[i];
    ctest_case(c->name);
    feclearexcept(FE_ALL_EXCEPT);
    double r = c->unary ? c->unary(c->x) : c->binary(c->x, c->y);
    CHECK_INT(fetestexcept(FE_INVALID | FE_OVERFLOW), 0);
    if (isnan(c->want)) {
      CHECK(isnan(r));
    } else {
      CHECK(r == c->want);
    }
  }
  ctest_case(NULL);
  /* fabs clears the sign bit, of a NaN too. */
  volatile double minus_nan = -NAN;
  volatile float minus_nan_f = -NAN;
  volatile long double minus_nan_l = -NAN;
  CHECK(signbit(minus_nan) && !signbit(fabs(minus_nan)));
  CHECK(!signbit(fabsf(minus_nan_f)));
  CHECK(!signbit(fabsl(minus_nan_l)));
  feclearexcept(FE_ALL_EXCEPT);
  CHECK(isinf(hypotf(INFINITY, NAN)) && isinf(hypotl(NAN, -INFINITY)));
  CHECK(expl(-INFINITY) == 0 && floorf(NAN) != floorf(NAN) && roundl(-INFINITY) < 0);
  CHECK_INT(fetestexcept(FE_INVALID), 0);
}

int main(void) {
  check_rounding_modes();
  check_flags();
  check_environments();
  check_quiet_special_values();
  return ctest_finish();
}
