/* The classification macros and the functions behind them for compilers without the
 * generic built-ins, over a table of values of each format; the quiet comparisons raise
 * nothing for a NaN. */
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stddef.h>

#include "ctest.h"

/* Each table row is narrowed to all three formats at run time, and the class each format must
   report is kept separately, since narrowing can change it: 2^-140 is subnormal as a float but
   normal as a double. The macro and the function behind it are checked against the same
   expectation, so neither serves as the other's reference. A second group of checks covers the
   constants and the comparisons that must stay quiet for a NaN. */
typedef struct {
  const char* name;
  long double value; /* converted to each format that holds it */
  int float_class, double_class, long_double_class;
} ClassCase;

static const ClassCase kCases[] = {
    {"zero", 0.0L, FP_ZERO, FP_ZERO, FP_ZERO},
    {"minus zero", -0.0L, FP_ZERO, FP_ZERO, FP_ZERO},
    {"one", 1.0L, FP_NORMAL, FP_NORMAL, FP_NORMAL},
    {"float subnormal", 0x1p-140L, FP_SUBNORMAL, FP_NORMAL, FP_NORMAL},
    {"double subnormal", -0x1p-1060L, FP_ZERO, FP_SUBNORMAL, FP_NORMAL},
    {"long double subnormal", 0x1p-16400L, FP_ZERO, FP_ZERO, FP_SUBNORMAL},
    {"largest double", DBL_MAX, FP_INFINITE, FP_NORMAL, FP_NORMAL},
    {"infinity", -HUGE_VALL, FP_INFINITE, FP_INFINITE, FP_INFINITE},
    {"nan", NAN, FP_NAN, FP_NAN, FP_NAN},
};

static void check_class(int got_macro, int got_function, int want, int is_negative,
                        int sign_macro, int sign_function) {
  CHECK_INT(got_macro, want);
  CHECK_INT(got_function, want);
  /* Any nonzero value means negative, so both results are reduced to 0 or 1 before they are
     compared. */
  CHECK_INT(sign_macro != 0, is_negative);
  CHECK_INT(sign_function != 0, is_negative);
}

static void check_classification(void) {
  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    const ClassCase* c = &kCases[i];
    ctest_case(c->name);
    /* volatile makes the narrowed value a real stored object, so the classification works on it at
       run time instead of being folded. */
    volatile float f = (float)c->value;
    volatile double d = (double)c->value;
    volatile long double l = c->value;
    /* The sign is found without signbit, which is under test. Minus zero is not below 0, but 1 /
       -0.0 is minus infinity, which is. A NaN fails both comparisons and counts as not negative.
       Narrowing keeps the sign, so one answer serves all three formats: -2^-1060 becomes -0 as a
       float. */
    int negative = c->value < 0 || (c->value == 0 && 1 / c->value < 0);
    check_class(fpclassify(f), __fpclassifyf(f), c->float_class, negative, signbit(f),
                __signbitf(f));
    check_class(fpclassify(d), __fpclassify(d), c->double_class, negative, signbit(d),
                __signbit(d));
    check_class(fpclassify(l), __fpclassifyl(l), c->long_double_class, negative, signbit(l),
                __signbitl(l));
    CHECK_INT(isnan(d) != 0, c->double_class == FP_NAN);
    CHECK_INT(isinf(d) != 0, c->double_class == FP_INFINITE);
    /* This needs FP_NAN and FP_INFINITE to be numbered below the three finite classes. */
    CHECK_INT(isfinite(d) != 0, c->double_class > FP_INFINITE);
    CHECK_INT(isnormal(l) != 0, c->long_double_class == FP_NORMAL);
    CHECK_INT(isinf(f) != 0, c->float_class == FP_INFINITE);
  }
  ctest_case(NULL);
}

static void check_constants_and_comparisons(void) {
  volatile double quiet = NAN, one = 1;
  CHECK(HUGE_VAL == INFINITY);
  CHECK(HUGE_VALF == INFINITY);
  CHECK(HUGE_VALL == INFINITY);
  CHECK(isinf(INFINITY) && INFINITY > 0);
  CHECK(quiet != quiet);
  CHECK(isnan(nanf("")) && isnan(nan("")) && isnan(nanl("")));
  /* The flags are sticky, so they are cleared here for the final FE_INVALID check to cover just
     the comparisons in between. A plain < with a NaN operand would raise it. */
  feclearexcept(FE_ALL_EXCEPT);
  CHECK(!isgreater(quiet, one) && !isless(quiet, one) && !islessgreater(quiet, one));
  CHECK(!isgreaterequal(one, quiet) && !islessequal(one, quiet));
  CHECK(isunordered(quiet, one) && !isunordered(one, one));
  CHECK(isless(one, 2.0) && islessgreater(one, 2.0) && isgreaterequal(one, one));
  CHECK_INT(fetestexcept(FE_INVALID), 0);
}

int main(void) {
  check_classification();
  check_constants_and_comparisons();
  return ctest_finish();
}
