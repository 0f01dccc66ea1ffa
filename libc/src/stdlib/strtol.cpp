// strtol and its relatives: the signed and unsigned readings of parse_uint's magnitude.
#include <errno.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdlib.h>

#include "stdlib/parse_uint.hpp"

namespace {

constexpr uint64_t kSignedLimit = uint64_t{1} << 63;  // the magnitude of INT64_MIN

// parse_uint hands over sign and magnitude separately, so the signed range is checked here and an
// out-of-range text is clamped to the end its sign points to.
int64_t to_signed(const char* s, char** endptr, int base) {
  bool negative;
  bool overflow;
  uint64_t magnitude = libc::parse_uint(s, endptr, base, &negative, &overflow);
  // Below 2^63 both the cast and the negation are exact: "-5" arrives as magnitude 5 and leaves as
  // -5.
  if (!overflow && magnitude < kSignedLimit) {
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  // 2^63 fits only with a minus sign; negating it as int64_t would overflow, so the constant is
  // returned and errno stays untouched.
  if (!overflow && negative && magnitude == kSignedLimit) return INT64_MIN;
  errno = ERANGE;
  return negative ? INT64_MIN : INT64_MAX;
}

uint64_t to_unsigned(const char* s, char** endptr, int base) {
  bool negative;
  bool overflow;
  uint64_t magnitude = libc::parse_uint(s, endptr, base, &negative, &overflow);
  if (overflow) {
    errno = ERANGE;
    return UINT64_MAX;
  }
  // A minus sign wraps modulo 2^64 and is no range error: "-1" has magnitude 1 and gives
  // UINT64_MAX.
  return negative ? 0 - magnitude : magnitude;
}

}  // namespace

extern "C" {

long strtol(const char* __restrict s, char** __restrict end, int base) {
  return to_signed(s, end, base);
}

long long strtoll(const char* __restrict s, char** __restrict end, int base) {
  return to_signed(s, end, base);
}

intmax_t strtoimax(const char* __restrict s, char** __restrict end, int base) {
  return to_signed(s, end, base);
}

unsigned long strtoul(const char* __restrict s, char** __restrict end, int base) {
  return to_unsigned(s, end, base);
}

unsigned long long strtoull(const char* __restrict s, char** __restrict end, int base) {
  return to_unsigned(s, end, base);
}

uintmax_t strtoumax(const char* __restrict s, char** __restrict end, int base) {
  return to_unsigned(s, end, base);
}

// An out-of-range text gives the low 32 bits of the clamped 64-bit result.
int atoi(const char* s) {
  // "4294967297" is 2^32 + 1 and gives 1; a text above INT64_MAX is clamped first and gives -1.
  return static_cast<int>(static_cast<uint32_t>(to_signed(s, nullptr, 10)));
}

long atol(const char* s) {
  return to_signed(s, nullptr, 10);
}

long long atoll(const char* s) {
  return to_signed(s, nullptr, 10);
}

}  // extern "C"
