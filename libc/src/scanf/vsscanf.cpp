// vsscanf: the scanf engine over a NUL-terminated string, and the directive helpers the
// engine shares with the stream forms.
#include <bits/scanf.h>
#include <stdarg.h>

#include "scanf/scan_engine.hpp"

namespace libc::scan {

// On success f stands past the conversion letter or the closing `]`. Sizes and widths build on
// what d holds, so d must start with its defaults.
bool parse_directive(const char*& f, Directive& d) {
  if (*f == '*') {
    d.suppress = true;
    ++f;
  }
  for (; *f >= '0' && *f <= '9'; ++f) {
    // Digits beyond the cap are read but ignored, so the width cannot overflow: twelve 9s give
    // 999999999.
    if (d.width < kWidthCap) d.width = d.width * 10 + static_cast<size_t>(*f - '0');
  }
  for (;; ++f) {
    if (*f == 'h') {
      // Repeated letters add up: `hh` gives -2, `ll` gives 2.
      --d.size;
    } else if (*f == 'l') {
      ++d.size;
    } else if (*f == 'j' || *f == 'z' || *f == 't') {
      d.size = 1;
    } else if (*f == 'L') {
      d.size = 2;
    } else {
      break;
    }
  }
  d.conversion = *f;
  if (d.conversion == '\0') return false;
  ++f;
  if (d.conversion != '[') return true;
  if (*f == '^') {
    d.negated = true;
    ++f;
  }
  const char* set = f;
  if (*f == ']') ++f;  // a `]` right after `[` or `^` belongs to the set
  while (*f != '\0' && *f != ']') ++f;
  if (*f == '\0') return false;
  // Points into the format, not at a copy: `%[^]x]` gives the set `]x`, length 2, negated.
  d.set = set;
  d.set_length = static_cast<size_t>(f - set);
  ++f;
  return true;
}

void store_integer(void* target, int size, uint64_t value) {
  if (size <= -2) {
    *static_cast<signed char*>(target) = static_cast<signed char>(value);
  } else if (size == -1) {
    *static_cast<short*>(target) = static_cast<short>(value);
  } else if (size == 0) {
    *static_cast<int*>(target) = static_cast<int>(value);
  } else {
    *static_cast<long long*>(target) = static_cast<long long>(value);
  }
}

namespace {

class StringSource {
 public:
  explicit StringSource(const char* s) : start_(s), at_(s) {}
  // The cast makes byte 0xE9 read as 233, so no character is mistaken for the -1 at the end. Call
  // take only after a non-negative peek, or at_ passes the NUL.
  int peek() const { return *at_ != '\0' ? static_cast<unsigned char>(*at_) : -1; }
  void take() { ++at_; }
  uint64_t consumed() const { return static_cast<uint64_t>(at_ - start_); }

 private:
  const char* start_;
  const char* at_;
};

}  // namespace
}  // namespace libc::scan

extern "C" int vsscanf(const char* __restrict s, const char* __restrict format, va_list ap) {
  libc::scan::StringSource source(s);
  // The scanner works on its own copy of ap but refers to source, which must outlive it.
  libc::scan::Scanner<libc::scan::StringSource> scanner(source, ap);
  return scanner.run(format);
}
