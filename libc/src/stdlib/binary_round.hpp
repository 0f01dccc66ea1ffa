// Correctly rounded conversion of a scanned number to a binary floating-point format,
// ties to even, for strtod and strtof.
#pragma once

#include <stdint.h>

#include "stdlib/float_text.hpp"

namespace libc {

// Finite values are m × 2^k with m < 2^precision and min_exponent ≤ k ≤ max_exponent;
// m ≥ 2^(precision - 1) unless k = min_exponent (subnormal numbers and zero).
struct BinaryFormat {
  int precision;
  int exponent_bits;
  int64_t min_exponent;
  int64_t max_exponent;
  // A decimal value whose leading digit stands at 10^d rounds to infinity for d above
  // max_decimal and to zero for d below min_decimal.
  int64_t max_decimal;
  int64_t min_decimal;
};

constexpr BinaryFormat kDoubleFormat{53, 11, -1074, 971, 308, -324};
constexpr BinaryFormat kFloatFormat{24, 8, -149, 104, 38, -46};

// The encoding without the sign bit: the IEEE bits of the nearest value of the format to
// a kDecimal or kHex text, infinity beyond the largest finite one.
uint64_t round_to_binary(const FloatText& text, const BinaryFormat& format);

}  // namespace libc

namespace libc {

// An x87 extended value without its sign: the 64-bit significand with its explicit
// integer bit (clear for subnormal numbers and zero) and the biased exponent, 0x7fff
// with the significand 2^63 for infinity.
struct ExtendedBits {
  uint64_t significand;
  uint16_t biased_exponent;
};

// The nearest long double to a kDecimal or kHex text, ties to even, infinity beyond the
// largest finite one.
ExtendedBits round_to_extended(const FloatText& text);

}  // namespace libc
