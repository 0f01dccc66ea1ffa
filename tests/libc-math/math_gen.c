/* Arguments and results of the math library for the differential test. One source,
 * built as a velmora program on our libm and as a host program on glibc's; the driver
 * runs both with the same arguments and measures our results against the host's:
 *
 *   math_gen FORMAT SEED COUNT [FUNCTION]   FORMAT: f, d or l
 *
 * For every function (or the one named) it prints the edge arguments and COUNT random
 * ones, one call a line: "NAME ARGUMENTS = RESULTS", each value as the hexadecimal bits
 * of its format (long double as 4 digits of sign and exponent, then 16 of significand; integers
 * with an "i" before 16 digits).
 * The host build appends "~ REFERENCE": the host library's value in the next wider
 * format (long double for double, double for float; long double itself for long
 * double), against which the driver counts ulps. The inputs depend only on the seed. */
#define _GNU_SOURCE /* exp10 in the host library */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../support/gen_support.h"

/* ---- values, as their bits */

static void put_float(float x) {
  uint32_t b;
  memcpy(&b, &x, 4);
  put_char(' ');
  put_hex(b, 8);
}

static void put_double(double x) {
  uint64_t b;
  memcpy(&b, &x, 8);
  put_char(' ');
  put_hex(b, 16);
}

static void put_long_double(long double x) {
  uint64_t m;
  uint16_t se;
  memcpy(&m, &x, 8);
  memcpy(&se, (char*)&x + 8, 2);
  put_char(' ');
  put_hex(se, 4);
  put_hex(m, 16);
}

static void put_int(long long v) {
  put_string(" i");
  put_hex((uint64_t)v, 16);
}

/* ---- random numbers */

/* Uniform in [0, 1) with 53 random bits. */
static double unit(void) {
  return (double)(next_random() >> 11) * 0x1p-53;
}

/* What the random arguments of a function look like: a range they mostly come from,
 * and points (such as 1 for log, multiples of pi/2 for sin) approached closely. */
typedef struct {
  double low, high;
  const double* points;
  int point_count;
} Domain;

static const double kZero[] = {0};
static const double kOne[] = {1, -1};
static const double kTrig[] = {0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2,
                               0x1.921fb54442d18p+2, 0x1.f6a7a2955385ep+2, 710.0, 0x1.6ac5b262ca1ffp+849,
                               0x1.8p+1023, 1e22, 0x1.921fb54442d18p+40};
static const double kPow[] = {1, -1, 2, 0.5, 10};
static const double kHalfInt[] = {0.5, 1.5, 2.5, -0.5, -2.5, 1e15 + 0.5};

#define DOMAIN(low, high, points) \
  { low, high, points, (int)(sizeof points / sizeof points[0]) }

static const Domain kWide = DOMAIN(-1e6, 1e6, kZero);
static const Domain kTrigDomain = DOMAIN(-100, 100, kTrig);
static const Domain kUnitDomain = DOMAIN(-1, 1, kOne);
static const Domain kExpDomain = DOMAIN(-750, 750, kZero);
static const Domain kSmallDomain = DOMAIN(-40, 40, kZero);
static const Domain kLogDomain = DOMAIN(0, 1e4, kOne);
static const Domain kLog1pDomain = DOMAIN(-1, 100, kZero);
static const Domain kPowDomain = DOMAIN(0, 20, kPow);
static const Domain kRoundDomain = DOMAIN(-1e4, 1e4, kHalfInt);
static const Domain kErfDomain = DOMAIN(-6, 6, kZero);
static const Domain kErfcDomain = DOMAIN(-3, 27, kZero);
static const double kGammaPoints[] = {1, 2, -0.5, 0.5};
static const Domain kGammaDomain = DOMAIN(-30, 180, kGammaPoints);

/* A double of any finite or infinite value: random sign, exponent and significand. */
static double any_double(void) {
  uint64_t r = next_random();
  uint64_t exponent = (r >> 52) & 0x7ff;
  if (exponent == 0x7ff && (r & 0xff) != 0) r &= ~(0x7ffULL << 52);
  double x;
  memcpy(&x, &r, 8);
  return x;
}

/* One random argument for the domain, as a double (narrowed by the caller). */
static double domain_double(const Domain* d) {
  uint64_t kind = next_random() % 8;
  if (kind == 0) return any_double();
  if (kind <= 4) return d->low + (d->high - d->low) * unit();
  double point = d->points[next_random() % (uint64_t)d->point_count];
  /* A relative step of 2^-1 .. 2^-60 from the point, or a few ulps. */
  double step = ldexp(unit() - 0.5, -(int)(next_random() % 60));
  if (kind == 7) return nextafter(point, (next_random() & 1) ? 1e308 : -1e308);
  return point == 0 ? step * ldexp(1, -(int)(next_random() % 900)) : point * (1 + step);
}

static long double domain_long_double(const Domain* d) {
  long double x = domain_double(d);
  /* Fill the significand's low 11 bits too, where the value leaves room. */
  if (x == x && x - x == 0 && x != 0) {
    long double ulp = x * 0x1p-63L;
    x += ulp * (long double)(int)(next_random() % 2048) * (x < 0 ? -1 : 1) / 1024;
  }
  return x;
}

static const double kEdges[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0, 10.0, 0.1, 1e-300,
                                0x1p-1074, -0x1p-1074, 0x1p-1022, 0x0.fffffffffffffp-1022,
                                0x1.fffffffffffffp+1023, -0x1.fffffffffffffp+1023, 0x1p-126,
                                0x1p-149, 0x1.fffffep+127, 0x1p-1000, 1e300, 1e22, 1e-20,
                                709.782712893384, 709.8, -745.1332191019411, -745.2, 88.72,
                                -103.97, 11356.5, -11400.0, 0x1p63, 1.5, 2.5, -2.5, 1e15 + 0.5,
                                0x1.6a09e667f3bcdp+0, 0x1.0000000000001p+0, 0x1.fffffffffffffp-1,
                                0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.fffffffffffffp+1023 / 3,
                                (double)INFINITY, -(double)INFINITY, (double)NAN};
#define EDGE_COUNT ((int)(sizeof kEdges / sizeof kEdges[0]))

/* ---- the three formats: math_gen_format.h is this file's body once per format */

#define REAL float
#define SUFFIX(name) name##f
#define PUT put_float
#define REF_PUT put_double
#define REF(name) name
#define RANDOM(domain) ((float)domain_double(domain))
#define REF_REAL double
#define RUN run_f
#include "math_gen_format.h"

#define REAL double
#define SUFFIX(name) name
#define PUT put_double
#define REF_PUT put_long_double
#define REF(name) name##l
#define RANDOM(domain) domain_double(domain)
#define REF_REAL long double
#define RUN run_d
#include "math_gen_format.h"

#define REAL long double
#define SUFFIX(name) name##l
#define PUT put_long_double
#define REF_PUT put_long_double
#define REF(name) name##l
#define RANDOM(domain) domain_long_double(domain)
#define REF_REAL long double
#define RUN run_l
#include "math_gen_format.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    put_string("usage: math_gen f|d|l SEED COUNT [FUNCTION]\n");
    flush_out();
    return 2;
  }
  rng_state = strtoull(argv[2], NULL, 10);
  long count = strtol(argv[3], NULL, 10);
  const char* only = argc > 4 ? argv[4] : NULL;
  switch (argv[1][0]) {
    case 'f':
      run_f(count, only);
      break;
    case 'd':
      run_d(count, only);
      break;
    case 'l':
      run_l(count, only);
      break;
    default:
      return 2;
  }
  flush_out();
  return 0;
}
