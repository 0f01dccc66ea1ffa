// The syntax shared by strtold, strtod and strtof: what the text says, before any
// rounding. Each reader rounds it to its own format.
#pragma once

#include <stdint.h>

namespace libc {

enum class FloatKind { kNone, kInfinity, kNan, kHex, kDecimal };

struct FloatText {
  FloatKind kind;
  bool negative;
  const char* end;  // after the number; the start of the text for kNone

  // kHex: the leading hexadecimal digits while they fit below 2^64, the power of 2 they
  // scale by, and whether a nonzero digit was dropped (it then lies below the 57th
  // significant bit): enough for double and float.
  uint64_t mantissa;
  int64_t exponent;
  bool sticky;

  // kHex, the same while the digits fit below 2^128 (a dropped digit lies below the
  // 121st significant bit): enough for long double.
  unsigned __int128 wide_mantissa;
  int64_t wide_exponent;
  bool wide_sticky;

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

}  // namespace libc
