// The walk over the format string and the conversions that are not floating point.
#include "printf/format.hpp"

#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "printf/float_format.hpp"
#include "printf/output.hpp"
#include "wchar/utf8.hpp"

namespace libc {
namespace fmt {
namespace {

// At most this many zeros are added in front of an integer's digits for its precision.
constexpr int kMaxIntegerZeros = 300;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// What a conversion takes from the argument list.
enum class Kind : unsigned char { kNone, kInt, kLong, kDouble, kLongDouble, kPointer };

// Numbered arguments beyond this many are not fetched (they read as 0).
constexpr int kMaxNumbered = 64;

// The arguments: taken from the list in order, or, for a format that numbers them (%2$d,
// *3$), all fetched first, in order, by the kinds the format gives their numbers.
class Arguments {
 public:
  explicit Arguments(va_list ap) { va_copy(list_, ap); }
  ~Arguments() { va_end(list_); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // kinds[i] is the kind of argument i + 1, for `count` numbered arguments.
  void fetch_numbered(const Kind* kinds, int count) {
    numbered_ = true;
    count_ = count;
    for (int i = 0; i < count; ++i) {
      switch (kinds[i]) {
        case Kind::kLong:
          slots_[i].integer = va_arg(list_, long);
          break;
        case Kind::kDouble:
          slots_[i].floating = va_arg(list_, double);
          break;
        case Kind::kLongDouble:
          slots_[i].floating = va_arg(list_, long double);
          break;
        case Kind::kPointer:
          slots_[i].pointer = va_arg(list_, void*);
          break;
        default:  // an int, or a number the format skips (taken as an int)
          slots_[i].integer = va_arg(list_, int);
          break;
      }
    }
  }

  int64_t integer(int position, bool wide) {
    if (numbered_) return slot(position).integer;
    return wide ? va_arg(list_, long) : va_arg(list_, int);
  }
  long double floating(int position, bool long_double) {
    if (numbered_) return slot(position).floating;
    return long_double ? va_arg(list_, long double) : va_arg(list_, double);
  }
  void* pointer(int position) {
    if (numbered_) return slot(position).pointer;
    return va_arg(list_, void*);
  }

 private:
  union Slot {
    int64_t integer;
    long double floating;  // a double argument arrives widened, which is exact
    void* pointer;
  };

  const Slot& slot(int position) const {
    static const Slot kZero{};
    return position >= 1 && position <= count_ ? slots_[position - 1] : kZero;
  }

  va_list list_;
  bool numbered_ = false;
  int count_ = 0;
  Slot slots_[kMaxNumbered];  // the first count_ are fetched
};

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

// An argument number, digits from 1-9 then a '$', where p stands; 0 (and p unmoved)
// when there is none.
int read_position(const char*& p) {
  if (*p < '1' || *p > '9') return 0;
  const char* q = p;
  int value = read_number(q);
  if (*q != '$') return 0;
  p = q + 1;
  return value;
}

// Reads the argument number, flags, width, precision and size letters after a '%'; p is
// left on the conversion character (or the terminating NUL). A '*' width or precision is
// only noted: take_stars fetches it.
Directive read_directive(const char*& p) {
  Directive directive;
  directive.position = read_position(p);
  while (unsigned flag = flag_of(*p)) {
    directive.flags |= flag;
    ++p;
  }
  if (*p == '*') {
    ++p;
    directive.width_star = true;
    directive.width_position = read_position(p);
  } else {
    directive.width = read_number(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      directive.precision_star = true;
      directive.precision_position = read_position(p);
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

// The '*' width and precision from their arguments: a negative width sets '-' and uses
// its magnitude, a negative precision counts as absent.
void take_stars(Directive& directive, Arguments& args) {
  if (directive.width_star) {
    int64_t width = static_cast<int>(args.integer(directive.width_position, false));
    if (width < 0) {
      directive.flags |= kFlagLeft;
      width = -width;
    }
    directive.width = width > INT_MAX ? INT_MAX : static_cast<int>(width);
  }
  if (directive.precision_star) {
    int precision = static_cast<int>(args.integer(directive.precision_position, false));
    directive.precision = precision < 0 ? -1 : precision;
  }
}

Kind kind_of(const Directive& directive) {
  switch (directive.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      return directive.size >= 1 ? Kind::kLong : Kind::kInt;
    case 'c':
      return Kind::kInt;
    case 's':
    case 'p':
    case 'n':
      return Kind::kPointer;
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      return directive.long_double ? Kind::kLongDouble : Kind::kDouble;
    default:
      return Kind::kNone;
  }
}

void note_kind(Kind* kinds, int& count, int position, Kind kind) {
  if (position < 1 || position > kMaxNumbered) return;
  kinds[position - 1] = kind;
  if (position > count) count = position;
}

// A format that numbers its arguments has them all fetched before the first conversion,
// since their kinds (and so where each lies in the list) are known only from the whole
// format.
void prepare_numbered(const char* fmt, Arguments& args) {
  // Most formats number nothing: a '$' is the least a numbered one has.
  const char* dollar = fmt;
  while (*dollar != '\0' && *dollar != '$') ++dollar;
  if (*dollar == '\0') return;
  Kind kinds[kMaxNumbered] = {};
  int count = 0;
  bool numbered = false;
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    Directive directive = read_directive(p);
    if (directive.conversion == '\0') break;
    numbered |= directive.position != 0;
    if (directive.width_star) note_kind(kinds, count, directive.width_position, Kind::kInt);
    if (directive.precision_star) {
      note_kind(kinds, count, directive.precision_position, Kind::kInt);
    }
    Kind kind = kind_of(directive);
    if (kind != Kind::kNone) note_kind(kinds, count, directive.position, kind);
  }
  if (numbered) args.fetch_numbered(kinds, count);
}

int64_t signed_argument(const Directive& directive, Arguments& args) {
  if (directive.size >= 1) return args.integer(directive.position, true);
  int value = static_cast<int>(args.integer(directive.position, false));
  if (directive.size == -1) return static_cast<short>(value);
  if (directive.size <= -2) return static_cast<signed char>(value);
  return value;
}

uint64_t unsigned_argument(const Directive& directive, Arguments& args) {
  if (directive.size >= 1) return static_cast<uint64_t>(args.integer(directive.position, true));
  auto value = static_cast<unsigned>(args.integer(directive.position, false));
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
  uint64_t value = reinterpret_cast<uintptr_t>(args.pointer(directive.position));
  emit_integer(out, directive, "0x", 2, value, 16, false);
}

void convert_char_byte(Output& out, const Directive& directive, char c) {
  Body body;
  body.text(&c, 1);
  emit_field(out, "", 0, body, directive.flags & ~kFlagZero, directive.width);
}

void convert_char(Output& out, const Directive& directive, Arguments& args) {
  convert_char_byte(out, directive, static_cast<char>(args.integer(directive.position, false)));
}

void convert_string(Output& out, const Directive& directive, Arguments& args) {
  const char* s = static_cast<const char*>(args.pointer(directive.position));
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

// One wide character in the locale's multibyte encoding: its length, or 0 for a value
// that has none. The engine never fails, so errno is left as it was.
size_t encode_wide(wchar_t wide, char* out) {
  int saved = errno;
  size_t n = libc::utf8::encode(wide, out);
  errno = saved;
  return n;
}

// %lc and %ls: wide characters as their multibyte text. The width and a precision count
// bytes, and a precision never cuts a character; the text ends before a character that
// has no encoding. %lc of a null character writes a NUL byte, as %c does.
void convert_wide(Output& out, const Directive& directive, Arguments& args) {
  wchar_t one[2] = {0, 0};
  const wchar_t* s;
  if (directive.conversion == 'c') {
    one[0] = static_cast<wchar_t>(args.integer(directive.position, false));
    if (one[0] == 0) {
      convert_char_byte(out, directive, '\0');
      return;
    }
    s = one;
  } else {
    s = static_cast<const wchar_t*>(args.pointer(directive.position));
    if (s == nullptr) s = L"(null)";
  }
  uint64_t limit =
      directive.precision >= 0 ? static_cast<uint64_t>(directive.precision) : UINT64_MAX;
  // The characters taken and their bytes; with a precision no character past the limit is
  // read, so the array need not end in a null character.
  size_t taken = 0;
  uint64_t length = 0;
  char bytes[libc::utf8::kMaxBytes];
  while (length < limit && s[taken] != 0) {
    size_t n = encode_wide(s[taken], bytes);
    if (n == 0 || length + n > limit) break;
    length += n;
    ++taken;
  }
  uint64_t width = static_cast<uint64_t>(directive.width);
  uint64_t pad = width > length ? width - length : 0;
  if ((directive.flags & kFlagLeft) == 0) out.fill(' ', pad);
  char text[64];
  size_t used = 0;
  for (size_t i = 0; i < taken; ++i) {
    if (used + sizeof bytes > sizeof text) {
      out.bytes(text, used);
      used = 0;
    }
    used += encode_wide(s[i], text + used);
  }
  out.bytes(text, used);
  if ((directive.flags & kFlagLeft) != 0) out.fill(' ', pad);
}

// Stores the count so far through a pointer of the width the size letters name, so that
// the store never reaches past the object.
void convert_count(const Output& out, const Directive& directive, Arguments& args) {
  void* target = args.pointer(directive.position);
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
  format_float(out, directive, args.floating(directive.position, directive.long_double));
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
      if (directive.size >= 1) {
        convert_wide(out, directive, args);
      } else {
        convert_char(out, directive, args);
      }
      break;
    case 's':
      if (directive.size >= 1) {
        convert_wide(out, directive, args);
      } else {
        convert_string(out, directive, args);
      }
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
  fmt::Arguments args(ap);
  fmt::prepare_numbered(fmt, args);
  const char* p = fmt;
  while (*p != '\0') {
    const char* run = p;
    while (*p != '\0' && *p != '%') ++p;
    out.bytes(run, p - run);
    if (*p == '\0') break;
    ++p;
    fmt::Directive directive = fmt::read_directive(p);
    // A format that ends inside a directive prints the '%' and stops there.
    if (directive.conversion == '\0') {
      out.bytes("%", 1);
      break;
    }
    fmt::take_stars(directive, args);
    fmt::convert(out, directive, args);
    ++p;
  }
  return out.count();
}

}  // namespace libc
