/*
 * Searches a text buffer line by line between explicit end pointers, so no terminating null is
 * needed. The entry found points into that buffer, which must outlive it. Text from a size-limited
 * read goes through complete_lines_length first, so that the search does not match a cut line.
 */
#include "stdlib/passwd_scan.hpp"

#include <limits.h>

namespace libc {
namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Base-10 conversion with strtoll's rules: leading white space, an optional sign, and a
// result clamped to the long long range.
long long parse_decimal(const char* s, const char* end) {
  while (s < end && is_space(*s)) ++s;
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; s < end && *s >= '0' && *s <= '9'; ++s) {
    unsigned digit = static_cast<unsigned>(*s - '0');
    if (magnitude > (ULLONG_MAX - digit) / 10) overflow = true;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    // LLONG_MIN has magnitude 2^63, one above LLONG_MAX. Negating while still unsigned avoids
    // signed overflow.
    if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return LLONG_MIN;
    return static_cast<long long>(0 - magnitude);
  }
  if (overflow || magnitude > static_cast<unsigned long long>(LLONG_MAX)) return LLONG_MAX;
  return static_cast<long long>(magnitude);
}

const char* find(const char* from, const char* end, char c) {
  while (from < end && *from != c) ++from;
  return from;
}

}  // namespace

PasswdEntry find_passwd_entry(const char* text, size_t length, int uid) {
  const char* end = text + length;
  for (const char* line = text; line < end;) {
    const char* line_end = find(line, end, '\n');
    const char* first = find(line, line_end, ':');
    // Without a first colon, second is line_end as well, and the test below skips the line.
    const char* second = first < line_end ? find(first + 1, line_end, ':') : line_end;
    if (second < line_end && static_cast<int>(parse_decimal(first + 1, second)) == uid) {
      return {true, line, static_cast<size_t>(first - line), second + 1,
              static_cast<size_t>(line_end - second - 1)};
    }
    line = line_end + 1;
  }
  return {false, nullptr, 0, nullptr, 0};
}

size_t complete_lines_length(const char* text, size_t length, bool buffer_filled) {
  // In a full buffer, "ann:5:/\nbob:10" keeps its first 8 characters, newline included; with no
  // newline at all, nothing is kept.
  if (!buffer_filled || length == 0 || text[length - 1] == '\n') return length;
  while (length > 0 && text[length - 1] != '\n') --length;
  return length;
}

}  // namespace libc
