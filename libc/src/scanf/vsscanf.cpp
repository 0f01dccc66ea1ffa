// vsscanf: the conversion engine of the scanf family, over a NUL-terminated input.
// The result counts assignments; the scan ends at the first mismatch or at a conversion
// that finds nothing to convert.
#include <bits/scanf.h>
#include <ctype.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace {

// A numeric field with a width is converted from a copy of at most this many characters.
constexpr size_t kFieldCopy = 511;
constexpr size_t kWidthCap = 100000000;

struct Directive {
  bool suppress = false;
  size_t width = 0;  // 0: none given
  int size = 0;      // h -1, hh -2, none 0, l j z t 1, ll L 2
  char conversion = '\0';
  // %[: the characters between the brackets, and whether they are the ones not taken.
  const char* set = nullptr;
  size_t set_length = 0;
  bool negated = false;
};

bool space(char c) {
  return isspace(static_cast<unsigned char>(c)) != 0;
}

void skip_space(const char*& p) {
  while (space(*p)) ++p;
}

// Reads the directive after its `%`; false for a format that ends inside it.
bool parse_directive(const char*& f, Directive& d) {
  if (*f == '*') {
    d.suppress = true;
    ++f;
  }
  for (; *f >= '0' && *f <= '9'; ++f) {
    if (d.width < kWidthCap) d.width = d.width * 10 + static_cast<size_t>(*f - '0');
  }
  for (;; ++f) {
    if (*f == 'h') {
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
  d.set = set;
  d.set_length = static_cast<size_t>(f - set);
  ++f;
  return true;
}

// Stores an integer through the pointer argument, in the width the size letters name.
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

class Scan {
 public:
  Scan(const char* input, va_list ap) : start_(input), in_(input) { va_copy(ap_, ap); }
  ~Scan() { va_end(ap_); }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  int run(const char* f) {
    while (*f != '\0') {
      if (space(*f)) {
        skip_space(f);
        skip_space(in_);
      } else if (*f != '%') {
        if (*in_ != *f) break;
        ++in_;
        ++f;
      } else if (f[1] == '%') {
        skip_space(in_);
        if (*in_ != '%') break;
        ++in_;
        f += 2;
      } else {
        ++f;
        Directive d;
        if (!parse_directive(f, d) || !convert(d)) break;
      }
    }
    return assigned_;
  }

 private:
  bool convert(const Directive& d) {
    char c = d.conversion;
    if (c != 'c' && c != '[' && c != 'n') {
      skip_space(in_);
      if (*in_ == '\0') return false;
    } else if (c != 'n' && *in_ == '\0') {
      return false;
    }
    switch (c) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        return integer(d);
      case 'a':
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        return floating(d);
      case 's':
        return string(d);
      case 'c':
        return characters(d);
      case '[':
        return scan_set(d);
      case 'n':
        if (!d.suppress) store_integer(va_arg(ap_, void*), d.size, consumed());
        return true;
      default:
        return false;
    }
  }

  // The text a numeric field is converted from: the input itself, or a bounded copy.
  const char* field(const Directive& d) {
    if (d.width == 0) return in_;
    size_t limit = d.width < kFieldCopy ? d.width : kFieldCopy;
    size_t n = 0;
    while (n < limit && in_[n] != '\0') {
      copy_[n] = in_[n];
      ++n;
    }
    copy_[n] = '\0';
    return copy_;
  }

  bool integer(const Directive& d) {
    const char* text = field(d);
    char* end;
    uint64_t value;
    switch (d.conversion) {
      case 'd':
        value = static_cast<uint64_t>(strtoll(text, &end, 10));
        break;
      case 'i':
        value = static_cast<uint64_t>(strtoll(text, &end, 0));
        break;
      case 'o':
        value = strtoull(text, &end, 8);
        break;
      case 'u':
        value = strtoull(text, &end, 10);
        break;
      default:
        value = strtoull(text, &end, 16);
        break;
    }
    if (end == text) return false;
    in_ += end - text;
    if (!d.suppress) {
      store_integer(va_arg(ap_, void*), d.size, value);
      ++assigned_;
    }
    return true;
  }

  // Each size is read in its own format, so the stored value is rounded once.
  bool floating(const Directive& d) {
    const char* text = field(d);
    char* end;
    if (d.size <= 0) {
      float value = strtof(text, &end);
      if (end != text && !d.suppress) *static_cast<float*>(va_arg(ap_, void*)) = value;
    } else if (d.size == 1) {
      double value = strtod(text, &end);
      if (end != text && !d.suppress) *static_cast<double*>(va_arg(ap_, void*)) = value;
    } else {
      long double value = strtold(text, &end);
      if (end != text && !d.suppress) *static_cast<long double*>(va_arg(ap_, void*)) = value;
    }
    if (end == text) return false;
    in_ += end - text;
    if (!d.suppress) ++assigned_;
    return true;
  }

  bool string(const Directive& d) {
    size_t n = 0;
    while (in_[n] != '\0' && !space(in_[n]) && (d.width == 0 || n < d.width)) ++n;
    return take(d, n, true);
  }

  bool characters(const Directive& d) {
    size_t want = d.width == 0 ? 1 : d.width;
    size_t n = 0;
    while (n < want && in_[n] != '\0') ++n;
    return take(d, n, false);
  }

  bool in_set(const Directive& d, char c) const {
    bool listed = false;
    for (size_t i = 0; i < d.set_length && !listed; ++i) listed = d.set[i] == c;
    return listed != d.negated;
  }

  bool scan_set(const Directive& d) {
    size_t n = 0;
    while (in_[n] != '\0' && in_set(d, in_[n]) && (d.width == 0 || n < d.width)) ++n;
    if (n == 0) return false;
    return take(d, n, true);
  }

  // Consumes n input characters, storing them (and a NUL if asked) unless suppressed.
  bool take(const Directive& d, size_t n, bool terminate) {
    if (!d.suppress) {
      char* target = static_cast<char*>(va_arg(ap_, void*));
      for (size_t i = 0; i < n; ++i) target[i] = in_[i];
      if (terminate) target[n] = '\0';
      ++assigned_;
    }
    in_ += n;
    return true;
  }

  uint64_t consumed() const { return static_cast<uint64_t>(in_ - start_); }

  const char* start_;
  const char* in_;
  va_list ap_;
  int assigned_ = 0;
  char copy_[kFieldCopy + 1];
};

}  // namespace

extern "C" int vsscanf(const char* __restrict s, const char* __restrict format, va_list ap) {
  Scan scan(s, ap);
  return scan.run(format);
}
