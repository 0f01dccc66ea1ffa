// strtold, strtod, strtof and atof: each rounds the text itself once, correctly, to its
// own format.
//
// Range errors: ERANGE when a finite text overflows the format (1e400 for double, 1e5000
// for all three). Underflow to a subnormal number or to zero sets no error.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "stdlib/binary_round.hpp"
#include "stdlib/float_text.hpp"

namespace {

using libc::FloatKind;
using libc::FloatText;

void store_end(const FloatText& t, char** end) {
  if (end != nullptr) *end = const_cast<char*>(t.end);
}

template <typename Float, typename Bits>
Float from_bits(Bits bits) {
  static_assert(sizeof(Float) == sizeof(Bits));
  Float value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

long double extended_value(const libc::ExtendedBits& bits) {
  unsigned char bytes[sizeof(long double)] = {};
  __builtin_memcpy(bytes, &bits.significand, sizeof bits.significand);
  __builtin_memcpy(bytes + sizeof bits.significand, &bits.biased_exponent,
                   sizeof bits.biased_exponent);
  long double value;
  __builtin_memcpy(&value, bytes, sizeof value);
  return value;
}

// The IEEE bits of the text's value in a binary format, with the sign bit.
uint64_t convert(const char* s, char** end, const libc::BinaryFormat& format) {
  FloatText t = libc::scan_float(s);
  store_end(t, end);
  const uint64_t exponent_field = ((uint64_t{1} << format.exponent_bits) - 1)
                                  << (format.precision - 1);
  const uint64_t quiet = uint64_t{1} << (format.precision - 2);
  uint64_t bits = 0;
  switch (t.kind) {
    case FloatKind::kNone:
      return 0;
    case FloatKind::kInfinity:
      bits = exponent_field;
      break;
    case FloatKind::kNan:
      bits = exponent_field | quiet;
      break;
    case FloatKind::kHex:
    case FloatKind::kDecimal:
      bits = libc::round_to_binary(t, format);
      if (bits == exponent_field) errno = ERANGE;
      break;
  }
  const uint64_t sign = uint64_t{1} << (format.precision + format.exponent_bits - 1);
  return t.negative ? bits | sign : bits;
}

}  // namespace

extern "C" {

long double strtold(const char* __restrict s, char** __restrict end) {
  FloatText t = libc::scan_float(s);
  store_end(t, end);
  long double value;
  switch (t.kind) {
    case FloatKind::kNone:
      return 0;
    case FloatKind::kInfinity:
      value = __builtin_huge_vall();
      break;
    case FloatKind::kNan:
      value = __builtin_nanl("");
      break;
    default:
      value = extended_value(libc::round_to_extended(t));
      if (value == __builtin_huge_vall()) errno = ERANGE;
      break;
  }
  return t.negative ? -value : value;
}

double strtod(const char* __restrict s, char** __restrict end) {
  return from_bits<double>(convert(s, end, libc::kDoubleFormat));
}

float strtof(const char* __restrict s, char** __restrict end) {
  return from_bits<float>(static_cast<uint32_t>(convert(s, end, libc::kFloatFormat)));
}

double atof(const char* s) {
  return strtod(s, nullptr);
}

}  // extern "C"
