/*
 * Reads a number in one pass over the text: white space, sign, prefix, then digits accumulated
 * modulo 2^64. The sign and an overflow are only reported through the flags, never applied to the
 * result.
 */
#include "stdlib/parse_uint.hpp"

#include <ctype.h>
#include <errno.h>

namespace {

constexpr int kNotADigit = -1;
constexpr int kMaxBase = 36;  // digits 0-9 and the 26 letters

// 0-9 and letters from 10 up; nothing else is a digit in any base.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return kNotADigit;
}

bool is_hex_digit(char c) {
  int d = digit_value(c);
  return d != kNotADigit && d < 16;
}

}  // namespace

namespace libc {

uint64_t parse_uint(const char* s, char** endptr, int base, bool* negative, bool* overflow) {
  *negative = false;
  *overflow = false;
  if (base < 0 || base == 1 || base > kMaxBase) {
    errno = EINVAL;
    if (endptr != nullptr) *endptr = const_cast<char*>(s);
    return 0;
  }
  const char* p = s;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') {
    *negative = *p == '-';
    ++p;
  }
  // The prefix counts only with a hex digit behind it: "0x1f" gives 31, while "0xg" gives 0 and
  // ends at the x.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      is_hex_digit(p[2])) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  uint64_t value = 0;
  const char* digits = p;
  for (int d; (d = digit_value(*p)) != kNotADigit && d < base; ++p) {
    // Tested before multiplying, as the product itself may wrap. Reading goes on after an overflow
    // so that the end pointer still passes every digit.
    if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      *overflow = true;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (endptr != nullptr) *endptr = const_cast<char*>(p == digits ? s : p);
  return value;
}

}  // namespace libc
