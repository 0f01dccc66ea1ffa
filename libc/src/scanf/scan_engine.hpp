// The conversion engine of the scanf family, over any source of characters that can show
// the next one before taking it: a string, or a stream that gets back the one character
// it showed and nobody took.
//
// The result counts assignments. The scan ends at the first directive that fails; when
// the input ends (or fails) before anything was assigned, the result is EOF.
#pragma once

#include <bits/scanf.h>
#include <ctype.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "scanf/field_text.hpp"
#include "scanf/number_syntax.hpp"

namespace libc::scan {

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

  // Whether n characters already taken leave room for one more.
  bool room(size_t n) const { return width == 0 || n < width; }
};

// Reads the directive after its `%`; false for a format that ends inside it.
bool parse_directive(const char*& f, Directive& d);

// Stores an integer through the pointer argument, in the width the size letters name.
void store_integer(void* target, int size, uint64_t value);

inline bool is_space(int c) {
  return c >= 0 && isspace(c) != 0;
}

template <typename Source>
class Scanner {
 public:
  Scanner(Source& in, va_list ap) : in_(in) { va_copy(ap_, ap); }
  ~Scanner() { va_end(ap_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  int run(const char* f) {
    while (*f != '\0' && step(f)) {
    }
    return input_failed_ && assigned_ == 0 ? EOF : assigned_;
  }

 private:
  // One directive; false when it fails, which ends the scan.
  bool step(const char*& f) {
    if (is_space(static_cast<unsigned char>(*f))) {
      while (is_space(static_cast<unsigned char>(*f))) ++f;
      skip_space();
      return true;
    }
    if (*f != '%' || f[1] == '%') {
      if (*f == '%') {
        skip_space();
        ++f;
      }
      return literal(*f++);
    }
    ++f;
    Directive d;
    return parse_directive(f, d) && convert(d);
  }

  // The next character, or -1 at the end of the input, which counts as an input failure
  // of whatever needed a character.
  int next() {
    int c = in_.peek();
    if (c < 0) input_failed_ = true;
    return c;
  }

  void skip_space() {
    while (is_space(in_.peek())) in_.take();
  }

  bool literal(char expected) {
    int c = next();
    if (c != static_cast<unsigned char>(expected)) return false;
    in_.take();
    return true;
  }

  bool convert(const Directive& d) {
    char c = d.conversion;
    if (c == 'n') {
      if (!d.suppress) store_integer(va_arg(ap_, void*), d.size, in_.consumed());
      return true;
    }
    if (c != 'c' && c != '[') skip_space();
    if (next() < 0) return false;
    switch (c) {
      case 'd':
        return integer(d, 10, true);
      case 'i':
        return integer(d, 0, true);
      case 'o':
        return integer(d, 8, false);
      case 'u':
        return integer(d, 10, false);
      case 'x':
      case 'X':
        return integer(d, 16, false);
      case 'p': {
        Directive pointer = d;
        pointer.size = 1;
        return integer(pointer, 16, false);
      }
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        return floating(d);
      case 's':
        return characters(
            d, [](int ch) { return !is_space(ch); }, true);
      case 'c':
        return fixed_characters(d);
      case '[':
        return characters(
            d, [&d](int ch) { return in_set(d, ch); }, true);
      default:
        return false;
    }
  }

  // The longest run that is or may become a number, at most width characters.
  bool gather(const Directive& d, NumberSyntax syntax, FieldText& field) {
    for (size_t n = 0; d.room(n); ++n) {
      int c = in_.peek();
      if (c < 0 || !syntax.accept(c)) break;
      if (!field.append(static_cast<char>(c))) return false;
      in_.take();
    }
    return field.length() > 0 && syntax.complete();
  }

  bool integer(const Directive& d, int base, bool is_signed) {
    FieldText field;
    if (!gather(d, NumberSyntax::integer(base), field)) return false;
    char* end;
    uint64_t value = is_signed ? static_cast<uint64_t>(strtoll(field.text(), &end, base))
                               : strtoull(field.text(), &end, base);
    if (end != field.text() + field.length()) return false;
    if (!d.suppress) {
      store_integer(va_arg(ap_, void*), d.size, value);
      ++assigned_;
    }
    return true;
  }

  // Each size is read in its own format, so the stored value is rounded once.
  bool floating(const Directive& d) {
    FieldText field;
    if (!gather(d, NumberSyntax::floating(), field)) return false;
    const char* text = field.text();
    char* end;
    void* target = d.suppress ? nullptr : va_arg(ap_, void*);
    if (d.size <= 0) {
      float value = strtof(text, &end);
      if (target != nullptr) *static_cast<float*>(target) = value;
    } else if (d.size == 1) {
      double value = strtod(text, &end);
      if (target != nullptr) *static_cast<double*>(target) = value;
    } else {
      long double value = strtold(text, &end);
      if (target != nullptr) *static_cast<long double*>(target) = value;
    }
    if (end != text + field.length()) return false;
    if (target != nullptr) ++assigned_;
    return true;
  }

  static bool in_set(const Directive& d, int c) {
    bool listed = false;
    for (size_t i = 0; i < d.set_length && !listed; ++i) {
      listed = static_cast<unsigned char>(d.set[i]) == c;
    }
    return listed != d.negated;
  }

  // %s and %[: the characters that fit, at least one, then a NUL.
  template <typename Fits>
  bool characters(const Directive& d, Fits fits, bool terminate) {
    char* target = d.suppress ? nullptr : static_cast<char*>(va_arg(ap_, void*));
    size_t n = 0;
    for (; d.room(n); ++n) {
      int c = in_.peek();
      if (c < 0 || !fits(c)) break;
      if (target != nullptr) target[n] = static_cast<char>(c);
      in_.take();
    }
    if (n == 0) return false;
    if (target != nullptr) {
      if (terminate) target[n] = '\0';
      ++assigned_;
    }
    return true;
  }

  // %c: width characters (one without a width), fewer where the input ends; no NUL.
  bool fixed_characters(const Directive& d) {
    Directive counted = d;
    if (counted.width == 0) counted.width = 1;
    return characters(
        counted, [](int) { return true; }, false);
  }

  Source& in_;
  va_list ap_;
  int assigned_ = 0;
  bool input_failed_ = false;
};

}  // namespace libc::scan
