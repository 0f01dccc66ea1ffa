/* Deterministic inputs for the differential test of the printf family, and what the C
 * library under test prints for them. The same source is built as a velmora program on our
 * libc and as a host program on the host's C library; the driver runs both with the same
 * arguments and compares their output line by line:
 *
 *   printf_gen double|long|integer SEED FIRST COUNT
 *
 * prints a line for each sample FIRST .. FIRST + COUNT - 1; every sample comes from its own
 * seed, so one sample can be run alone and the runs split at any point:
 *
 *   INDEX "FORMAT" ARGUMENTS =RESULT TEXT[ nSLOT][ ;CHECK]
 *
 * TEXT is what snprintf stored in a large buffer, with the bytes outside ' ' .. '~' and the
 * backslash written as \xHH; SLOT is the 8-byte object around a %n store, in hexadecimal.
 * CHECK is the same call through a second entry point: snprintf or vsnprintf with a small
 * or zero capacity, sprintf or vsprintf ("ok" when the buffer holds what it must, from the
 * large buffer's text, else the bytes), or printf, fprintf, vprintf, vfprintf to stdout and
 * dprintf, vdprintf to descriptor 1, whose output becomes part of the line.
 *
 * The generator knows nothing of the library's rules except where the driver's header says
 * that ours and the host's differ: those directives are not generated (each place is marked
 * "not generated"). Its own output goes through stdout in large pieces (every write is a
 * trapped system call under velmora), and the library is never asked to make an input. */
#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* ---- the generator: splitmix64, one stream per sample */

typedef struct {
  uint64_t state;
} Random;

static uint64_t next_random(Random* r) {
  uint64_t z = (r->state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

static uint64_t below(Random* r, uint64_t n) {
  return next_random(r) % n;
}

static int64_t between(Random* r, int64_t low, int64_t high) {
  return low + (int64_t)below(r, (uint64_t)(high - low + 1));
}

static int chance(Random* r, int percent) {
  return below(r, 100) < (uint64_t)percent;
}

/* ---- bounded text */

typedef struct {
  char* s;
  size_t n;
  size_t capacity;
} Text;

static void text_add(Text* t, const char* s, size_t n) {
  if (t->n + n >= t->capacity) n = t->capacity - 1 - t->n;
  memcpy(t->s + t->n, s, n);
  t->n += n;
  t->s[t->n] = '\0';
}

static void text_string(Text* t, const char* s) {
  text_add(t, s, strlen(s));
}

static void text_char(Text* t, char c) {
  text_add(t, &c, 1);
}

static void text_unsigned(Text* t, uint64_t value) {
  char digits[21];
  int n = 20;
  do {
    digits[--n] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  text_add(t, digits + n, (size_t)(20 - n));
}

static void text_signed(Text* t, int64_t value) {
  if (value < 0) {
    text_char(t, '-');
    text_unsigned(t, 0 - (uint64_t)value);
  } else {
    text_unsigned(t, (uint64_t)value);
  }
}

static void text_hex(Text* t, uint64_t value, int digits) {
  char s[16];
  for (int i = digits - 1; i >= 0; --i) {
    s[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  text_add(t, s, (size_t)digits);
}

static int printable(unsigned char c) {
  return c >= ' ' && c <= '~' && c != '\\';
}

static void text_escaped(Text* t, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (printable(c)) {
      text_char(t, (char)c);
    } else {
      text_add(t, "\\x", 2);
      text_hex(t, c, 2);
    }
  }
}

static int all_printable(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!printable((unsigned char)s[i])) return 0;
  }
  return 1;
}

/* ---- the output line, handed to stdout whole */

#define LINE_SIZE 65536
static char line_buffer[LINE_SIZE];
static Text line = {line_buffer, 0, LINE_SIZE};

static void line_out(void) {
  if (line.n > 0 && fwrite(line.s, 1, line.n, stdout) != line.n) exit(3);
  line.n = 0;
}

/* ---- floating-point values from their parts, without the library */

static double double_of(uint64_t bits) {
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

static uint64_t bits_of(double v) {
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  return bits;
}

/* 2^e for e in [-1074, 1023]. */
static double pow2(int e) {
  if (e >= -1022) return double_of((uint64_t)(e + 1023) << 52);
  return double_of(1ULL << (e + 1074));
}

/* The neighbour of a non-negative finite value, away from zero or towards it. */
static double next_double(double v, int up) {
  uint64_t bits = bits_of(v);
  if (up) return double_of(bits + 1);
  return bits == 0 ? v : double_of(bits - 1);
}

/* A canonical x87 extended value: the integer bit set exactly for the normal exponents. */
static long double long_double_of(int negative, int biased, uint64_t mantissa) {
  if (biased == 0) {
    mantissa &= ~(1ULL << 63);
  } else {
    mantissa |= 1ULL << 63;
  }
  unsigned char bytes[sizeof(long double)];
  memset(bytes, 0, sizeof bytes);
  uint16_t top = (uint16_t)(biased | (negative ? 0x8000 : 0));
  memcpy(bytes, &mantissa, 8);
  memcpy(bytes + 8, &top, 2);
  long double v;
  memcpy(&v, bytes, sizeof v);
  return v;
}

static void parts_of(long double v, int* negative, int* biased, uint64_t* mantissa) {
  unsigned char bytes[sizeof(long double)];
  memcpy(bytes, &v, sizeof bytes);
  uint16_t top;
  memcpy(mantissa, bytes, 8);
  memcpy(&top, bytes + 8, 2);
  *negative = (top & 0x8000) != 0;
  *biased = top & 0x7fff;
}

/* 2^e for e in [-16445, 16383]. */
static long double pow2l(int e) {
  if (e >= -16382) return long_double_of(0, e + 16383, 1ULL << 63);
  return long_double_of(0, 0, 1ULL << (e + 16445));
}

static long double next_long_double(long double v, int up) {
  int negative;
  int biased;
  uint64_t m;
  parts_of(v, &negative, &biased, &m);
  if (up) {
    if (m == ~0ULL) return long_double_of(0, biased + 1, 1ULL << 63);
    if (biased == 0 && m + 1 == 1ULL << 63) return long_double_of(0, 1, m + 1);
    return long_double_of(0, biased, m + 1);
  }
  if (biased == 0) return m == 0 ? v : long_double_of(0, 0, m - 1);
  if (m == 1ULL << 63) {
    return biased == 1 ? long_double_of(0, 0, m - 1) : long_double_of(0, biased - 1, ~0ULL);
  }
  return long_double_of(0, biased, m - 1);
}

static long double magnitude(long double v) {
  return v < 0 ? -v : v;
}

/* ---- powers of ten, close to the exact ones: 10^n as M × 2^E, M in [2^63, 2^64) */

#define POW10_LOW (-4951)
#define POW10_HIGH 4932
static uint64_t pow10_mantissa[POW10_HIGH - POW10_LOW + 1];
static int pow10_exponent[POW10_HIGH - POW10_LOW + 1];

typedef unsigned __int128 u128;

/* Held with 124 significant bits, so that ten thousand truncated steps still leave the
 * leading 64 right but for ties. */
static void store_power(int n, u128 x, int e) {
  uint64_t m = (uint64_t)(x >> 60);
  if ((x >> 59) & 1) {
    if (++m == 0) {
      m = 1ULL << 63;
      ++e;
    }
  }
  pow10_mantissa[n - POW10_LOW] = m;
  pow10_exponent[n - POW10_LOW] = e + 60;
}

static void make_powers_of_ten(void) {
  const u128 low = (u128)1 << 123;
  u128 x = low;
  int e = -123;
  store_power(0, x, e);
  for (int n = 1; n <= POW10_HIGH; ++n) {
    x *= 5; /* times ten: five, and one more in the exponent */
    ++e;
    while (x >= low << 1) {
      x >>= 1;
      ++e;
    }
    store_power(n, x, e);
  }
  x = low;
  e = -123;
  for (int n = -1; n >= POW10_LOW; --n) {
    x = (x << 3) / 5; /* over ten: an eighth of a fifth, three fewer in the exponent */
    e -= 4;
    while (x >= low << 1) {
      x >>= 1;
      ++e;
    }
    store_power(n, x, e);
  }
}

static long double pow10l_near(int n) {
  uint64_t m = pow10_mantissa[n - POW10_LOW];
  int biased = pow10_exponent[n - POW10_LOW] + 63 + 16383;
  if (biased >= 1) return long_double_of(0, biased, m);
  int shift = 1 - biased;
  return long_double_of(0, 0, shift >= 64 ? 0 : m >> shift);
}

/* ---- exact decimal digits for the ties: the number of digits of odd × 5^j */

#define LIMBS 160 /* base 10^9: 5^1500 × 2^64 has under 1070 digits */

static int digit_count(uint64_t odd, int j) {
  uint32_t limb[LIMBS];
  int n = 0;
  while (odd != 0) {
    limb[n++] = (uint32_t)(odd % 1000000000u);
    odd /= 1000000000u;
  }
  while (j > 0) {
    int step = j > 13 ? 13 : j;
    uint64_t factor = 1;
    for (int i = 0; i < step; ++i) factor *= 5;
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t v = limb[i] * factor + carry;
      limb[i] = (uint32_t)(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry != 0) {
      limb[n++] = (uint32_t)(carry % 1000000000u);
      carry /= 1000000000u;
    }
    j -= step;
  }
  int digits = 9 * (n - 1);
  for (uint32_t top = limb[n - 1]; top != 0; top /= 10) ++digits;
  return digits;
}

/* The least mantissa of the binary exponent 3654 (values in [2^3654, 2^3655)) from which a
 * long double is at least 10^1100: ceil(5^1100 / 2^2491), since m × 2^3591 >= 2^1100 × 5^1100
 * is m × 2^2491 >= 5^1100. */
static uint64_t ten_to_1100_mantissa;

static void make_ten_to_1100(void) {
  uint32_t big[90];
  int n = 1;
  big[0] = 1;
  for (int i = 0; i < 1100; ++i) {
    uint64_t carry = 0;
    for (int k = 0; k < n; ++k) {
      uint64_t v = (uint64_t)big[k] * 5 + carry;
      big[k] = (uint32_t)v;
      carry = v >> 32;
    }
    if (carry != 0) big[n++] = (uint32_t)carry;
  }
  /* Bits 2491 .. 2554 hold the quotient; any bit below rounds it up. */
  int word = 2491 / 32;
  int shift = 2491 % 32;
  u128 q = 0;
  for (int k = n - 1; k >= word; --k) q = (q << 32) | big[k];
  int rest = (q & ((1ULL << shift) - 1)) != 0;
  q >>= shift;
  for (int k = 0; k < word; ++k) rest |= big[k] != 0;
  ten_to_1100_mantissa = (uint64_t)q + (uint64_t)rest;
}

static int at_least_ten_to_1100(long double v) {
  int negative;
  int biased;
  uint64_t m;
  parts_of(v, &negative, &biased, &m);
  int e = biased - 16383;
  return biased != 0x7fff && (e > 3654 || (e == 3654 && m >= ten_to_1100_mantissa));
}

/* ---- directives */

typedef struct {
  char flags[12];
  int width;             /* -1: none */
  int precision;         /* in effect: -1 when none, also for a negative '*' argument */
  int written_precision; /* written in the format or passed for '*'; -1: none */
  int star_width;
  int star_precision;
  int width_argument;
  int precision_argument;
  int bare_point; /* precision 0 written as a lone '.' */
  const char* size;
  char conversion;
} Directive;

static int has_flag(const Directive* d, char flag) {
  return strchr(d->flags, flag) != NULL || (flag == '-' && d->width_argument < 0);
}

static void drop_flag(Directive* d, char flag) {
  char* out = d->flags;
  for (const char* p = d->flags; *p != '\0'; ++p) {
    if (*p != flag) *out++ = *p;
  }
  *out = '\0';
}

static void random_flags(Random* r, Directive* d) {
  size_t n = 0;
  for (const char* f = "-+ #0'"; *f != '\0'; ++f) {
    if (chance(r, 20)) d->flags[n++] = *f;
  }
  /* Flags come in any order and number. */
  for (size_t i = n; i > 1; --i) {
    size_t k = below(r, i);
    char c = d->flags[i - 1];
    d->flags[i - 1] = d->flags[k];
    d->flags[k] = c;
  }
  if (n > 0 && chance(r, 5)) {
    d->flags[n] = d->flags[below(r, n)];
    ++n;
  }
  d->flags[n] = '\0';
}

static void random_width(Random* r, Directive* d) {
  d->width = -1;
  if (chance(r, 45)) return;
  d->width = (int)(chance(r, 95) ? below(r, 40) : below(r, 1300));
  d->star_width = chance(r, 15);
}

static void set_precision(Directive* d, int precision) {
  d->precision = precision;
  d->written_precision = precision;
}

/* The '*' arguments: a negative width stands for '-' and its magnitude; a negative
 * precision for none. */
static void star_arguments(Random* r, Directive* d) {
  if (d->star_width) d->width_argument = chance(r, 30) ? -d->width : d->width;
  if (d->written_precision < 0) d->star_precision = 0;
  if (d->star_precision) {
    d->precision_argument = d->precision;
    if (chance(r, 10)) {
      d->precision_argument = -(int)between(r, 1, 5);
      d->precision = -1;
    }
  }
  d->bare_point = !d->star_precision && d->precision == 0 && chance(r, 10);
}

static void directive_text(const Directive* d, Text* t) {
  text_char(t, '%');
  text_string(t, d->flags);
  if (d->star_width) {
    text_char(t, '*');
  } else if (d->width >= 0) {
    text_unsigned(t, (uint64_t)d->width);
  }
  if (d->star_precision) {
    text_add(t, ".*", 2);
  } else if (d->written_precision >= 0) {
    text_char(t, '.');
    if (!d->bare_point) text_unsigned(t, (uint64_t)d->written_precision);
  }
  text_string(t, d->size);
  text_char(t, d->conversion);
}

/* Ordinary text around the directive, now and then with a "%%" (flags and width on it
 * change nothing). No '=', '"' or '\\', which the line format keeps for itself. */
static void random_literal(Random* r, Text* t) {
  static const char alphabet[] = "abcxyzXYZ 0123456789.,:;-+#()[]{}<>!?*/_~'";
  static const char* const percents[] = {"%%", "%%", "%5%", "%-3%", "%+ 2%"};
  if (chance(r, 50)) return;
  int n = (int)between(r, 1, 12);
  for (int i = 0; i < n; ++i) {
    if (chance(r, 4)) {
      text_string(t, percents[below(r, 5)]);
    } else {
      text_char(t, alphabet[below(r, sizeof alphabet - 1)]);
    }
  }
}

/* ---- samples */

enum Kind {
  kDouble,
  kLongDouble,
  kInt,
  kUnsigned,
  kLong,
  kUnsignedLong,
  kLongLong,
  kUnsignedLongLong,
  kIntmax,
  kUintmax,
  kSignedSize,
  kSize,
  kPtrdiff,
  kString,
  kPointer,
};

typedef struct {
  Directive d;
  enum Kind kind;
  double f;
  long double lf;
  uint64_t u; /* the integer kinds, reinterpreted as each needs */
  const char* s;
  int string_index; /* -1: NULL */
  int count_size;   /* -1: no %n; else an index into count_sizes */
  char format[512];
} Sample;

static const char* const count_sizes[] = {"hh", "h", "", "l", "ll", "j", "z", "t"};

/* ---- floating-point samples */

/* Fraction digits the precision may ask for, at most, in each style: the e style prints
 * exact digits up to 1099 places (a double has at most 767 significant digits, so for
 * doubles the zeros past the limit are exact too), the f style up to 1200 for doubles
 * and 1099 for long doubles, which from 10^1100 up get the e style instead (below 10^1100
 * no value then needs more than 1100 significant digits), and g up to 1076 significant
 * digits keeps both within those (not generated beyond). */
static int precision_cap(char conversion, int is_long) {
  switch (conversion) {
    case 'e':
    case 'E':
      return is_long ? 1099 : 1200;
    case 'f':
    case 'F':
      return is_long ? 1099 : 1200; /* a long double from 10^1100 up turns to e */
    default:
      return 1076;
  }
}

static void float_directive(Random* r, Directive* d, int is_long) {
  random_flags(r, d);
  d->conversion = "eEfFgGaA"[below(r, 8)];
  random_width(r, d);
  set_precision(d, -1);
  int kind = (int)below(r, 100);
  if (kind < 20) return;
  /* Long precisions cost both libraries hundreds of microseconds: a small share. */
  if (kind < 85) {
    set_precision(d, (int)below(r, 21));
  } else if (kind < 96) {
    set_precision(d, (int)between(r, 21, 60));
  } else {
    int cap = precision_cap(d->conversion, is_long);
    set_precision(d, chance(r, 15) ? cap : (int)between(r, 61, cap));
  }
  d->star_precision = chance(r, 15);
}

/* A tie at the last printed place: (2n + 1) / 2^j has j fraction digits, the last a 5, and
 * odd × 5^j significant digits. Sets the directive to put the cut right before that 5. */
static void tie_directive(Random* r, Directive* d, uint64_t odd, int j) {
  int significant = digit_count(odd, j);
  int style = (int)below(r, 3);
  if (style == 0 && j - 1 <= 1080) {
    d->conversion = chance(r, 50) ? 'f' : 'F';
    set_precision(d, j - 1);
  } else if (style == 1 && significant >= 2 && significant - 2 <= 1099) {
    d->conversion = chance(r, 50) ? 'e' : 'E';
    set_precision(d, significant - 2);
  } else if (significant >= 2 && significant - 1 <= 1076) {
    d->conversion = chance(r, 50) ? 'g' : 'G';
    set_precision(d, significant - 1);
  } else if (j - 1 <= 1080) {
    d->conversion = 'f';
    set_precision(d, j - 1);
  }
  d->star_precision = 0;
}

/* An integer tie: 2 to 19 digits ending in 5, now and then times a power of ten, below
 * `limit`. */
static uint64_t integer_tie(Random* r, Directive* d, uint64_t limit) {
  uint64_t a;
  int significant;
  do {
    significant = (int)between(r, 2, 19);
    uint64_t low = 1;
    for (int i = 2; i < significant; ++i) low *= 10;
    a = 10 * (uint64_t)between(r, (int64_t)low, (int64_t)(10 * low - 1)) + 5;
  } while (a >= limit);
  while (a <= limit / 10 && chance(r, 40)) a *= 10;
  if (chance(r, 50)) {
    d->conversion = chance(r, 50) ? 'e' : 'E';
    set_precision(d, significant - 2);
  } else {
    d->conversion = chance(r, 50) ? 'g' : 'G';
    set_precision(d, significant - 1);
  }
  d->star_precision = 0;
  return a;
}

/* Just below a power of ten by a little: where rounding carries into a new digit. */
static long double nines(Random* r, Directive* d) {
  int k = (int)between(r, 1, 15);
  int j = (int)between(r, 1, 15);
  long double v = pow10l_near(k) - 5 * pow10l_near(-j);
  if (chance(r, 30)) v = next_long_double(v, chance(r, 50));
  if (d->conversion == 'a' || d->conversion == 'A') d->conversion = 'g';
  set_precision(d, (int)between(r, 0, k + j + 1));
  d->star_precision = 0;
  return v;
}

static double random_double(Random* r, Directive* d) {
  static const uint64_t specials[] = {
      0x0000000000000000, /* zero */
      0x7ff0000000000000, /* infinity */
      0x7ff8000000000000, /* NaN */
      0x7fefffffffffffff, /* the largest finite */
      0x0010000000000000, /* the least normal */
      0x000fffffffffffff, /* the largest subnormal */
      0x0000000000000001, /* the least subnormal */
      0x3fe0000000000000, /* 0.5 */
      0x3ff0000000000000, /* 1 */
      0x4023000000000000, /* 9.5 */
      0x3fb999999999999a, /* 0.1 */
      0x3ff0000000000001, /* just above 1 */
  };
  int category = (int)below(r, 100);
  if (category < 30) return double_of(next_random(r));
  double sign = chance(r, 50) ? -1.0 : 1.0;
  if (category < 40) return sign * double_of(below(r, 1ULL << 52));
  if (category < 55) {
    double v = category < 48 ? (double)pow10l_near((int)between(r, -325, 308))
                             : pow2((int)between(r, -1074, 1023));
    if (chance(r, 30)) v = next_double(v, chance(r, 50));
    return sign * v;
  }
  if (category < 70) {
    if (chance(r, 75)) {
      int j = chance(r, 70) ? (int)between(r, 1, 52) : (int)between(r, 53, 1074);
      int bits = j <= 52 ? 53 - j : 53;
      uint64_t odd = 2 * below(r, 1ULL << (bits - 1)) + 1;
      tie_directive(r, d, odd, j);
      return sign * ((double)odd * pow2(-j));
    }
    return sign * (double)integer_tie(r, d, 1ULL << 53);
  }
  if (category < 80) {
    return sign * (double)below(r, 1ULL << 53) * pow2((int)between(r, -120, 80));
  }
  if (category < 88) return sign * (double)between(r, 0, 100000000) / 1000.0;
  if (category < 94) return sign * (double)nines(r, d);
  return sign * double_of(specials[below(r, sizeof specials / sizeof specials[0])]);
}

static long double random_long_double(Random* r, Directive* d) {
  int category = (int)below(r, 100);
  int negative = chance(r, 50);
  long double sign = negative ? -1.0L : 1.0L;
  if (category < 25) return long_double_of(negative, (int)below(r, 0x8000), next_random(r));
  if (category < 31) return long_double_of(negative, 0, next_random(r));
  if (category < 51) {
    long double v = category < 41 ? pow10l_near((int)between(r, -4950, 4932))
                                  : pow2l((int)between(r, -16445, 16383));
    if (chance(r, 30)) v = next_long_double(v, chance(r, 50));
    return sign * v;
  }
  if (category < 66) {
    if (chance(r, 75)) {
      int j = chance(r, 70) ? (int)between(r, 1, 63) : (int)between(r, 64, 1500);
      int bits = j <= 63 ? 64 - j : 64;
      uint64_t odd = 2 * below(r, 1ULL << (bits - 1)) + 1;
      tie_directive(r, d, odd, j);
      return sign * ((long double)odd * pow2l(-j));
    }
    return sign * (long double)integer_tie(r, d, ~0ULL);
  }
  if (category < 78) {
    return sign * (long double)next_random(r) * pow2l((int)between(r, -300, 300));
  }
  /* The doubles' range and a little beyond, where most long doubles live. */
  if (category < 88) {
    return sign * (long double)next_random(r) * pow2l((int)between(r, -1200, 1100));
  }
  if (category < 94) return sign * nines(r, d);
  switch (below(r, 9)) {
    case 7: {
      /* Either side of 10^1100, where f gives way to e. */
      long double v = pow10l_near(1100);
      for (int step = (int)between(r, -3, 3); step != 0; step += step < 0 ? 1 : -1) {
        v = next_long_double(v, step > 0);
      }
      return sign * v;
    }
    case 0:
      return long_double_of(negative, 0x7ffe, ~0ULL); /* the largest finite */
    case 1:
      return long_double_of(negative, 1, 0); /* the least normal */
    case 2:
      return long_double_of(negative, 0, 1); /* the least subnormal */
    case 3:
      return long_double_of(negative, 0, ~0ULL); /* the largest subnormal */
    case 4:
      return long_double_of(negative, 0x7fff, 0); /* infinity */
    case 5:
      return long_double_of(negative, 0x7fff, 1ULL << 62); /* NaN */
    case 6:
      return sign * (long double)double_of(0x7fefffffffffffff);
    default:
      return sign * (long double)double_of(1);
  }
}

/* Whether |v| rounded to p significant digits carries from p integer digits to 10^p, as
 * 999999.7 does for six: only for |v| in [10^p - 1/2, 10^p). A representable value within a
 * half of 10^p is below 2^64 (above, neighbours are 2 apart or more), so p <= 19. */
static int carries_into_exponent_style(long double v, int p) {
  if (p > 19) return 0;
  uint64_t ten = 1;
  for (int i = 0; i < p; ++i) ten *= 10;
  long double a = magnitude(v);
  if (a != a || a >= (long double)ten) return 0;
  uint64_t whole = (uint64_t)a;
  return whole == ten - 1 && a - (long double)whole >= 0.5L;
}

/* For a and A: the hexadecimal digits turned to f from the first up to a random place,
 * with a precision at or before it, so that rounding carries through them into the lead
 * digit (and past f for a long double's lead). */
static double hex_carry(Random* r, Directive* d, double v) {
  uint64_t bits = bits_of(v);
  if (((bits >> 52) & 0x7ff) == 0x7ff) return v;
  int k = (int)between(r, 1, 13);
  bits |= ((1ULL << (4 * k)) - 1) << (52 - 4 * k);
  set_precision(d, (int)between(r, 0, k));
  d->star_precision = 0;
  return double_of(bits);
}

static long double hex_carry_long(Random* r, Directive* d, long double v) {
  int negative;
  int biased;
  uint64_t m;
  parts_of(v, &negative, &biased, &m);
  if (biased == 0x7fff) return v;
  int k = (int)between(r, 1, 15);
  /* The integer bit stays as the encoding has it: clear for subnormals. */
  m |= (biased == 0 ? 7ULL << 60 : 15ULL << 60) | (((1ULL << (4 * k)) - 1) << (60 - 4 * k));
  set_precision(d, (int)between(r, 0, k));
  d->star_precision = 0;
  return long_double_of(negative, biased, m);
}

static void float_sample(Random* r, Sample* s, int is_long) {
  Directive* d = &s->d;
  float_directive(r, d, is_long);
  long double value;
  if (is_long) {
    s->kind = kLongDouble;
    s->lf = random_long_double(r, d);
    value = s->lf;
    d->size = "L";
  } else {
    s->kind = kDouble;
    s->f = random_double(r, d);
    value = s->f;
    d->size = chance(r, 10) ? "l" : "";
  }
  star_arguments(r, d);
  char c = d->conversion;
  if ((c == 'a' || c == 'A') && chance(r, 25)) {
    if (is_long) {
      s->lf = hex_carry_long(r, d, s->lf);
      value = s->lf;
    } else {
      s->f = hex_carry(r, d, s->f);
      value = s->f;
    }
  }
  if ((c == 'f' || c == 'F') && is_long && at_least_ten_to_1100(magnitude(value))) {
    /* Not generated: f, F past 1100 integer digits. */
    d->conversion = c == 'f' ? 'e' : 'E';
  }
  if ((c == 'g' || c == 'G') && has_flag(d, '#')) {
    int p = d->precision < 0 ? 6 : d->precision == 0 ? 1 : d->precision;
    /* Not generated: '#' on g, G where rounding carries into the e style. */
    if (p >= 2 && carries_into_exponent_style(value, p)) drop_flag(d, '#');
  }
}

/* ---- integers, characters, strings, pointers */

static const char* const strings[] = {
    "",
    "a",
    "hello",
    "with space",
    "tab\there",
    "\xc3\xa9t\xc3\xa9",
    "a much longer string than the widths used here, for cutting",
    "newline\nand\rreturn",
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567",
};

/* A value of random bit length, so that short numbers are common. */
static uint64_t random_integer(Random* r) {
  int bits = (int)between(r, 0, 64);
  uint64_t v = next_random(r);
  return bits == 64 ? v : v & ((1ULL << bits) - 1);
}

/* The kind each size letter passes for a signed and an unsigned conversion. */
static enum Kind integer_kind(const char* size, int is_signed) {
  if (strcmp(size, "l") == 0) return is_signed ? kLong : kUnsignedLong;
  if (strcmp(size, "ll") == 0) return is_signed ? kLongLong : kUnsignedLongLong;
  if (strcmp(size, "j") == 0) return is_signed ? kIntmax : kUintmax;
  if (strcmp(size, "z") == 0) return is_signed ? kSignedSize : kSize;
  if (strcmp(size, "t") == 0) return is_signed ? kPtrdiff : kSize;
  return is_signed ? kInt : kUnsigned;
}

static void integer_sample(Random* r, Sample* s) {
  Directive* d = &s->d;
  random_flags(r, d);
  d->conversion = "diouxXcsp"[below(r, 9)];
  random_width(r, d);
  set_precision(d, -1);
  if (chance(r, 50)) {
    /* Not generated: more than 300 zeros for an integer precision. */
    set_precision(d, (int)(chance(r, 90) ? below(r, 25) : below(r, 302)));
    d->star_precision = chance(r, 15);
  }
  d->size = "";
  char c = d->conversion;
  if (strchr("diouxX", c) != NULL) d->size = count_sizes[below(r, 8)];
  star_arguments(r, d);
  s->u = random_integer(r);
  if (c == 'c') {
    s->kind = kInt;
    s->u = (uint64_t)between(r, -300, 600);
  } else if (c == 's') {
    s->kind = kString;
    s->string_index = (int)below(r, sizeof strings / sizeof strings[0]);
    /* Not generated: NULL with a precision below 6. */
    if (chance(r, 10) && !(d->precision >= 0 && d->precision < 6)) s->string_index = -1;
    s->s = s->string_index < 0 ? NULL : strings[s->string_index];
  } else if (c == 'p') {
    s->kind = kPointer;
    /* Not generated: '+' and ' ' on p, and the null pointer. */
    drop_flag(d, '+');
    drop_flag(d, ' ');
    if (s->u == 0) s->u = 1;
  } else {
    s->kind = integer_kind(d->size, c == 'd' || c == 'i');
  }
}

/* ---- the calls: every entry point with the arguments the directive takes */

enum Path {
  kSnprintf,
  kSprintf,
  kPrintf,
  kFprintf,
  kDprintf,
  kVsnprintf,
  kVsprintf,
  kVprintf,
  kVfprintf,
  kVdprintf,
};

typedef struct {
  enum Path path;
  char* buffer;
  size_t capacity;
  const char* format;
} Call;

static int call_varargs(const Call* call, ...) {
  va_list ap;
  va_start(ap, call);
  int result;
  switch (call->path) {
    case kVsnprintf:
      result = vsnprintf(call->buffer, call->capacity, call->format, ap);
      break;
    case kVsprintf:
      result = vsprintf(call->buffer, call->format, ap);
      break;
    case kVprintf:
      result = vprintf(call->format, ap);
      break;
    case kVfprintf:
      result = vfprintf(stdout, call->format, ap);
      break;
    default:
      result = vdprintf(1, call->format, ap);
      break;
  }
  va_end(ap);
  return result;
}

#define ANY_PATH(...)                                                           \
  switch (call->path) {                                                         \
    case kSnprintf:                                                             \
      return snprintf(call->buffer, call->capacity, call->format, __VA_ARGS__); \
    case kSprintf:                                                              \
      return sprintf(call->buffer, call->format, __VA_ARGS__);                  \
    case kPrintf:                                                               \
      return printf(call->format, __VA_ARGS__);                                 \
    case kFprintf:                                                              \
      return fprintf(stdout, call->format, __VA_ARGS__);                        \
    case kDprintf:                                                              \
      return dprintf(1, call->format, __VA_ARGS__);                             \
    default:                                                                    \
      return call_varargs(call, __VA_ARGS__);                                   \
  }

#define SNPRINTF_ONLY(...) return snprintf(call->buffer, call->capacity, call->format, __VA_ARGS__);

/* The '*' arguments come first, in the order of the directive. */
#define WITH_STARS(CALL, ...)                                     \
  do {                                                            \
    if (d->star_width && d->star_precision) {                     \
      CALL(d->width_argument, d->precision_argument, __VA_ARGS__) \
    }                                                             \
    if (d->star_width) {                                          \
      CALL(d->width_argument, __VA_ARGS__)                        \
    }                                                             \
    if (d->star_precision) {                                      \
      CALL(d->precision_argument, __VA_ARGS__)                    \
    }                                                             \
    CALL(__VA_ARGS__)                                             \
  } while (0)

static int call_sample(const Call* call, const Sample* s) {
  const Directive* d = &s->d;
  switch (s->kind) {
    case kDouble:
      WITH_STARS(ANY_PATH, s->f);
    case kLongDouble:
      WITH_STARS(ANY_PATH, s->lf);
    case kInt:
      WITH_STARS(ANY_PATH, (int)s->u);
    case kUnsigned:
      WITH_STARS(ANY_PATH, (unsigned)s->u);
    case kLong:
      WITH_STARS(ANY_PATH, (long)s->u);
    case kUnsignedLong:
      WITH_STARS(ANY_PATH, (unsigned long)s->u);
    case kLongLong:
      WITH_STARS(ANY_PATH, (long long)s->u);
    case kUnsignedLongLong:
      WITH_STARS(ANY_PATH, (unsigned long long)s->u);
    case kIntmax:
      WITH_STARS(ANY_PATH, (intmax_t)s->u);
    case kUintmax:
      WITH_STARS(ANY_PATH, (uintmax_t)s->u);
    case kSignedSize:
      WITH_STARS(ANY_PATH, (ssize_t)s->u);
    case kSize:
      WITH_STARS(ANY_PATH, (size_t)s->u);
    case kPtrdiff:
      WITH_STARS(ANY_PATH, (ptrdiff_t)s->u);
    case kString:
      WITH_STARS(ANY_PATH, s->s);
    default:
      WITH_STARS(ANY_PATH, (void*)(uintptr_t)s->u);
  }
}

/* The kinds a %n may follow. */
static int countable(enum Kind kind) {
  return kind == kDouble || kind == kLongDouble || kind == kInt || kind == kUnsigned ||
         kind == kLong || kind == kUnsignedLong || kind == kString;
}

#define COUNT_KINDS(POINTER)                                   \
  switch (s->kind) {                                           \
    case kDouble:                                              \
      WITH_STARS(SNPRINTF_ONLY, s->f, POINTER);                \
    case kLongDouble:                                          \
      WITH_STARS(SNPRINTF_ONLY, s->lf, POINTER);               \
    case kInt:                                                 \
      WITH_STARS(SNPRINTF_ONLY, (int)s->u, POINTER);           \
    case kUnsigned:                                            \
      WITH_STARS(SNPRINTF_ONLY, (unsigned)s->u, POINTER);      \
    case kLong:                                                \
      WITH_STARS(SNPRINTF_ONLY, (long)s->u, POINTER);          \
    case kUnsignedLong:                                        \
      WITH_STARS(SNPRINTF_ONLY, (unsigned long)s->u, POINTER); \
    default:                                                   \
      WITH_STARS(SNPRINTF_ONLY, s->s, POINTER);                \
  }

/* snprintf with a trailing %n into `slot`, through a pointer of the size letters' type. */
static int call_with_count(const Call* call, const Sample* s, unsigned char* slot) {
  const Directive* d = &s->d;
  switch (s->count_size) {
    case 0:
      COUNT_KINDS((signed char*)slot)
    case 1:
      COUNT_KINDS((short*)slot)
    case 2:
      COUNT_KINDS((int*)slot)
    case 3:
      COUNT_KINDS((long*)slot)
    case 4:
      COUNT_KINDS((long long*)slot)
    case 5:
      COUNT_KINDS((intmax_t*)slot)
    case 6:
      COUNT_KINDS((ssize_t*)slot)
    default:
      COUNT_KINDS((ptrdiff_t*)slot)
  }
}

/* ---- one sample */

#define BIG 8192
#define CANARY 0x5a
#define GUARD 16

static char text_buffer[BIG];
static char check_buffer[BIG + GUARD];

static void describe(const Sample* s, uint64_t index) {
  text_unsigned(&line, index);
  text_add(&line, " \"", 2);
  text_escaped(&line, s->format, strlen(s->format));
  text_add(&line, "\" ", 2);
  const Directive* d = &s->d;
  if (d->star_width) {
    text_add(&line, "w:", 2);
    text_signed(&line, d->width_argument);
    text_char(&line, ' ');
  }
  if (d->star_precision) {
    text_add(&line, "p:", 2);
    text_signed(&line, d->precision_argument);
    text_char(&line, ' ');
  }
  switch (s->kind) {
    case kDouble:
      text_add(&line, "d:", 2);
      text_hex(&line, bits_of(s->f), 16);
      break;
    case kLongDouble: {
      int negative;
      int biased;
      uint64_t m;
      parts_of(s->lf, &negative, &biased, &m);
      text_add(&line, "L:", 2);
      text_hex(&line, (uint64_t)(biased | (negative ? 0x8000 : 0)), 4);
      text_hex(&line, m, 16);
      break;
    }
    case kString:
      text_add(&line, "s:", 2);
      text_signed(&line, s->string_index);
      break;
    default:
      text_add(&line, "x:", 2);
      text_hex(&line, s->u, 16);
      break;
  }
}

static int canary_intact(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if ((unsigned char)p[i] != CANARY) return 0;
  }
  return 1;
}

static void record_result(const char* tag, size_t tag_length, int result) {
  text_add(&line, tag, tag_length);
  text_add(&line, " =", 2);
  text_signed(&line, result);
}

/* A bounded call: what the buffer of capacity `capacity` must hold is the first
 * capacity - 1 bytes of the full text and a NUL, and nothing past the capacity changes. */
static void check_bounded(const Sample* s, enum Path path, size_t capacity, int use_null,
                          size_t length) {
  memset(check_buffer, CANARY, capacity + GUARD);
  Call call = {path, use_null ? NULL : check_buffer, capacity, s->format};
  int result = call_sample(&call, s);
  char tag[24];
  Text t = {tag, 0, sizeof tag};
  text_string(&t, path == kSnprintf ? " ;t" : " ;u");
  text_unsigned(&t, capacity);
  if (use_null) text_char(&t, 'N');
  record_result(tag, t.n, result);
  if (use_null) return;
  int ok = canary_intact(check_buffer + capacity, GUARD);
  if (capacity > 0) {
    size_t stored = length < capacity - 1 ? length : capacity - 1;
    ok = ok && memcmp(check_buffer, text_buffer, stored) == 0 && check_buffer[stored] == '\0';
  }
  if (ok) {
    text_add(&line, " ok", 3);
  } else {
    text_add(&line, " bad ", 5);
    text_escaped(&line, check_buffer, capacity + GUARD);
  }
}

static void check_unbounded(const Sample* s, enum Path path, size_t length) {
  memset(check_buffer, CANARY, sizeof check_buffer);
  Call call = {path, check_buffer, 0, s->format};
  int result = call_sample(&call, s);
  record_result(path == kSprintf ? " ;S" : " ;V", 3, result);
  int ok = memcmp(check_buffer, text_buffer, length) == 0 && check_buffer[length] == '\0' &&
           canary_intact(check_buffer + length + 1, GUARD - 1);
  if (ok) {
    text_add(&line, " ok", 3);
  } else {
    size_t shown = length + GUARD;
    text_add(&line, " bad ", 5);
    text_escaped(&line, check_buffer, shown);
  }
}

/* The stream and descriptor paths print into the output itself, between the line's own
 * pieces; a descriptor write passes the stream's buffer, which goes out first. */
static void check_direct(const Sample* s, enum Path path) {
  static const char tags[] = "PFDQGE";
  char tag[4] = {' ', ';',
                 tags[path == kPrintf     ? 0
                      : path == kFprintf  ? 1
                      : path == kDprintf  ? 2
                      : path == kVprintf  ? 3
                      : path == kVfprintf ? 4
                                          : 5],
                 ' '};
  text_add(&line, tag, 4);
  line_out();
  if (path == kDprintf || path == kVdprintf) fflush(stdout);
  Call call = {path, NULL, 0, s->format};
  int result = call_sample(&call, s);
  record_result("", 0, result);
}

static void second_call(Random* r, const Sample* s, size_t length) {
  int choice = (int)below(r, 1000);
  if (choice < 350) return;
  if (choice < 550) {
    size_t capacity;
    int kind = (int)below(r, 10);
    if (kind < 4) {
      capacity = (size_t)below(r, length + 2 < 8 ? length + 2 : 8);
    } else if (kind < 8) {
      capacity = (size_t)below(r, length + 2);
    } else {
      capacity = length + (size_t)below(r, 2);
    }
    check_bounded(s, choice < 500 ? kSnprintf : kVsnprintf, capacity, 0, length);
    return;
  }
  if (choice < 600) {
    check_bounded(s, chance(r, 50) ? kSnprintf : kVsnprintf, 0, chance(r, 50), length);
    return;
  }
  if (choice < 750) {
    check_unbounded(s, choice < 700 ? kSprintf : kVsprintf, length);
    return;
  }
  if (!all_printable(text_buffer, length)) return;
  if (choice < 998) {
    static const enum Path streams[] = {kPrintf, kFprintf, kVprintf, kVfprintf};
    check_direct(s, streams[below(r, 4)]);
  } else {
    check_direct(s, chance(r, 50) ? kDprintf : kVdprintf);
  }
}

static void run_sample(const char* mode, uint64_t seed, uint64_t index) {
  Random r = {seed ^ (index * 0x2545F4914F6CDD1DULL)};
  Sample s;
  memset(&s, 0, sizeof s);
  s.count_size = -1;
  s.string_index = -1;
  if (mode[0] == 'i') {
    integer_sample(&r, &s);
  } else {
    float_sample(&r, &s, mode[0] == 'l');
  }
  Text format = {s.format, 0, sizeof s.format};
  random_literal(&r, &format);
  directive_text(&s.d, &format);
  random_literal(&r, &format);
  if (countable(s.kind) && chance(&r, 5)) {
    s.count_size = (int)below(&r, 8);
    text_char(&format, '%');
    text_string(&format, count_sizes[s.count_size]);
    text_char(&format, 'n');
    random_literal(&r, &format);
  }
  describe(&s, index);

  Call call = {kSnprintf, text_buffer, BIG, s.format};
  unsigned char slot[8 + 2 * GUARD];
  int result;
  if (s.count_size >= 0) {
    memset(slot, 0xa5, sizeof slot);
    result = call_with_count(&call, &s, slot + GUARD);
  } else {
    result = call_sample(&call, &s);
  }
  record_result("", 0, result);
  text_char(&line, ' ');
  size_t length = result < 0 ? 0 : result >= BIG ? BIG - 1 : (size_t)result;
  text_escaped(&line, text_buffer, length);
  if (text_buffer[length] != '\0') text_add(&line, " !nul", 5);
  if (s.count_size >= 0) {
    uint64_t stored;
    memcpy(&stored, slot + GUARD, 8);
    text_add(&line, " n", 2);
    text_hex(&line, stored, 16);
    int intact = 1;
    for (int i = 0; i < GUARD; ++i) {
      intact = intact && slot[i] == 0xa5 && slot[GUARD + 8 + i] == 0xa5;
    }
    if (!intact) text_add(&line, " !guard", 7);
  } else {
    second_call(&r, &s, length);
  }
  text_char(&line, '\n');
  line_out();
}

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[1], "double") != 0 && strcmp(argv[1], "long") != 0 &&
                    strcmp(argv[1], "integer") != 0)) {
    fputs("usage: printf_gen double|long|integer SEED FIRST COUNT\n", stderr);
    return 2;
  }
  static char stdout_buffer[1 << 16];
  setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  make_powers_of_ten();
  make_ten_to_1100();
  uint64_t seed = strtoull(argv[2], NULL, 10);
  uint64_t first = strtoull(argv[3], NULL, 10);
  uint64_t count = strtoull(argv[4], NULL, 10);
  for (uint64_t i = first; i < first + count; ++i) run_sample(argv[1], seed, i);
  return fflush(stdout) == 0 ? 0 : 3;
}
