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

int main(void) {
  check_rounding_modes();
  check_flags();
  check_environments();
  return ctest_finish();
}
