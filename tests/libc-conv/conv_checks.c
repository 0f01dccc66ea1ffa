/* The conversions and utilities of the C library, case by case: integer and floating
 * conversions with their end pointers and range errors, sscanf, sorting and searching,
 * the random generator, integer helpers, temporary files and path functions. Run as
 * user 0 in a fresh root. */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <libgen.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctest.h"

/* ---- integers */

typedef struct {
  const char* text;
  int base;
  long long value;
  /* Counted from the start of the text, so skipped white space, the sign and the prefix all count:
     "  -0x1A" gives 7. It is 0 when nothing converts, even after white space, as in "  +". */
  long consumed;
  /* The errno left behind when it was 0 before the call, so a 0 here demands that the call does
     not touch errno. */
  int error;
} SignedCase;

/* A prefix without a digit after it falls back to its leading zero: "0xg" converts "0" and stops
   at the x, 1 character in. Out-of-range text gives the nearest limit and still consumes all its
   digits. The same rows serve strtoll, strtol and strtoimax, so long has to be 64 bits wide here. */
static const SignedCase signed_cases[] = {
    {"  -0x1A", 0, -26, 7, 0},
    {"0x", 16, 0, 1, 0},
    {"0xg", 0, 0, 1, 0},
    {"0x1g", 0, 1, 3, 0},
    {"0X7f", 16, 127, 4, 0},
    {"z", 36, 35, 1, 0},
    {"Zz", 36, 35 * 36 + 35, 2, 0},
    {"", 10, 0, 0, 0},
    {"  +", 10, 0, 0, 0},
    {"-", 10, 0, 0, 0},
    {"012", 0, 10, 3, 0},
    {"08", 0, 0, 1, 0},
    {"19", 8, 1, 1, 0},
    {"\t\n 42abc", 10, 42, 5, 0},
    {"101", 2, 5, 3, 0},
    {"9223372036854775807", 10, INT64_MAX, 19, 0},
    {"9223372036854775808", 10, INT64_MAX, 19, ERANGE},
    {"-9223372036854775808", 10, INT64_MIN, 20, 0},
    {"-9223372036854775809", 10, INT64_MIN, 20, ERANGE},
    {"18446744073709551616", 10, INT64_MAX, 20, ERANGE},
    {"-18446744073709551615", 10, INT64_MIN, 21, ERANGE},
    {"0x8000000000000000", 0, INT64_MAX, 18, ERANGE},
    /* Bases outside 0 and 2 to 36 convert nothing. */
    {"12", 100, 0, 0, EINVAL},
    {"z!", 37, 0, 0, EINVAL},
    {"0001", 1, 0, 0, EINVAL},
    {"5", -5, 0, 0, EINVAL},
    {" 7", -16, 0, 0, EINVAL},
};

typedef struct {
  const char* text;
  int base;
  unsigned long long value;
  long consumed;
  int error;
} UnsignedCase;

/* A minus sign negates modulo 2^64 and is no range error in itself: "-0x10" gives 2^64 - 16 with
   errno untouched. Once the digits alone exceed 2^64 - 1, the result is UINT64_MAX with ERANGE
   whatever the sign, and the end pointer still passes the last digit: 21 characters for
   "-18446744073709551616". */
static const UnsignedCase unsigned_cases[] = {
    {"-1", 10, UINT64_MAX, 2, 0},
    {"18446744073709551615", 10, UINT64_MAX, 20, 0},
    {"18446744073709551616", 10, UINT64_MAX, 20, ERANGE},
    {"-18446744073709551616", 10, UINT64_MAX, 21, ERANGE},
    {"99999999999999999999999", 10, UINT64_MAX, 23, ERANGE},
    {"0x1A", 16, 26, 4, 0},
    {"-0x10", 16, 0 - 16ULL, 5, 0},
    {"0xffffffffffffffff", 0, UINT64_MAX, 18, 0},
    {"777", 0, 777, 3, 0},
    {"0777", 0, 511, 4, 0},
    {"x", 10, 0, 0, 0},
    {"12", 37, 0, 0, EINVAL},
    {"-1", 1, 0, 0, EINVAL},
    {"zz", 36, 35 * 36 + 35, 2, 0},
};

static void check_integers(void) {
  for (size_t i = 0; i < sizeof signed_cases / sizeof signed_cases[0]; ++i) {
    const SignedCase* c = &signed_cases[i];
    ctest_case(c->text);
    char* end;
    /* A successful conversion does not clear errno, so without this an ERANGE from one row would
       fail the next. */
    errno = 0;
    CHECK_INT(strtoll(c->text, &end, c->base), c->value);
    CHECK_INT(end - c->text, c->consumed);
    CHECK_INT(errno, c->error);
    errno = 0;
    CHECK_INT(strtol(c->text, &end, c->base), c->value);
    CHECK_INT(errno, c->error);
    /* The null end pointer must be accepted for every row, also for those that fail; only the
       value is compared. */
    CHECK_INT(strtoimax(c->text, 0, c->base), c->value);
  }
  for (size_t i = 0; i < sizeof unsigned_cases / sizeof unsigned_cases[0]; ++i) {
    const UnsignedCase* c = &unsigned_cases[i];
    ctest_case(c->text);
    char* end;
    errno = 0;
    CHECK_HEX(strtoull(c->text, &end, c->base), c->value);
    CHECK_INT(end - c->text, c->consumed);
    CHECK_INT(errno, c->error);
    errno = 0;
    CHECK_HEX(strtoul(c->text, &end, c->base), c->value);
    CHECK_INT(errno, c->error);
    CHECK_HEX(strtoumax(c->text, 0, c->base), c->value);
  }

  ctest_case("ato");
  /* 2^32 + 1 fits the 64-bit conversion and is then narrowed to int, which leaves the low half, 1. */
  CHECK_INT(atoi("4294967297"), 1);
  CHECK_INT(atoi("  -12x"), -12);
  /* The base is fixed at 10, so the x ends the number after "0". */
  CHECK_INT(atoi("0x10"), 0);
  errno = 0;
  CHECK_INT(atoi("99999999999999999999"), -1); /* the low half of INT64_MAX */
  CHECK_INT(errno, ERANGE);
  CHECK_INT(atol("-9223372036854775808"), INT64_MIN);
  CHECK_INT(atoll("123456789012"), 123456789012LL);
  /* No end pointer to store into. */
  CHECK_INT(strtol("17", 0, 10), 17);
}

/* ---- floating point */

static uint64_t double_bits(double v) {
  uint64_t b;
  /* Comparing bits instead of values tells -0 from 0 and lets a NaN match its expected pattern,
     neither of which == can do. */
  memcpy(&b, &v, sizeof b);
  return b;
}

/* The parameter is a float, so the bits seen are those of strtof's own result, with no widening to
   double on the way. */
static uint32_t float_bits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

typedef struct {
  const char* text;
  /* The IEEE encoding of the result; rows for float use only the low 32 bits. */
  uint64_t bits;
  long consumed;
  int error;
} FloatCase;

/* The first 308 of the 309 digits of 2^1024 - 2^970, the point halfway between the largest double
   and 2^1024. A final "2" completes that tie, which goes to the even side and so to infinity; a
   final "1" is one less and stays at the largest double. */
#define MAX_BELOW_THRESHOLD                                                                \
  "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664" \
  "90179775872070963302864166928879109465555478519404026306574886715058206819089020007083" \
  "83676273854845817711531764475730270069855571366959622842914819860834936475292719074168" \
  "44436551070434271155969950809304288017790417449779"

/* Characters that do not complete a longer form are handed back: "infinit" consumes 3, "1e+"
   consumes 1 and "-nan(" consumes 4. For the ties, 9007199254740993 is 2^53 + 1, halfway between
   2^53 and 2^53 + 2; the even significand belongs to 2^53, hence 0x4340000000000000. */
static const FloatCase double_cases[] = {
    {"1e400", 0x7ff0000000000000, 5, ERANGE},
    {"-1e400", 0xfff0000000000000, 6, ERANGE},
    {"1e309", 0x7ff0000000000000, 5, ERANGE},
    /* Beyond the long double range the value is infinite before any rounding. */
    {"1e5000", 0x7ff0000000000000, 6, ERANGE}, /* finite text beyond every format */
    {"0x1p20000", 0x7ff0000000000000, 9, ERANGE},
    {"infinity", 0x7ff0000000000000, 8, 0},
    {"infinit", 0x7ff0000000000000, 3, 0},
    {"-INF", 0xfff0000000000000, 4, 0},
    {"nan(abc)x", 0x7ff8000000000000, 8, 0},
    {"nan(a b)", 0x7ff8000000000000, 8, 0},
    {"-nan(", 0xfff8000000000000, 4, 0},
    {"NaN", 0x7ff8000000000000, 3, 0},
    {"1e", 0x3ff0000000000000, 1, 0},
    {"1e+", 0x3ff0000000000000, 1, 0},
    {"1E-2x", 0x3f847ae147ae147b, 4, 0},
    {"0.015", 0x3f8eb851eb851eb8, 5, 0},
    {"0x1p-2", 0x3fd0000000000000, 6, 0},
    {"0x", 0, 1, 0},
    {"0x.8", 0x3fe0000000000000, 4, 0},
    {"0x.p1", 0, 1, 0},
    {"", 0, 0, 0},
    {"-", 0, 0, 0},
    {".", 0, 0, 0},
    {"-.e1", 0, 0, 0},
    {"  .5", 0x3fe0000000000000, 4, 0},
    {"5.", 0x4014000000000000, 2, 0},
    {"-0", 0x8000000000000000, 2, 0},
    /* Underflow is no range error, to a subnormal number or to zero. */
    {"1e-400", 0, 6, 0},
    {"-1e-400", 0x8000000000000000, 7, 0},
    {"0x1p-1080", 0, 9, 0},
    {"4.9406564584124654e-324", 1, 23, 0},
    {"2.4703282292062327e-324", 0, 23, 0},
    {"2.4703282292062328e-324", 1, 23, 0},
    {"2.2250738585072011e-308", 0x000fffffffffffff, 23, 0},
    {"2.2250738585072012e-308", 0x0010000000000000, 23, 0},
    /* Ties go to the even neighbour; anything beyond the tie decides. */
    {"1e23", 0x44b52d02c7e14af6, 4, 0},
    {"9007199254740993", 0x4340000000000000, 16, 0},
    {"9007199254740993.0000000000000000000000000001", 0x4340000000000001, 45, 0},
    {"9007199254740995", 0x4340000000000002, 16, 0},
    {"1.7976931348623157e308", 0x7fefffffffffffff, 22, 0},
    {"1.7976931348623158e308", 0x7fefffffffffffff, 22, 0},
    {MAX_BELOW_THRESHOLD "1", 0x7fefffffffffffff, 309, 0},
    {MAX_BELOW_THRESHOLD "2", 0x7ff0000000000000, 309, ERANGE},
    {"0x1.fffffffffffff8p1023", 0x7ff0000000000000, 23, ERANGE},
    {"0x1.0000000000000800000000001p0", 0x3ff0000000000001, 31, 0},
    {"0x1.00000000000008p0", 0x3ff0000000000000, 20, 0},
    {"0x1.00000000000018p0", 0x3ff0000000000002, 20, 0},
    {"0x1p-1074", 1, 9, 0},
    {"0x1p-1075", 0, 9, 0},
    {"0x3p-1076", 1, 9, 0},
    {"0x0.0000000000001p-1022", 1, 23, 0},
};

/* Half the smallest subnormal float, 2^-150, is about 7.006e-46, so 7e-46 falls to zero and
   7.1e-46 rises to 1. The long decimal near 1 is 1 + 2^-24 plus a trace; reading it as a double
   first would lose the trace, and the tie would then go down to 0x3f800000. */
static const FloatCase float_cases[] = {
    {"3.4028235e38", 0x7f7fffff, 12, 0},
    {"3.4028235677973366e38", 0x7f7fffff, 21, 0},
    {"3.40282357e38", 0x7f800000, 13, ERANGE},
    {"1e39", 0x7f800000, 4, ERANGE},
    {"-1e39", 0xff800000, 5, ERANGE},
    {"1e5000", 0x7f800000, 6, ERANGE},
    {"1.4e-45", 1, 7, 0},
    {"7e-46", 0, 5, 0},
    {"7.1e-46", 1, 7, 0},
    {"1.17549435e-38", 0x00800000, 14, 0},
    {"0.1", 0x3dcccccd, 3, 0},
    /* Just above a float tie whose nearest double is the tie itself: one rounding only. */
    {"1.000000059604644775390625000000000000001", 0x3f800001, 41, 0},
    {"1.000000059604644775390625", 0x3f800000, 26, 0},
    {"0x1.000001p0", 0x3f800000, 12, 0},
    {"0x1.0000010000001p0", 0x3f800001, 19, 0},
    {"0x1.000003p0", 0x3f800002, 12, 0},
    {"nan", 0x7fc00000, 3, 0},
    {"-inf", 0xff800000, 4, 0},
    {"-0x1p-2", 0xbe800000, 7, 0},
};

/* strtold: the x87 bits (sign and biased exponent, significand with its integer bit). */
typedef struct {
  const char* text;
  /* The exponent bias is 16383: 2^-2 has 16381, which is 0x3ffd, and -3 has 0x4000 with the sign
     bit 0x8000 on top, 0xc000. */
  uint16_t top;
  /* Bit 63 is the integer bit, stored rather than implied: set for normal numbers, infinity and
     NaN, clear for zero and subnormal numbers. 1.5 is therefore 0xc000000000000000. */
  uint64_t significand;
  long consumed;
  int error;
} LongDoubleCase;

/* From 2^64 on, neighbours are 2 apart. 2^64 + 1 thus goes down to significand 0x8000000000000000,
   while 2^64 + 3 goes up to 2^64 + 4, significand 0x8000000000000002, as the one between them is
   odd. */
static const LongDoubleCase long_double_cases[] = {
    {"0x1p-2", 0x3ffd, 0x8000000000000000, 6, 0},
    {"1.5", 0x3fff, 0xc000000000000000, 3, 0},
    {"-3", 0xc000, 0xc000000000000000, 2, 0},
    {"0.1", 0x3ffb, 0xcccccccccccccccd, 3, 0},
    {"12345678901234567890123", 0x4048, 0xa750ad939d9c5091, 23, 0},
    /* 2^64 + 1 and 2^64 + 3 are ties, to the even significand; a little more rounds up. */
    {"18446744073709551617", 0x403f, 0x8000000000000000, 20, 0},
    {"18446744073709551619", 0x403f, 0x8000000000000002, 20, 0},
    {"18446744073709551617.0000000000000000000001", 0x403f, 0x8000000000000001, 43, 0},
    {"0x1.00000000000000018p0", 0x3fff, 0x8000000000000001, 23, 0},
    /* The top of the range: the largest value, the halfway point above it, beyond. */
    {"1e4932", 0x7ffe, 0xd72cb2a95c7ef6cd, 6, 0},
    {"1.18973149535723176502e4932", 0x7ffe, 0xffffffffffffffff, 27, 0},
    {"1.18973149535723176505e4932", 0x7ffe, 0xffffffffffffffff, 27, 0},
    {"1.18973149535723176508e4932", 0x7fff, 0x8000000000000000, 27, ERANGE},
    {"1e5000", 0x7fff, 0x8000000000000000, 6, ERANGE},
    {"-1e5000", 0xffff, 0x8000000000000000, 7, ERANGE},
    /* The bottom: subnormal numbers, the halfway point below the smallest, zero. */
    {"1e-4940", 0x0000, 0x0000000663278e62, 7, 0},
    {"3.64519953188247460253e-4951", 0x0000, 0x0000000000000001, 28, 0},
    {"1.82259976594123730127e-4951", 0x0000, 0x0000000000000001, 28, 0},
    {"1.82259976594123730126e-4951", 0x0000, 0x0000000000000000, 28, 0},
    {"1e-4952", 0x0000, 0x0000000000000000, 7, 0},
    {"0x1p-16446", 0x0000, 0x0000000000000000, 10, 0},
    {"0x3p-16447", 0x0000, 0x0000000000000001, 10, 0},
    {"nan", 0x7fff, 0xc000000000000000, 3, 0},
    {"-inf", 0xffff, 0x8000000000000000, 4, 0},
    {"xyz", 0x0000, 0x0000000000000000, 0, 0},
};

/* The label is separate from the text, so that inputs thousands of digits long can be reported
   under a short name. */
static void check_extended(const char* name, const char* text, uint16_t top, uint64_t significand,
                           long consumed, int error) {
  ctest_case(name);
  char* end;
  errno = 0;
  long double v = strtold(text, &end);
  /* Only the first ten bytes of a long double carry the value; the rest is padding with no defined
     content, so the comparison takes 8 bytes and then 2 and ignores the remainder. */
  unsigned char bytes[sizeof v];
  memcpy(bytes, &v, sizeof v);
  uint16_t got_top;
  uint64_t got_significand;
  memcpy(&got_significand, bytes, 8);
  memcpy(&got_top, bytes + 8, 2);
  CHECK_HEX(got_top, top);
  CHECK_HEX(got_significand, significand);
  CHECK_INT(end - text, consumed);
  CHECK_INT(errno, error);
}

/* digits + zeros + last, in the heap; the tail decides a tie thousands of places out. */
static char* long_text(const char* head, char fill, size_t count, const char* last) {
  size_t h = strlen(head);
  size_t l = strlen(last);
  /* The block passes to the caller, who has to free it. */
  char* s = malloc(h + count + l + 1);
  memcpy(s, head, h);
  memset(s + h, fill, count);
  /* The extra byte copies the terminator, so an empty last part still leaves a proper string. */
  memcpy(s + h + count, last, l + 1);
  return s;
}

/* It is the text that is long, not the type: the conversion under test is strtod. The whole text
   must be consumed; errno is not checked here. */
static void check_long_double(const char* head, char fill, size_t count, const char* last,
                              uint64_t bits) {
  char* s = long_text(head, fill, count, last);
  char* end;
  ctest_case(head);
  CHECK_HEX(double_bits(strtod(s, &end)), bits);
  CHECK_INT(end - s, strlen(s));
  free(s);
}

static void check_floats(void) {
  for (size_t i = 0; i < sizeof double_cases / sizeof double_cases[0]; ++i) {
    const FloatCase* c = &double_cases[i];
    ctest_case(c->text);
    char* end;
    errno = 0;
    CHECK_HEX(double_bits(strtod(c->text, &end)), c->bits);
    CHECK_INT(end - c->text, c->consumed);
    CHECK_INT(errno, c->error);
  }
  for (size_t i = 0; i < sizeof float_cases / sizeof float_cases[0]; ++i) {
    const FloatCase* c = &float_cases[i];
    ctest_case(c->text);
    char* end;
    errno = 0;
    CHECK_HEX(float_bits(strtof(c->text, &end)), c->bits);
    CHECK_INT(end - c->text, c->consumed);
    CHECK_INT(errno, c->error);
  }
  /* The final 1, 3001 places after the point, lifts the value off the tie at 2^53 + 1, so it
     rounds up to 2^53 + 2. */
  check_long_double("9007199254740993.", '0', 3000, "1", 0x4340000000000001);
  /* Without the point the zeros are part of the integer, which grows to more than 3000 digits and
     overflows to infinity. */
  check_long_double("9007199254740993", '0', 3000, "1", 0x7ff0000000000000);
  check_long_double("9007199254740993.", '0', 3000, "", 0x4340000000000000);
  /* 2^53 followed by nines stays below the tie at 2^53 + 1, so it rounds down. */
  check_long_double("9007199254740992.", '9', 3000, "", 0x4340000000000000);
  /* The 1 stands at place 5000 after the point and the exponent brings it back to exactly 1. The
     exponent has to be combined with the digit position before the range is judged, or this would
     become zero or infinity; the next line tests the opposite direction. */
  check_long_double("0.", '0', 4999, "1e5000", 0x3ff0000000000000);
  check_long_double("1", '0', 400, "e-400", 0x3ff0000000000000);
  /* 4000 significant digits, the value 1.0 less a little: rounds to 1. */
  check_long_double("0.", '9', 4000, "", 0x3ff0000000000000);

  ctest_case("atof");
  CHECK_HEX(double_bits(atof(" 2.5e1")), 0x4039000000000000);

  for (size_t i = 0; i < sizeof long_double_cases / sizeof long_double_cases[0]; ++i) {
    const LongDoubleCase* c = &long_double_cases[i];
    check_extended(c->text, c->text, c->top, c->significand, c->consumed, c->error);
  }
  /* Past 11,600 significant digits only "something nonzero follows" counts: 1 + 2^-64
   * exactly is a tie that goes to 1, and a 1 far out tips it up. */
  char* s = long_text("1.0000000000000000000542101086242752217003726400434970855712890625", '0',
                      12000, "1");
  check_extended("tie decided past 12000 digits", s, 0x3fff, 0x8000000000000001, strlen(s), 0);
  /* The head is "1." and 64 decimals, 66 characters, so this cuts off all the filler and the final
     1 and leaves the exact tie. */
  s[66] = '\0';
  check_extended("exact tie", s, 0x3fff, 0x8000000000000000, 66, 0);
  free(s);
  s = long_text("0.", '9', 11000, "");
  /* 1 - 10^-11000 is far nearer to 1 than to the long double just below it, so it rounds up to 1. */
  check_extended("11000 nines", s, 0x3fff, 0x8000000000000000, strlen(s), 0);
  free(s);
}

/* ---- sscanf */

static void check_sscanf_basics(void) {
  int i = -1;
  int j = -1;
  char s[64];
  ctest_case("sscanf");
  CHECK_INT(sscanf("12 abc", "%d %s", &i, s), 2);
  CHECK_INT(i, 12);
  CHECK_STR(s, "abc");
  CHECK_INT(sscanf("abc", "%d", &i), 0);
  /* An input that ends before anything is assigned gives EOF; a mismatch gives 0. */
  CHECK_INT(sscanf("", "%d", &i), EOF);
  /* %d skips the blanks first and then finds the end, so this counts as input that ended, not as a
     mismatch. */
  CHECK_INT(sscanf("  ", "%d", &i), EOF);
  CHECK_INT(sscanf("", "x%d", &i), EOF);
  const char* empty = "";
  CHECK_INT(sscanf("1", empty), 0);
  CHECK_INT(sscanf("1", "%d %d", &i, &j), 1);
  /* The width stops the first number after three digits, and the second goes on from there. */
  CHECK_INT(sscanf("12345", "%3d%d", &i, &j), 2);
  CHECK_INT(i, 123);
  CHECK_INT(j, 45);
  /* The two halves of the buffer keep the results apart. */
  CHECK_INT(sscanf("ab,cd", "%[^,],%s", s, s + 32), 2);
  CHECK_STR(s, "ab");
  CHECK_STR(s + 32, "cd");
  /* A ] directly after the opening bracket, or after ^ as below, belongs to the set instead of
     closing it. This set is ] and a, so the scan stops at b. */
  CHECK_INT(sscanf("]a]b", "%[]a]", s), 1);
  CHECK_STR(s, "]a]");
  CHECK_INT(sscanf("ab]c", "%[^]]", s), 1);
  CHECK_STR(s, "ab");
  /* A `-` in a scan set is a character of its own. */
  CHECK_INT(sscanf("-ab", "%[a-c]", s), 1);
  CHECK_STR(s, "-a");
  /* A scan set has to match at least one character; an empty match is a failure and not an empty
     string. */
  CHECK_INT(sscanf(",x", "%[^,]", s), 0);
  CHECK_INT(sscanf("abcdefgh", "%5s", s), 1);
  CHECK_STR(s, "abcde");
  CHECK_INT(sscanf("hello world", "%s", s), 1);
  CHECK_STR(s, "hello");

  int n = -1;
  /* %n stores the characters read so far but is not counted in the result. */
  CHECK_INT(sscanf("42 x", "%d%n", &i, &n), 1);
  CHECK_INT(n, 2);
  /* A suppressed item is not counted either, yet its characters are: two blanks and "ab" make 4. */
  CHECK_INT(sscanf("  ab", "%*s%n", &n), 0);
  CHECK_INT(n, 4);
  CHECK_INT(sscanf("1 2", "%*d %d", &i), 1);
  CHECK_INT(i, 2);
  CHECK_INT(sscanf("50 %", "%d %%", &i), 1);
  CHECK_INT(sscanf("5%6", "%d%%%d", &i, &j), 2);
  CHECK_INT(j, 6);
  CHECK_INT(sscanf("a=1", "b=%d", &i), 0);
  /* White space in the format matches any amount of it in the input, so one blank covers two. */
  CHECK_INT(sscanf("x  =  7", "x = %d", &i), 1);
  CHECK_INT(i, 7);
  void* p = 0;
  CHECK_INT(sscanf("1 0x2f", "%d %p", &i, &p), 2);
  CHECK(p == (void*)0x2f);
  float f = 0;
  /* Both floating items write to f, so the value left is that of the second, 0x1p3 = 8. */
  CHECK_INT(sscanf("1 2.5 0x1p3", "%d %F %A", &i, &f, &f), 3);
  CHECK(f == 8.0f);
  const char* unknown = "%d %y";
  /* The unknown conversion ends the scan, and the one item assigned before it still counts. */
  CHECK_INT(sscanf("1 2", unknown, &i, &j), 1);
}

static void check_sscanf_chars(void) {
  char c[8];
  ctest_case("%c");
  /* The filler shows which bytes %c wrote: it stores no terminator, so the byte after its field
     must still be '#'. */
  memset(c, '#', sizeof c);
  CHECK_INT(sscanf(" xyz", "%c", c), 1);
  CHECK_INT(c[0], ' ');
  CHECK_INT(c[1], '#');
  memset(c, '#', sizeof c);
  CHECK_INT(sscanf("xyzw", "%3c", c), 1);
  CHECK_MEM(c, "xyz#", 4);
  memset(c, '#', sizeof c);
  /* Input that ends inside the field still counts as one assignment, with the characters that were
     there. */
  CHECK_INT(sscanf("ab", "%5c", c), 1);
  CHECK_MEM(c, "ab#", 3);
  CHECK_INT(sscanf("", "%c", c), EOF);
}

static void check_sscanf_numbers(void) {
  int i[3];
  unsigned u[3];
  ctest_case("integers");
  /* %i takes the base from the prefix: 0x1f is 31, 017 is octal 15 and 9 is decimal. */
  CHECK_INT(sscanf("0x1f 017 9", "%i %i %i", &i[0], &i[1], &i[2]), 3);
  CHECK_INT(i[0], 31);
  CHECK_INT(i[1], 15);
  CHECK_INT(i[2], 9);
  CHECK_INT(sscanf("ff 17 42", "%x %o %u", &u[0], &u[1], &u[2]), 3);
  CHECK_INT(u[0], 255);
  CHECK_INT(u[1], 15);
  CHECK_INT(u[2], 42);
  CHECK_INT(sscanf("0XAB", "%X", &u[0]), 1);
  CHECK_INT(u[0], 0xAB);
  /* A lone sign is a mismatch and gives 0, not EOF, because there was input to read. */
  CHECK_INT(sscanf("-", "%d", &i[0]), 0);

  signed char hh;
  short h;
  long l;
  long long ll;
  /* Values too big for the target keep their low bits: 300 - 256 = 44 in a signed char and 70000 -
     65536 = 4464 in a short. */
  CHECK_INT(
      sscanf("300 70000 -9223372036854775808 5000000000", "%hhd %hd %lld %ld", &hh, &h, &ll, &l),
      4);
  CHECK_INT(hh, 44);
  CHECK_INT(h, 4464);
  CHECK_INT(ll, INT64_MIN);
  CHECK_INT(l, 5000000000LL);

  /* A wide field is read to its full width. */
  char digits[601];
  memset(digits, '0', 600);
  /* The 7 is the 599th character, the last one inside the width. Stopping earlier would give 0,
     and reading the zero after it would give 70. */
  digits[598] = '7';
  digits[600] = '\0';
  int n = -1;
  i[0] = -1;
  CHECK_INT(sscanf(digits, "%599d%n", &i[0], &n), 1);
  CHECK_INT(i[0], 7);
  CHECK_INT(n, 599);

  ctest_case("floating");
  float f;
  double d;
  long double ld;
  /* Each size reads its own format. */
  CHECK_INT(sscanf("1.5 2.25 0x1.9p1", "%f %lf %Lf", &f, &d, &ld), 3);
  CHECK(f == 1.5f);
  CHECK(d == 2.25);
  CHECK(ld == 3.125L);
  /* f and d are each written twice; the checks see the later values, 16 from 0x1p4 and 7 from the
     last item. */
  CHECK_INT(sscanf("1e3 -2E-1 0x1p4 7", "%e %lE %lg %G", &f, &d, &d, &f), 4);
  CHECK(d == 16.0);
  CHECK(f == 7.0f);
  CHECK_INT(sscanf("0x1p4", "%la", &d), 1);
  CHECK(d == 16.0);
  CHECK_INT(sscanf("x", "%f", &f), 0);
  /* Each size reads its own format, rounded once from the text. */
  CHECK_INT(sscanf("9007199254740993.000000000000001", "%lf", &d), 1);
  CHECK_HEX(double_bits(d), 0x4340000000000001);
  CHECK_INT(sscanf("1.000000059604644775390625000000000000001", "%f", &f), 1);
  CHECK_HEX(float_bits(f), 0x3f800001);
  /* The width ends the item before the exponent, so "12.5" is read and "e1x" stays behind. */
  CHECK_INT(sscanf("12.5e1x", "%4f%n", &f, &n), 1);
  CHECK(f == 12.5f);
  CHECK_INT(n, 4);
}

/* %n stores in the width its size letters name and leaves the bytes around it alone. */
typedef struct {
  const char* format;
  /* Bytes that %n has to write; every other byte of the area must keep its filler. */
  size_t width;
  uint64_t value;
} CountCase;

static const CountCase count_cases[] = {
    {"%*s%hhn", 1, 44}, /* 300 in a signed char */
    {"%*s%hn", 2, 300}, {"%*s%n", 4, 300},  {"%*s%ln", 8, 300}, {"%*s%lln", 8, 300},
    {"%*s%jn", 8, 300}, {"%*s%zn", 8, 300}, {"%*s%tn", 8, 300}, {"%*s%Ln", 8, 300},
};

static void check_count_sizes(void) {
  char word[301];
  memset(word, 'w', 300);
  /* A word of 300 characters gives a count that needs more than one byte, so storing it in a
     signed char leaves 300 - 256 = 44. */
  word[300] = '\0';
  for (size_t i = 0; i < sizeof count_cases / sizeof count_cases[0]; ++i) {
    const CountCase* c = &count_cases[i];
    ctest_case(c->format);
    /* Eight guard bytes, then the target of at most 8 bytes, then at least 8 more guard bytes. A
       store that is too wide or misplaced changes the 0xAA around the target. */
    unsigned char area[24];
    memset(area, 0xAA, sizeof area);
    CHECK_INT(sscanf(word, c->format, area + 8), 0);
    /* Zeroed first because only width bytes are copied in; on this little-endian machine they are
       the low bytes, so the rest has to be 0 for the comparison. */
    uint64_t stored = 0;
    memcpy(&stored, area + 8, c->width);
    CHECK_INT(stored, c->value);
    int intact = 1;
    for (size_t b = 0; b < sizeof area; ++b) {
      if ((b < 8 || b >= 8 + c->width) && area[b] != 0xAA) intact = 0;
    }
    CHECK(intact);
  }
}

/* ---- sorting, searching, random numbers, integer helpers */

static int comparisons;

/* The counter lets the caller prove that no comparison took place. Comparing instead of
   subtracting avoids overflow for ints far apart. */
static int compare_ints(const void* a, const void* b) {
  ++comparisons;
  int x = *(const int*)a;
  int y = *(const int*)b;
  return (x > y) - (x < y);
}

static void check_sort_and_search(void) {
  ctest_case("qsort");
  comparisons = 0;
  /* With no elements the null base must not be touched, and neither this call nor the one for a
     single element may call the comparison. */
  qsort(0, 0, sizeof(int), compare_ints);
  int one = 5;
  qsort(&one, 1, sizeof one, compare_ints);
  CHECK_INT(comparisons, 0);
  CHECK_INT(one, 5);
  int values[] = {5, -3, 9, 0, 5, 2, -3, 100, 7, 1};
  qsort(values, 10, sizeof values[0], compare_ints);
  static const int sorted[] = {-3, -3, 0, 1, 2, 5, 5, 7, 9, 100};
  CHECK_MEM(values, sorted, sizeof sorted);

  ctest_case("bsearch");
  for (int i = 0; i < 10; ++i) {
    int key = sorted[i];
    const int* found = bsearch(&key, sorted, 10, sizeof sorted[0], compare_ints);
    /* -3 and 5 occur twice and bsearch may return either one, so the value is checked and not the
       position. */
    CHECK(found != 0 && *found == key);
  }
  /* One key below all elements, two in gaps between them and one above, so the search fails at
     both ends and in the middle. */
  int missing[] = {-4, 3, 8, 101};
  for (int i = 0; i < 4; ++i) {
    CHECK(bsearch(&missing[i], sorted, 10, sizeof sorted[0], compare_ints) == 0);
  }
  /* The key 5 is in the array, so a hit here would mean that the count of 0 was ignored. */
  CHECK(bsearch(&one, sorted, 0, sizeof sorted[0], compare_ints) == 0);

  ctest_case("rand");
  /* These have to be the first calls of rand in the program: they check that the unseeded sequence
     is the one srand(1) starts. The exact numbers tie the test to this library's generator. */
  CHECK_INT(rand(), 908834774);
  CHECK_INT(rand(), 1093944153);
  srand(1);
  CHECK_INT(rand(), 908834774);
  CHECK_INT(rand(), 1093944153);
  srand(2);
  CHECK_INT(rand(), 1649717740);
  CHECK_INT(rand(), 1969491882);

  ctest_case("abs and div");
  CHECK_INT(abs(-5), 5);
  CHECK_INT(abs(5), 5);
  CHECK_INT(labs(-5000000000L), 5000000000L);
  /* The magnitude of INT64_MIN does not fit in a long long, so the test stops one short of it. */
  CHECK_INT(llabs(-9223372036854775807LL), 9223372036854775807LL);
  div_t q = div(-7, 2);
  /* Quotients are cut toward zero and the remainder takes the sign of the dividend: -7 = 2 * -3 -
     1, and 7 = -2 * -3 + 1. */
  CHECK_INT(q.quot, -3);
  CHECK_INT(q.rem, -1);
  q = div(7, -2);
  CHECK_INT(q.quot, -3);
  CHECK_INT(q.rem, 1);
  ldiv_t lq = ldiv(-9000000000000000001L, 1000000000L);
  CHECK_INT(lq.quot, -9000000000L);
  CHECK_INT(lq.rem, -1);
  lldiv_t llq = lldiv(9000000000000000007LL, -1000000000LL);
  CHECK_INT(llq.quot, -9000000000LL);
  CHECK_INT(llq.rem, 7);
  imaxdiv_t iq = imaxdiv(-17, 5);
  CHECK_INT(iq.quot, -3);
  CHECK_INT(iq.rem, -2);
  CHECK_INT(imaxabs(-INTMAX_MAX), INTMAX_MAX);
}

/* ---- temporary files and paths */

static int name_letters(const char* s) {
  /* Capitals are refused, so an X of the template that was not replaced makes the check fail. */
  for (; *s != '\0'; ++s) {
    if (!((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9'))) return 0;
  }
  return 1;
}

static void check_mkstemp(void) {
  ctest_case("mkstemp");
  char bad[] = "abc";
  /* A template has to end in six X: too few, or six that are not at the end, give EINVAL. */
  CHECK_FAIL(mkstemp(bad), -1, EINVAL);
  char five[] = "tmpXXXXX";
  CHECK_FAIL(mkstemp(five), -1, EINVAL);
  char inner[] = "aXXXXXXb";
  CHECK_FAIL(mkstemp(inner), -1, EINVAL);

  struct stat st;
  /* /tmp must not exist yet. As the next mkstemp has to succeed, the directory must come into
     being within that call; the missing parent at the end of this function gets no such help and
     gives ENOENT. */
  CHECK(stat("/tmp", &st) != 0);
  /* The templates are arrays and not string literals because mkstemp writes the chosen name over
     the X. */
  char first[] = "/tmp/fooXXXXXX";
  int fd = mkstemp(first);
  CHECK(fd >= 0);
  CHECK(strncmp(first, "/tmp/foo", 8) == 0);
  CHECK(name_letters(first + 8));
  CHECK_INT(stat(first, &st), 0);
  CHECK_INT(write(fd, "xy", 2), 2);
  CHECK_INT(lseek(fd, 0, SEEK_SET), 0);
  char back[2];
  CHECK_INT(read(fd, back, 2), 2);
  CHECK_MEM(back, "xy", 2);
  close(fd);

  char second[] = "/tmp/fooXXXXXX";
  fd = mkstemp(second);
  CHECK(fd >= 0);
  /* The first file still exists, so the same template has to lead to another name. */
  CHECK(strcmp(first, second) != 0);
  close(fd);

  char bare[] = "XXXXXX";
  fd = mkstemp(bare);
  CHECK(fd >= 0);
  CHECK(name_letters(bare));
  close(fd);

  char nowhere[] = "/missing/dirXXXXXX";
  CHECK_FAIL(mkstemp(nowhere), -1, ENOENT);
}

typedef struct {
  const char* path;
  const char* expected;
} PathCase;

/* Of these directories the test creates only /w, so names that do not exist must resolve as well.
   A .. at the root stays there, which is how "../../z" from /w becomes /z, while names such as ..b
   are ordinary ones. */
static const PathCase realpath_cases[] = {
    {"/a/./b/../c", "/a/c"},
    {"/..", "/"},
    {"/", "/"},
    {"//a//b/", "/a/b"},
    {"/a/b/../../..", "/"},
    {"/a/b/.", "/a/b"},
    {"/a/..b/c..", "/a/..b/c.."},
    {"x/../y", "/w/y"},
    {".", "/w"},
    {"../../z", "/z"},
};

static void check_realpath(void) {
  /* Fails if /w is already there, so each run needs a fresh root. The change of directory gives
     the relative rows their /w and stays in force after this function. */
  CHECK_INT(mkdir("/w", 0755), 0);
  CHECK_INT(chdir("/w"), 0);
  for (size_t i = 0; i < sizeof realpath_cases / sizeof realpath_cases[0]; ++i) {
    const PathCase* c = &realpath_cases[i];
    ctest_case(c->path);
    char resolved[4096];
    CHECK(realpath(c->path, resolved) == resolved);
    CHECK_STR(resolved, c->expected);
    /* With a null buffer the result is a heap block that the caller frees. */
    char* copy = realpath(c->path, 0);
    CHECK_STR(copy, c->expected);
    free(copy);
  }
  ctest_case("realpath too long");
  /* 5001 characters cannot fit the 4096 bytes of the result. */
  char* huge = long_text("/", 'a', 5000, "");
  char resolved[4096];
  CHECK_FAIL(realpath(huge, resolved), 0, ENAMETOOLONG);
  free(huge);
  CHECK_FAIL(realpath(0, resolved), 0, EINVAL);
}

/* Trailing slashes are dropped before the last part is taken, so "a//b//" gives "b". A path of
   slashes alone gives "/", and an empty one gives ".". */
static const PathCase basename_cases[] = {
    {"/usr/lib/", "lib"}, {"/usr/lib", "lib"}, {"/", "/"}, {"///", "/"},
    {"usr", "usr"},       {"a/", "a"},         {"", "."},  {"a//b//", "b"},
};

/* The slashes between the two parts go as well: "a//b" gives "a". Without a parent in the text the
   result is ".", also for "usr/". */
static const PathCase dirname_cases[] = {
    {"/usr/lib", "/usr"},  {"usr", "."},  {"/", "/"}, {"a/b/", "a"}, {"/usr", "/"},
    {"//a", "/"},          {"a//b", "a"}, {"", "."},  {"usr/", "."}, {"///", "/"},
    {"/a/b//c//", "/a/b"},
};

static void check_path_parts(void) {
  char copy[64];
  for (size_t i = 0; i < sizeof basename_cases / sizeof basename_cases[0]; ++i) {
    ctest_case(basename_cases[i].path);
    /* Both functions may change their argument, so each works on a writable copy and the table
       stays intact. */
    strcpy(copy, basename_cases[i].path);
    CHECK_STR(basename(copy), basename_cases[i].expected);
  }
  for (size_t i = 0; i < sizeof dirname_cases / sizeof dirname_cases[0]; ++i) {
    ctest_case(dirname_cases[i].path);
    strcpy(copy, dirname_cases[i].path);
    char* result = dirname(copy);
    CHECK_STR(result, dirname_cases[i].expected);
    /* The result has to lie at the start of the caller's buffer unless it is ".", so even "/" is
       not returned from elsewhere. */
    CHECK(result == copy || strcmp(result, ".") == 0);
  }
  ctest_case("NULL");
  CHECK_STR(basename(0), ".");
  CHECK_STR(dirname(0), ".");
  /* The static "." is whole again after a caller wrote into it. */
  basename(0)[0] = 'x';
  CHECK_STR(dirname(0), ".");
}

/* The order matters in places: check_mkstemp expects that nothing has created /tmp, and it puts
   its bare name in the starting directory, before check_realpath moves to /w. What ctest_finish
   returns becomes the exit status. */
int main(void) {
  check_integers();
  check_floats();
  check_sscanf_basics();
  check_sscanf_chars();
  check_sscanf_numbers();
  check_count_sizes();
  check_sort_and_search();
  check_mkstemp();
  check_realpath();
  check_path_parts();
  return ctest_finish();
}
