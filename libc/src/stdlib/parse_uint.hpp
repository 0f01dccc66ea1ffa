// The digit work shared by every integer conversion, so base detection, overflow and the
// end pointer follow one rule everywhere.
#pragma once

#include <stdint.h>

namespace libc {

// Reads an optionally signed magnitude in `base` (0 detects 8, 10 or 16 from the prefix)
// after white space. *negative is set when a `-` was read and *overflow when the
// magnitude did not fit in 64 bits (it then holds the wrapped value). *endptr, when
// given, points after the last digit, or at s when there was none. A base other than 0
// and 2 to 36 converts nothing: the result is 0 with errno EINVAL and *endptr at s.
uint64_t parse_uint(const char* s, char** endptr, int base, bool* negative, bool* overflow);

}  // namespace libc
