/* Deterministic inputs for the differential tests of strtod, strtof, strtold and qsort,
 * and what the C library under test makes of them. The same source is built as a velmora
 * program on our libc and as a host program on the host's C library; the driver runs both
 * with the same arguments and compares their output line by line:
 *
 *   conv_gen strtod SEED COUNT    lines "BITS CONSUMED ERANGE INPUT"
 *   conv_gen strtof SEED COUNT    the same for float
 *   conv_gen strtold SEED COUNT   the same for long double: BITS is the 16-bit sign and
 *                                 exponent, then the 64-bit significand, in hexadecimal
 *   conv_gen qsort SEED COUNT     lines "CASE SIZE COUNT HASH" of sorted arrays
 *   conv_gen scanf SEED COUNT     lines "FORMAT|INPUT|sscanf RESULT SLOTS|fscanf RESULT
 *                                 SLOTS NEXT POSITION": a format of a few directives
 *                                 on matching input (now and then cut short or spoiled),
 *                                 through sscanf and through fscanf on a memory stream,
 *                                 with every slot's bytes afterwards and the byte and
 *                                 position the stream is left at
 *
 * The inputs are built from the seed alone, without the library's own formatting except
 * for the %.17g, %.9g and %.21Lg forms of random values; the input is part of every line,
 * so a difference there shows as such. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "../support/gen_support.h"

/* ---- random numbers */

/* Uniform in [low, high]. */
static int64_t random_between(int64_t low, int64_t high) {
  return low + (int64_t)(next_random() % (uint64_t)(high - low + 1));
}

/* ---- text being built */

#define TEXT_SIZE 16384

typedef struct {
  char s[TEXT_SIZE];
  size_t n;
} Text;

static void text_add(Text* t, const char* s, size_t n) {
  if (t->n + n >= TEXT_SIZE) n = TEXT_SIZE - 1 - t->n;
  memcpy(t->s + t->n, s, n);
  t->n += n;
  t->s[t->n] = '\0';
}

static void text_char(Text* t, char c) {
  text_add(t, &c, 1);
}

static void text_repeat(Text* t, char c, int64_t count) {
  for (int64_t i = 0; i < count; ++i) text_char(t, c);
}

static void text_int(Text* t, int64_t value) {
  char digits[24];
  snprintf(digits, sizeof digits, "%lld", (long long)value);
  text_add(t, digits, strlen(digits));
}

/* ---- exact decimal digits of m × 2^e: the integer digit string S and the exponent X
 * with value = S × 10^X, S without leading or trailing zeros. */

#define LIMBS 1300 /* base 10^9; 5^16446 × 2^65 has under 11,520 digits */

typedef struct {
  char digits[LIMBS * 9 + 1];
  int count;
  int64_t exponent;
} Decimal;

typedef unsigned __int128 u128;

static void exact_decimal(u128 m, int64_t e, Decimal* d) {
  uint32_t limb[LIMBS];
  int n = 0;
  while (m != 0) {
    limb[n++] = (uint32_t)(m % 1000000000u);
    m /= 1000000000u;
  }
  /* Multiply by 2^e, or by 5^-e with the point -e places from the right. */
  int64_t left = e >= 0 ? e : -e;
  while (left > 0) {
    int step = left > 13 ? 13 : (int)left;
    uint64_t factor = 1;
    for (int i = 0; i < step; ++i) factor *= e >= 0 ? 2 : 5;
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
    left -= step;
  }
  d->count = 0;
  for (int i = n - 1; i >= 0; --i) {
    char chunk[10];
    snprintf(chunk, sizeof chunk, i == n - 1 ? "%u" : "%09u", limb[i]);
    memcpy(d->digits + d->count, chunk, strlen(chunk));
    d->count += (int)strlen(chunk);
  }
  d->exponent = e >= 0 ? 0 : e;
  while (d->count > 1 && d->digits[d->count - 1] == '0') {
    --d->count;
    ++d->exponent;
  }
  d->digits[d->count] = '\0';
}

/* Writes S × 10^X in a random one of the forms a program might meet: digits with a point
 * somewhere and an exponent, or plain positional notation when that is short. */
static void text_decimal(Text* t, const char* s, size_t n, int64_t x) {
  int64_t form = random_between(0, 3);
  if (form == 0 && x <= 0 && -x <= 400) {
    if ((int64_t)n > -x) {
      text_add(t, s, n - (size_t)(-x));
      if (x != 0) {
        text_char(t, '.');
        text_add(t, s + n - (size_t)(-x), (size_t)(-x));
      }
    } else {
      text_add(t, "0.", 2);
      text_repeat(t, '0', -x - (int64_t)n);
      text_add(t, s, n);
    }
    return;
  }
  if (form == 1 && x >= 0 && x <= 30) {
    text_add(t, s, n);
    text_repeat(t, '0', x);
    return;
  }
  size_t point = (size_t)random_between(0, (int64_t)n);
  text_add(t, s, point);
  if (point < n) {
    text_char(t, '.');
    text_add(t, s + point, n - point);
  }
  text_char(t, random_between(0, 1) ? 'e' : 'E');
  int64_t exponent = x + (int64_t)(n - point);
  if (exponent >= 0 && random_between(0, 1)) text_char(t, '+');
  text_int(t, exponent);
}

/* ---- formats */

typedef struct {
  int precision;     /* mantissa bits with the hidden one */
  int exponent_bits; /* width of the exponent field */
  int64_t min_k;     /* value m × 2^k, m < 2^precision */
  int64_t max_k;
  const char* random_form; /* printf form that reads back exactly */
} Format;

static const Format double_format = {53, 11, -1074, 971, "%.17g"};
static const Format float_format = {24, 8, -149, 104, "%.9g"};
/* x87 extended: the 64 bits include the integer bit, which the encoding holds as well. */
static const Format long_double_format = {64, 15, -16445, 16320, "%.21Lg"};

static long double long_double_of(uint64_t significand, uint16_t sign_exponent) {
  unsigned char bytes[sizeof(long double)];
  memset(bytes, 0, sizeof bytes);
  memcpy(bytes, &significand, 8);
  memcpy(bytes + 8, &sign_exponent, 2);
  long double v;
  memcpy(&v, bytes, sizeof v);
  return v;
}

/* A random finite positive value m × 2^k of the format, from its bit fields. */
static void random_value(const Format* f, uint64_t* m, int64_t* k) {
  uint64_t field = next_random() % ((1ULL << f->exponent_bits) - 1);
  uint64_t fraction = next_random() & ((1ULL << (f->precision - 1)) - 1);
  if (field == 0) {
    *m = fraction;
    *k = f->min_k;
  } else {
    *m = fraction | (1ULL << (f->precision - 1));
    *k = f->min_k + (int64_t)field - 1;
  }
}

static void random_form(Text* t, const Format* f, int64_t low_field, int64_t high_field) {
  uint64_t fraction = next_random() & ((1ULL << (f->precision - 1)) - 1);
  uint64_t field = (uint64_t)random_between(low_field, high_field);
  uint64_t bits = (field << (f->precision - 1)) | fraction;
  char text[64];
  if (f == &long_double_format) {
    uint64_t m = field == 0 ? fraction : fraction | (1ULL << 63);
    snprintf(text, sizeof text, f->random_form, long_double_of(m, (uint16_t)field));
  } else if (f == &double_format) {
    double v;
    memcpy(&v, &bits, sizeof v);
    snprintf(text, sizeof text, f->random_form, v);
  } else {
    uint32_t b32 = (uint32_t)bits;
    float v;
    memcpy(&v, &b32, sizeof v);
    snprintf(text, sizeof text, f->random_form, (double)v);
  }
  if (random_between(0, 3) == 0) text_char(t, '-');
  text_add(t, text, strlen(text));
}

/* A halfway point between two neighbours of the format, exact, a little above (a 1 after
 * a long run of zeros) or a little below (its last digit lowered, then a long run of
 * nines). */
static void halfway(Text* t, uint64_t m, int64_t k) {
  static Decimal d;
  exact_decimal(2 * (u128)m + 1, k - 1, &d);
  static char s[TEXT_SIZE];
  size_t n = (size_t)d.count;
  memcpy(s, d.digits, n);
  int64_t x = d.exponent;
  int64_t tail = random_between(1, random_between(0, 3) == 0 ? 3000 : 40);
  switch (random_between(0, 2)) {
    case 0:
      break;
    case 1:
      memset(s + n, '0', (size_t)tail - 1);
      s[n + (size_t)tail - 1] = '1';
      n += (size_t)tail;
      x -= tail;
      break;
    default:
      s[n - 1] = (char)(s[n - 1] - 1);
      memset(s + n, '9', (size_t)tail);
      n += (size_t)tail;
      x -= tail;
      break;
  }
  text_decimal(t, s, n, x);
}

static void random_halfway(Text* t, const Format* f) {
  uint64_t m;
  int64_t k;
  random_value(f, &m, &k);
  /* The one below the largest value is the overflow threshold. */
  if (random_between(0, 15) == 0) {
    m = (~0ULL >> (64 - f->precision)) - (uint64_t)random_between(0, 1);
    k = f->max_k;
  }
  halfway(t, m, k);
}

/* Random digits, 20 to 5000 of them, around a random power of ten in range. */
static void long_digits(Text* t, int64_t low_exponent, int64_t high_exponent) {
  static char s[TEXT_SIZE];
  size_t n = (size_t)random_between(20, random_between(0, 7) == 0 ? 5000 : 60);
  for (size_t i = 0; i < n; ++i) s[i] = (char)('0' + random_between(0, 9));
  if (s[0] == '0') s[0] = '1';
  /* Long runs of 0 or 9 after the first 17 digits bring values close to ties. */
  if (random_between(0, 1)) {
    char fill = random_between(0, 1) ? '0' : '9';
    for (size_t i = (size_t)random_between(15, 20); i + 1 < n; ++i) s[i] = fill;
  }
  int64_t leading = random_between(low_exponent, high_exponent);
  text_decimal(t, s, n, leading - (int64_t)n + 1);
}

/* Hexadecimal text: a random mantissa, or a halfway point with a tail as for decimals,
 * with the point placed at random. */
static void hex_text(Text* t, const Format* f) {
  static char s[TEXT_SIZE];
  size_t n = 0;
  int64_t exp2;
  if (random_between(0, 1)) {
    uint64_t m;
    int64_t k;
    random_value(f, &m, &k);
    u128 h = 2 * (u128)m + 1;
    exp2 = k - 1;
    int64_t tail = random_between(1, 30);
    int64_t kind = random_between(0, 2);
    if (kind == 2) h -= 1;
    char digits[18];
    int places = 0;
    for (u128 v = h; v != 0; v >>= 4) ++places;
    for (int i = places - 1; i >= 0; --i)
      digits[places - 1 - i] = "0123456789abcdef"[(h >> (4 * i)) & 15];
    memcpy(s, digits, (size_t)places);
    n = (size_t)places;
    if (kind == 1) {
      memset(s + n, '0', (size_t)tail - 1);
      s[n + (size_t)tail - 1] = '1';
    } else if (kind == 2) {
      memset(s + n, 'f', (size_t)tail);
    }
    if (kind != 0) {
      n += (size_t)tail;
      exp2 -= 4 * tail;
    }
  } else {
    n = (size_t)random_between(1, 40);
    for (size_t i = 0; i < n; ++i) s[i] = "0123456789abcdefABCDEF"[random_between(0, 21)];
    exp2 = random_between(f->min_k - 130, f->max_k + 130);
  }
  if (random_between(0, 3) == 0) text_char(t, '-');
  text_add(t, random_between(0, 1) ? "0x" : "0X", 2);
  size_t point = (size_t)random_between(0, (int64_t)n);
  text_add(t, s, point);
  if (point < n || random_between(0, 1)) text_char(t, '.');
  text_add(t, s + point, n - point);
  text_char(t, random_between(0, 1) ? 'p' : 'P');
  text_int(t, exp2 + 4 * (int64_t)(n - point));
}

static const char* const special_texts[] = {
    "0",
    "-0",
    "+0.0e12",
    "inf",
    "-Infinity",
    "INFINIT",
    "nan",
    "-nan",
    "NaN()",
    "nanx",
    "1e",
    "1e+",
    "1e-x",
    ".5",
    "5.",
    "-.e5",
    ".",
    "+",
    "",
    "  \t42",
    "0x",
    "0x.",
    "0x.8",
    "0X1P",
    "0x1p-",
    "1e-400",
    "1e309",
    "-1e309",
    "4e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "1e23",
    "8.589973e9",
    "9007199254740993",
    "9007199254740992.5",
    "0.000001e-319",
    "123abc",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.797693134862315807e308",
    "3.4028235e38",
    "3.40282357e38",
    "1.4e-45",
    "7e-46",
    "7.1e-46",
    "1.1754943e-38",
    "00000000000000000000001.5",
    "0.0000000000000000000001",
    /* Around the ends of the long double range. */
    "1e4932",
    "1.18973149535723176502e4932",
    "1.18973149535723176505e4932",
    "1.18973149535723176508e4932",
    "1e4933",
    "-1e4933",
    "1e5000",
    "3.64519953188247460253e-4951",
    "1.82259976594123730126e-4951",
    "1.82259976594123730127e-4951",
    "1e-4951",
    "1e-4952",
    "3.3621031431120935063e-4932",
    "0x1p16383",
    "0x1.ffffffffffffffffp16383",
    "0x1p16384",
    "0x1p-16445",
    "0x1p-16446",
    "0x1.0000000000000001p-16446",
    "0x3p-16447",
    "0x1.00000000000000008p0",
    "0x1.00000000000000018p0",
    "18446744073709551617",
    "18446744073709551617.0000000000000000000001",
};

static void float_input(Text* t, const Format* f) {
  uint64_t field_max = (1ULL << f->exponent_bits) - 2;
  switch (random_between(0, 9)) {
    case 0:
    case 1:
      random_form(t, f, 1, (int64_t)field_max);
      break;
    case 2:
      random_form(t, f, 0, 1); /* subnormal numbers and the smallest normal ones */
      break;
    case 3:
      random_form(t, f, (int64_t)field_max - 1, (int64_t)field_max);
      break;
    case 4:
    case 5:
      random_halfway(t, f);
      break;
    case 6:
      if (f == &long_double_format) {
        long_digits(t, -4960, 4940);
      } else if (f == &double_format) {
        long_digits(t, -330, 310);
      } else {
        long_digits(t, -50, 40);
      }
      break;
    case 7:
      hex_text(t, f);
      break;
    case 8: {
      /* Short decimals: up to 19 digits, exponents where the fast cases end. */
      static char s[32];
      size_t n = (size_t)random_between(1, 20);
      for (size_t i = 0; i < n; ++i) s[i] = (char)('0' + random_between(0, 9));
      text_decimal(t, s, n, random_between(-30, 30));
      break;
    }
    default: {
      size_t count = sizeof special_texts / sizeof special_texts[0];
      const char* s = special_texts[random_between(0, (int64_t)count - 1)];
      text_add(t, s, strlen(s));
      break;
    }
  }
}

static void run_float(const Format* f, uint64_t count) {
  static Text t;
  for (uint64_t i = 0; i < count; ++i) {
    t.n = 0;
    t.s[0] = '\0';
    float_input(&t, f);
    char* end;
    errno = 0;
    uint64_t bits;
    if (f == &long_double_format) {
      long double v = strtold(t.s, &end);
      unsigned char bytes[sizeof v];
      memcpy(bytes, &v, sizeof v);
      uint16_t top;
      memcpy(&top, bytes + 8, 2);
      memcpy(&bits, bytes, 8);
      put_hex(top, 4);
      put_hex(bits, 16);
    } else if (f == &double_format) {
      double v = strtod(t.s, &end);
      memcpy(&bits, &v, sizeof bits);
      put_hex(bits, 16);
    } else {
      float v = strtof(t.s, &end);
      uint32_t b32;
      memcpy(&b32, &v, sizeof b32);
      put_hex(b32, 8);
    }
    put_string(" ");
    put_unsigned((uint64_t)(end - t.s));
    put_string(errno == ERANGE ? " 1 " : " 0 ");
    put_text(t.s, t.n);
    put_string("\n");
  }
}

/* ---- scanf: formats and inputs that agree, now and then spoiled */

#define SLOTS 4
#define SLOT_SIZE 48

typedef struct {
  char format[512];
  size_t format_length;
  char input[1024];
  size_t input_length;
  size_t slot_bytes[SLOTS]; /* how many bytes of each slot to show */
  int slots;
  int ended; /* the input stops before the next directive's item */
} ScanCase;

static void case_format(ScanCase* c, const char* s) {
  size_t n = strlen(s);
  if (c->format_length + n < sizeof c->format) {
    memcpy(c->format + c->format_length, s, n + 1);
    c->format_length += n;
  }
}

static void case_input(ScanCase* c, const char* s) {
  size_t n = strlen(s);
  if (c->input_length + n < sizeof c->input) {
    memcpy(c->input + c->input_length, s, n + 1);
    c->input_length += n;
  }
}

static int take_slot(ScanCase* c, size_t bytes) {
  if (c->slots == SLOTS) return 0;
  c->slot_bytes[c->slots++] = bytes;
  return 1;
}

static void random_word(char* out, const char* alphabet, size_t length) {
  size_t n = strlen(alphabet);
  for (size_t i = 0; i < length; ++i) out[i] = alphabet[random_between(0, (int64_t)n - 1)];
  out[length] = '\0';
}

/* An optional width that does not cut the item: numeric items cut short could leave a
 * text that is only the start of a number, where libraries differ by design. */
static void whole_width(char* piece, size_t length) {
  if (random_between(0, 2) == 0) {
    char width[16];
    snprintf(width, sizeof width, "%d", (int)(length + (size_t)random_between(0, 3)));
    strcat(piece, width);
  }
}

static void integer_directive(ScanCase* c, char* piece, char* token) {
  static const char* const sizes[] = {"hh", "h", "", "l", "ll"};
  static const size_t widths[] = {1, 2, 4, 8, 8};
  int size = (int)random_between(0, 4);
  const char conversion = "diuxXo"[random_between(0, 5)];
  int bits = (int)widths[size] * 8;
  /* Below 2^(bits - 1): the value fits the stored type, signed or not. */
  unsigned long long v = next_random() >> (64 - random_between(1, bits - 1));
  int is_signed = conversion == 'd' || conversion == 'i';
  const char* sign = is_signed && random_between(0, 2) == 0 ? "-"
                     : random_between(0, 9) == 0            ? "+"
                                                            : "";
  int base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
  if (conversion == 'i') base = (int)"\x0a\x10\x08"[random_between(0, 2)];
  if (base == 16) {
    const char* prefix =
        conversion == 'i' || random_between(0, 1) ? (random_between(0, 1) ? "0x" : "0X") : "";
    snprintf(token, 64, random_between(0, 1) ? "%s%s%llx" : "%s%s%llX", sign, prefix, v);
  } else if (base == 8) {
    snprintf(token, 64, "%s0%llo", sign, v);
  } else {
    snprintf(token, 64, "%s%llu", sign, v);
  }
  whole_width(piece, strlen(token));
  strcat(piece, sizes[size]);
  size_t n = strlen(piece);
  piece[n] = conversion;
  piece[n + 1] = '\0';
  take_slot(c, widths[size]);
}

static void float_directive(ScanCase* c, char* piece, char* token) {
  int size = (int)random_between(0, 2); /* float, double, long double */
  const char conversion = "aAeEfFgG"[random_between(0, 7)];
  switch (random_between(0, 3)) {
    case 0: {
      uint64_t bits = next_random();
      double v;
      memcpy(&v, &bits, sizeof v);
      snprintf(token, 64, "%.17g", v);
      break;
    }
    case 1: {
      uint64_t bits = next_random();
      double v;
      memcpy(&v, &bits, sizeof v);
      snprintf(token, 64, "%a", v);
      break;
    }
    case 2:
      snprintf(token, 64, "%lld.%llde%d", (long long)random_between(-999, 999),
               (long long)random_between(0, 99999), (int)random_between(-40, 40));
      break;
    default:
      snprintf(token, 64, "%.21Lg",
               long_double_of(next_random() | (1ULL << 63), (uint16_t)random_between(1, 0x7ffe)));
      break;
  }
  whole_width(piece, strlen(token));
  strcat(piece, size == 0 ? "" : size == 1 ? "l" : "L");
  size_t n = strlen(piece);
  piece[n] = conversion;
  piece[n + 1] = '\0';
  take_slot(c, size == 0 ? 4 : size == 1 ? 8 : 10);
}

/* One directive and the input it matches, separated from the next by white space. Once
 * every slot is taken, only directives that store nothing follow. */
static void scan_directive(ScanCase* c) {
  char piece[32] = "%";
  char token[64] = "";
  int full = c->slots == SLOTS;
  switch (full ? random_between(8, 9) : random_between(0, 10)) {
    case 0:
    case 1:
    case 2:
      integer_directive(c, piece, token);
      break;
    case 3:
    case 4:
      float_directive(c, piece, token);
      break;
    case 5: /* %s, its width may cut the word; what it leaves starts no number */
      random_word(token, "abcdfghjkmoqrstuvwyz,", (size_t)random_between(1, 12));
      if (random_between(0, 1)) {
        char width[8];
        snprintf(width, sizeof width, "%d", (int)random_between(1, 14));
        strcat(piece, width);
      }
      strcat(piece, "s");
      take_slot(c, SLOT_SIZE);
      break;
    case 6: { /* %c takes exactly its width, white space included */
      size_t w = (size_t)random_between(1, 5);
      random_word(token, "xyz w", w);
      token[0] = 'x';
      char width[8];
      snprintf(width, sizeof width, "%d", (int)w);
      if (w > 1 || random_between(0, 1)) strcat(piece, width);
      strcat(piece, "c");
      take_slot(c, w);
      break;
    }
    case 7: { /* a scan set, or its complement */
      int negated = (int)random_between(0, 1);
      random_word(token, negated ? "abc123" : "abc", (size_t)random_between(1, 8));
      strcat(piece, negated ? "[^ ,;\t\n]" : "[cba]");
      take_slot(c, SLOT_SIZE);
      break;
    }
    case 8: /* suppressed, or a literal */
      if (random_between(0, 1)) {
        snprintf(token, sizeof token, "%d", (int)random_between(-99999, 99999));
        strcat(piece, "*d");
      } else {
        strcpy(piece, random_between(0, 1) ? ";" : "%%");
        strcpy(token, piece[0] == ';' ? ";" : "%");
      }
      break;
    case 9:
      strcpy(piece, random_between(0, 1) ? "," : "=");
      strcpy(token, piece);
      break;
    default: /* the count so far, which stores but takes no input */
      strcat(piece, random_between(0, 1) ? "n" : "hhn");
      take_slot(c, piece[1] == 'n' ? 4 : 1);
      break;
  }
  case_format(c, piece);
  case_format(c, " ");
  /* Now and then the input goes wrong, and ends there: a letter that starts no number,
   * or nothing. (Items after a wrong one could be cut anywhere, into texts that only
   * start a number.) */
  int64_t spoil = random_between(0, 39);
  if (c->ended) return;
  if (spoil == 0) {
    case_input(c, "q ");
    c->ended = 1;
  } else if (spoil == 1) {
    c->ended = 1;
  } else {
    case_input(c, token);
    static const char* const gaps[] = {" ", "\t", "\n", "  ", " \n "};
    case_input(c, gaps[random_between(0, 4)]);
  }
}

static void put_escaped(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char ch = (unsigned char)s[i];
    if (ch >= ' ' && ch <= '~' && ch != '\\' && ch != '|') {
      put_text((const char*)&ch, 1);
    } else {
      put_string("\\x");
      put_hex(ch, 2);
    }
  }
}

static void put_slots(unsigned char slots[SLOTS][SLOT_SIZE], const ScanCase* c) {
  for (int i = 0; i < c->slots; ++i) {
    put_string(" ");
    for (size_t b = c->slot_bytes[i]; b > 0; --b) put_hex(slots[i][b - 1], 2);
  }
}

static int scan_with(FILE* stream, const char* input, const char* format,
                     unsigned char slots[SLOTS][SLOT_SIZE]) {
  memset(slots, 0xAA, SLOTS * SLOT_SIZE);
  if (stream != NULL) return fscanf(stream, format, slots[0], slots[1], slots[2], slots[3]);
  return sscanf(input, format, slots[0], slots[1], slots[2], slots[3]);
}

static void run_scanf(uint64_t count) {
  static ScanCase c;
  static unsigned char slots[SLOTS][SLOT_SIZE];
  for (uint64_t i = 0; i < count; ++i) {
    memset(&c, 0, sizeof c);
    for (int64_t n = random_between(1, 5); n > 0; --n) scan_directive(&c);
    /* The slots past the last one a directive takes are not shown. */
    put_escaped(c.format, c.format_length);
    put_string("|");
    put_escaped(c.input, c.input_length);
    put_string("|sscanf ");
    int result = scan_with(NULL, c.input, c.format, slots);
    put_string(result < 0 ? "-" : "");
    put_unsigned((uint64_t)(result < 0 ? -result : result));
    put_slots(slots, &c);
    put_string("|fscanf ");
    FILE* stream = fmemopen(c.input, c.input_length > 0 ? c.input_length : 1, "r");
    if (stream == NULL) exit(4);
    if (c.input_length == 0) fgetc(stream); /* a stream with nothing in it */
    result = scan_with(stream, c.input, c.format, slots);
    put_string(result < 0 ? "-" : "");
    put_unsigned((uint64_t)(result < 0 ? -result : result));
    put_slots(slots, &c);
    long position = ftell(stream);
    int next = fgetc(stream);
    put_string(" ");
    put_string(next < 0 ? "-" : "");
    put_unsigned((uint64_t)(next < 0 ? -next : next));
    put_string(" ");
    put_unsigned((uint64_t)position);
    put_string("\n");
    fclose(stream);
  }
}

/* ---- qsort: arrays of records under a total order, hashed after sorting */

static size_t record_size;

/* The key is the first 4 bytes (signed), the rest of the record breaks ties byte by byte,
 * so no two different records compare equal. */
static int compare_records(const void* a, const void* b) {
  int32_t ka;
  int32_t kb;
  memcpy(&ka, a, sizeof ka);
  memcpy(&kb, b, sizeof kb);
  if (ka != kb) return ka < kb ? -1 : 1;
  return memcmp((const char*)a + 4, (const char*)b + 4, record_size - 4);
}

static int compare_bytes(const void* a, const void* b) {
  return (int)*(const unsigned char*)a - (int)*(const unsigned char*)b;
}

static void run_qsort(uint64_t count) {
  static const size_t sizes[] = {1, 4, 5, 8, 12, 24, 40};
  static unsigned char data[600 * 40];
  for (uint64_t c = 0; c < count; ++c) {
    size_t size = sizes[random_between(0, 6)];
    size_t n = (size_t)random_between(0, random_between(0, 3) == 0 ? 600 : 40);
    /* Few distinct keys, so many records share one. */
    int64_t keys = random_between(1, 1000);
    for (size_t i = 0; i < n * size; ++i) data[i] = (unsigned char)next_random();
    if (size >= 4) {
      for (size_t i = 0; i < n; ++i) {
        int32_t key = (int32_t)random_between(-keys, keys);
        memcpy(data + i * size, &key, sizeof key);
      }
    }
    record_size = size;
    qsort(data, n, size, size >= 4 ? compare_records : compare_bytes);
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < n * size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ULL;
    put_unsigned(c);
    put_string(" ");
    put_unsigned(size);
    put_string(" ");
    put_unsigned(n);
    put_string(" ");
    put_hex(hash, 16);
    put_string("\n");
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    put_string("usage: conv_gen strtod|strtof|strtold|scanf|qsort SEED COUNT\n");
    flush_out();
    return 2;
  }
  rng_state = strtoull(argv[2], 0, 10);
  uint64_t count = strtoull(argv[3], 0, 10);
  if (strcmp(argv[1], "strtod") == 0) {
    run_float(&double_format, count);
  } else if (strcmp(argv[1], "strtof") == 0) {
    run_float(&float_format, count);
  } else if (strcmp(argv[1], "strtold") == 0) {
    run_float(&long_double_format, count);
  } else if (strcmp(argv[1], "scanf") == 0) {
    run_scanf(count);
  } else if (strcmp(argv[1], "qsort") == 0) {
    run_qsort(count);
  } else {
    return 2;
  }
  flush_out();
  return 0;
}
