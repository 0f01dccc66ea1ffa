#include "stdlib/float_text.hpp"

#include <ctype.h>

namespace libc {
namespace {

constexpr int64_t kExponentDigitsStop = 99999;
constexpr int kHexRoomShift = 60;  // a mantissa below 2^60 has room for four more bits
constexpr int kWideHexRoomShift = 124;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether s begins with `word` (lower case) in any case.
bool starts_with_word(const char* s, const char* word) {
  for (; *word != '\0'; ++s, ++word) {
    if (tolower(static_cast<unsigned char>(*s)) != *word) return false;
  }
  return true;
}

// An exponent part after a mantissa ending at p: the marker, an optional sign and at
// least one digit, or nothing at all. Moves p past it.
int64_t exponent_part(const char*& p, char marker) {
  if (tolower(static_cast<unsigned char>(*p)) != marker) return 0;
  const char* q = p + 1;
  bool negative = *q == '-';
  if (*q == '+' || *q == '-') ++q;
  if (!is_digit(*q)) return 0;
  int64_t value = 0;
  for (; is_digit(*q); ++q) {
    if (value <= kExponentDigitsStop) value = value * 10 + (*q - '0');
  }
  p = q;
  return negative ? -value : value;
}

// Hexadecimal digits into a mantissa while it is below 2^kRoomShift (room for four more
// bits); digits beyond add 4 to the exponent (integer digits) or nothing (fraction
// digits), and a nonzero one among them makes the mantissa sticky.
template <typename Mantissa, int kRoomShift>
struct HexDigits {
  Mantissa mantissa = 0;
  int64_t exponent = 0;
  bool sticky = false;

  void digit(int d, bool fraction) {
    if ((mantissa >> kRoomShift) == 0) {
      mantissa = mantissa * 16 + static_cast<Mantissa>(d);
      if (fraction) exponent -= 4;
    } else {
      if (!fraction) exponent += 4;
      sticky |= d != 0;
    }
  }
};

void scan_hex(const char* p, FloatText& t) {
  HexDigits<uint64_t, kHexRoomShift> narrow;
  HexDigits<unsigned __int128, kWideHexRoomShift> wide;
  for (int d; (d = hex_value(*p)) >= 0; ++p) {
    narrow.digit(d, false);
    wide.digit(d, false);
  }
  if (*p == '.') {
    for (int d; (d = hex_value(*++p)) >= 0;) {
      narrow.digit(d, true);
      wide.digit(d, true);
    }
  }
  int64_t written = exponent_part(p, 'p');
  t.kind = FloatKind::kHex;
  t.mantissa = narrow.mantissa;
  t.exponent = narrow.exponent + written;
  t.sticky = narrow.sticky;
  t.wide_mantissa = wide.mantissa;
  t.wide_exponent = wide.exponent + written;
  t.wide_sticky = wide.sticky;
  t.end = p;
}

// The exact reading of a decimal text: where its significant digits start, how many
// there are and the power of ten of the last one.
struct DecimalScan {
  const char* first = nullptr;
  int64_t all_significant = 0;  // digits from the first nonzero one
  int64_t trailing_zeros = 0;
  int64_t fraction_digits = 0;
  bool any = false;

  void digit(const char* at, bool fraction) {
    int d = *at - '0';
    any = true;
    if (first == nullptr && d != 0) first = at;
    if (first != nullptr) {
      ++all_significant;
      trailing_zeros = d == 0 ? trailing_zeros + 1 : 0;
    }
    if (fraction) ++fraction_digits;
  }
};

void scan_decimal(const char* start, const char* p, FloatText& t) {
  DecimalScan scan;
  for (; is_digit(*p); ++p) scan.digit(p, false);
  if (*p == '.') {
    while (is_digit(*++p)) scan.digit(p, true);
  }
  if (!scan.any) {
    t.kind = FloatKind::kNone;
    t.end = start;
    return;
  }
  int64_t explicit_exponent = exponent_part(p, 'e');
  t.kind = FloatKind::kDecimal;
  t.first = scan.first;
  t.count = scan.all_significant - scan.trailing_zeros;
  t.digits_exponent = explicit_exponent - scan.fraction_digits + scan.trailing_zeros;
  t.end = p;
}

}  // namespace

long double power_of_ten(int64_t n) {
  long double result = 1;
  long double square = 10;
  while (n != 0) {
    if ((n & 1) != 0) result *= square;
    n >>= 1;
    if (n != 0) square *= square;
  }
  return result;
}

FloatText scan_float(const char* s) {
  FloatText t{};
  const char* p = s;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  t.negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (starts_with_word(p, "inf")) {
    p += 3;
    if (starts_with_word(p, "inity")) p += 5;
    t.kind = FloatKind::kInfinity;
    t.end = p;
  } else if (starts_with_word(p, "nan")) {
    p += 3;
    if (*p == '(') {
      const char* close = p + 1;
      while (*close != '\0' && *close != ')') ++close;
      if (*close == ')') p = close + 1;
    }
    t.kind = FloatKind::kNan;
    t.end = p;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
             (hex_value(p[2]) >= 0 || (p[2] == '.' && hex_value(p[3]) >= 0))) {
    scan_hex(p + 2, t);
  } else {
    scan_decimal(s, p, t);
  }
  return t;
}

}  // namespace libc
