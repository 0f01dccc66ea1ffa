// The syntax shared by strtold, strtod and strtof: what the text says, before any
// rounding. Each reader turns it into a value its own way.
#pragma once

#include <stdint.h>

namespace libc {

enum class FloatKind { kNone, kInfinity, kNan, kHex, kDecimal };

struct FloatText {
  FloatKind kind;
  bool negative;
  const char* end;  // after the number; the start of the text for kNone

  // kDecimal and kHex, the long double reading: up to 19 significant decimal digits, or
  // the hexadecimal digits that fit below 2^64, and the power of 10 (or of 2) they scale by.
  uint64_t mantissa;
  int64_t exponent;

  // kHex: a nonzero digit was dropped; it then lies below the 57th significant bit.
  bool sticky;

  // kDecimal, the exact reading: the value is D × 10^digits_exponent, where D is the
  // `count` significant digits from `first` (skipping the point), trailing zeros removed.
  // count is 0 when the value is 0.
  const char* first;
  int64_t count;
  int64_t digits_exponent;
};

FloatText scan_float(const char* s);

// 10^n (n ≥ 0) in long double, by repeated squaring.
long double power_of_ten(int64_t n);

// The long double value of a decimal or hexadecimal text, by the library's long double
// method (not always correctly rounded); the sign is not applied.
long double long_double_magnitude(const FloatText& text);

}  // namespace libc
