// The walk over the format string and the conversions that are not floating point.
#include "printf/format.hpp"

#include <limits.h>

#include "printf/float_format.hpp"
#include "printf/output.hpp"

namespace libc {
namespace fmt {
namespace {

// At most this many zeros are added in front of an integer's digits for its precision.
constexpr int kMaxIntegerZeros = 300;

// The argument list travels by reference inside a struct, so every helper advances the
// same list.
struct Arguments {
  va_list list;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits of a width or precision; a value past INT_MAX saturates there.
int read_number(const char*& p) {
  int64_t value = 0;
  while (is_digit(*p)) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = INT_MAX;
    ++p;
  }
  return static_cast<int>(value);
}

unsigned flag_of(char c) {
  switch (c) {
    case '-':
      return kFlagLeft;
    case '+':
      return kFlagPlus;
    case ' ':
      return kFlagSpace;
    case '#':
      return kFlagAlt;
    case '0':
      return kFlagZero;
    case '\'':
      return kFlagGroup;
    default:
      return 0;
  }
}

// Reads flags, width, precision and size letters after a '%'; p is left on the
// conversion character (or the terminating NUL).
Directive read_directive(const char*& p, Arguments& args) {
  Directive directive;
  while (unsigned flag = flag_of(*p)) {
    directive.flags |= flag;
    ++p;
  }
  if (*p == '*') {
    ++p;
    int64_t width = va_arg(args.list, int);
    if (width < 0) {
      directive.flags |= kFlagLeft;
      width = -width;
    }
    directive.width = width > INT_MAX ? INT_MAX : static_cast<int>(width);
  } else {
    directive.width = read_number(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int precision = va_arg(args.list, int);
      directive.precision = precision < 0 ? -1 : precision;
    } else {
      directive.precision = read_number(p);
    }
  }
  for (;; ++p) {
    if (*p == 'h') {
      --directive.size;
    } else if (*p == 'l') {
      ++directive.size;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
      directive.size = 1;
    } else if (*p == 'L') {
      directive.long_double = true;
    } else {
      break;
    }
  }
  directive.conversion = *p;
  return directive;
}

int64_t signed_argument(const Directive& directive, Arguments& args) {
  if (directive.size >= 1) return va_arg(args.list, long);
  int value = va_arg(args.list, int);
  if (directive.size == -1) return static_cast<short>(value);
  if (directive.size <= -2) return static_cast<signed char>(value);
  return value;
}

uint64_t unsigned_argument(const Directive& directive, Arguments& args) {
  if (directive.size >= 1) return va_arg(args.list, unsigned long);
  unsigned value = va_arg(args.list, unsigned);
  if (directive.size == -1) return static_cast<unsigned short>(value);
  if (directive.size <= -2) return static_cast<unsigned char>(value);
  return value;
}

// Writes the digits of `value` in `base` at the end of `buffer`; returns where they start.
char* integer_digits(uint64_t value, unsigned base, bool upper, char* end) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* p = end;
  do {
    *--p = digits[value % base];
    value /= base;
  } while (value != 0);
  return p;
}

// An integer field: digits with precision zeros, after `prefix`.
void emit_integer(Output& out, const Directive& directive, const char* prefix, size_t prefix_length,
                  uint64_t magnitude, unsigned base, bool upper) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* digits = integer_digits(magnitude, base, upper, end);
  int64_t length = end - digits;
  Body body;
  unsigned flags = directive.flags;
  if (directive.precision >= 0) {
    flags &= ~kFlagZero;
    if (directive.precision == 0 && magnitude == 0) length = 0;
    int64_t zeros = directive.precision - length;
    body.run('0', zeros < 0 ? 0 : zeros > kMaxIntegerZeros ? kMaxIntegerZeros : zeros);
  }
  body.text(digits, length);
  emit_field(out, prefix, prefix_length, body, flags, directive.width);
}

void convert_signed(Output& out, const Directive& directive, Arguments& args) {
  int64_t value = signed_argument(directive, args);
  uint64_t magnitude = static_cast<uint64_t>(value);
  const char* prefix = "";
  if (value < 0) {
    magnitude = 0 - magnitude;
    prefix = "-";
  } else if (directive.flags & kFlagPlus) {
    prefix = "+";
  } else if (directive.flags & kFlagSpace) {
    prefix = " ";
  }
  emit_integer(out, directive, prefix, text_length(prefix), magnitude, 10, false);
}

// '#' on o makes the first digit a 0: with a precision by raising it just enough (so
// %#.0o of 0 is "0" and %#.3o of 8 is "010"), without one by a "0" before the digits,
// where the '0' flag's zeros may follow.
Directive alternate_octal(const Directive& directive, uint64_t value, const char*& prefix) {
  Directive raised = directive;
  if (directive.precision < 0) {
    if (value != 0) prefix = "0";
    return raised;
  }
  int digits = 0;
  for (uint64_t v = value; v != 0; v >>= 3) ++digits;
  if (raised.precision < digits + 1) raised.precision = digits + 1;
  return raised;
}

void convert_unsigned(Output& out, const Directive& directive, Arguments& args) {
  uint64_t value = unsigned_argument(directive, args);
  unsigned base = 10;
  const char* prefix = "";
  bool alt = (directive.flags & kFlagAlt) && value != 0;
  if (directive.conversion == 'o') {
    if (directive.flags & kFlagAlt) {
      Directive raised = alternate_octal(directive, value, prefix);
      emit_integer(out, raised, prefix, text_length(prefix), value, 8, false);
      return;
    }
    base = 8;
  } else if (directive.conversion == 'x') {
    base = 16;
    if (alt) prefix = "0x";
  } else if (directive.conversion == 'X') {
    base = 16;
    if (alt) prefix = "0X";
  }
  emit_integer(out, directive, prefix, text_length(prefix), value, base,
               directive.conversion == 'X');
}

void convert_pointer(Output& out, const Directive& directive, Arguments& args) {
  uint64_t value = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
  emit_integer(out, directive, "0x", 2, value, 16, false);
}

void convert_char(Output& out, const Directive& directive, Arguments& args) {
  char c = static_cast<char>(va_arg(args.list, int));
  Body body;
  body.text(&c, 1);
  emit_field(out, "", 0, body, directive.flags & ~kFlagZero, directive.width);
}

void convert_string(Output& out, const Directive& directive, Arguments& args) {
  const char* s = va_arg(args.list, const char*);
  if (s == nullptr) s = "(null)";
  // With a precision the bytes past it are never read: the array need not end in NUL.
  size_t length = 0;
  if (directive.precision >= 0) {
    while (length < static_cast<size_t>(directive.precision) && s[length] != '\0') ++length;
  } else {
    length = text_length(s);
  }
  Body body;
  body.text(s, length);
  emit_field(out, "", 0, body, directive.flags & ~kFlagZero, directive.width);
}

// Stores the count so far through a pointer of the width the size letters name, so that
// the store never reaches past the object.
void convert_count(const Output& out, const Directive& directive, Arguments& args) {
  void* target = va_arg(args.list, void*);
  uint64_t count = out.count();
  if (directive.size >= 1) {
    *static_cast<int64_t*>(target) = static_cast<int64_t>(count);
  } else if (directive.size == -1) {
    *static_cast<short*>(target) = static_cast<short>(count);
  } else if (directive.size <= -2) {
    *static_cast<signed char*>(target) = static_cast<signed char>(count);
  } else {
    *static_cast<int*>(target) = static_cast<int>(count);
  }
}

void convert_other(Output& out, const Directive& directive) {
  char text[2] = {'%', directive.conversion};
  Body body;
  body.text(text, 2);
  emit_field(out, "", 0, body, directive.flags, directive.width);
}

void convert_float(Output& out, const Directive& directive, Arguments& args) {
  long double value;
  if (directive.long_double) {
    value = va_arg(args.list, long double);
  } else {
    value = va_arg(args.list, double);
  }
  format_float(out, directive, value);
}

void convert(Output& out, const Directive& directive, Arguments& args) {
  switch (directive.conversion) {
    case '%':
      out.bytes("%", 1);
      break;
    case 'd':
    case 'i':
      convert_signed(out, directive, args);
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      convert_unsigned(out, directive, args);
      break;
    case 'p':
      convert_pointer(out, directive, args);
      break;
    case 'c':
      convert_char(out, directive, args);
      break;
    case 's':
      convert_string(out, directive, args);
      break;
    case 'n':
      convert_count(out, directive, args);
      break;
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      convert_float(out, directive, args);
      break;
    default:
      convert_other(out, directive);
      break;
  }
}

}  // namespace
}  // namespace fmt

uint64_t format(const Sink& sink, const char* fmt, va_list ap) {
  fmt::Output out(sink);
  fmt::Arguments args;
  va_copy(args.list, ap);
  const char* p = fmt;
  while (*p != '\0') {
    const char* run = p;
    while (*p != '\0' && *p != '%') ++p;
    out.bytes(run, p - run);
    if (*p == '\0') break;
    ++p;
    fmt::Directive directive = fmt::read_directive(p, args);
    // A format that ends inside a directive prints the '%' and stops there.
    if (directive.conversion == '\0') {
      out.bytes("%", 1);
      break;
    }
    fmt::convert(out, directive, args);
    ++p;
  }
  va_end(args.list);
  return out.count();
}

}  // namespace libc
