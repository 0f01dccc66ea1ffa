// Every decimal conversion works on the exact expansion of the value and rounds its
// digits half to even; text beyond the kept digits is runs of zeros, so no conversion
// needs a buffer longer than the significant-digit limit.
#include "printf/float_format.hpp"

#include <limits.h>

#include "printf/decimal_expansion.hpp"

namespace libc::fmt {
namespace {

// Fraction digits counted by precision at most in the e style; the f style rounds at its
// last place. Both then print every place the precision asks for, with zeros past the
// kMaxSignificant digits.
constexpr int kMaxExponentPrecision = 1099;
constexpr int kDefaultPrecision = 6;

enum class Kind { kZero, kFinite, kInfinite, kNan };

// An x87 extended value taken apart from its bytes: 64-bit mantissa with its explicit
// integer bit, 15-bit exponent, sign.
struct Parts {
  bool negative;
  Kind kind;
  uint64_t mantissa;
  int exponent2;  // finite values are mantissa × 2^exponent2
};

Parts parts_of(long double value) {
  uint64_t mantissa;
  uint16_t top;
  __builtin_memcpy(&mantissa, &value, sizeof mantissa);
  __builtin_memcpy(&top, reinterpret_cast<const char*>(&value) + sizeof mantissa, sizeof top);
  Parts parts{(top & 0x8000) != 0, Kind::kFinite, mantissa, 0};
  int biased = top & 0x7fff;
  if (biased == 0x7fff) {
    parts.kind = (mantissa << 1) == 0 ? Kind::kInfinite : Kind::kNan;
  } else if (mantissa == 0) {
    parts.kind = Kind::kZero;
  } else {
    // Subnormals share the scale of the smallest normal exponent.
    parts.exponent2 = (biased == 0 ? 1 : biased) - 16383 - 63;
  }
  return parts;
}

bool is_upper(char conversion) {
  return conversion >= 'A' && conversion <= 'Z';
}

// The sign prefix; returns its length.
size_t sign_prefix(bool negative, unsigned flags, char* prefix) {
  if (negative) {
    prefix[0] = '-';
  } else if (flags & kFlagPlus) {
    prefix[0] = '+';
  } else if (flags & kFlagSpace) {
    prefix[0] = ' ';
  } else {
    return 0;
  }
  return 1;
}

void emit_special(Output& out, const Directive& directive, const char* prefix, size_t prefix_length,
                  Kind kind) {
  bool upper = is_upper(directive.conversion);
  const char* text = kind == Kind::kNan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
  Body body;
  body.text(text, 3);
  emit_field(out, prefix, prefix_length, body, directive.flags & ~kFlagZero, directive.width);
}

// Writes "%+d"-style or "%02d"-style decimal text of `value`; returns its length.
size_t write_decimal(int value, bool plus, int min_digits, char* out) {
  size_t n = 0;
  if (value < 0) {
    out[n++] = '-';
    value = -value;
  } else if (plus) {
    out[n++] = '+';
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < min_digits) digits[count++] = '0';
  while (count > 0) out[n++] = digits[--count];
  return n;
}

// Trailing '0' digits of digits[from, to) removed; returns the new end.
int strip_zeros(const char* digits, int from, int to) {
  while (to > from && digits[to - 1] == '0') --to;
  return to;
}

// Holds the exponent text of the e style while the body is written.
struct ExponentText {
  char text[8];
  size_t length;
};

// The e style of rounded digits: d.ddd with `precision` fraction digits (zeros beyond the
// kept digits), then the exponent. `strip` removes trailing fraction zeros and a bare
// point.
void exponential_body(const Rounded& r, int precision, bool alt, bool strip, bool upper,
                      ExponentText& exponent, Body& body) {
  const char* first = r.count > 0 ? r.digits : "0";
  int fraction_end = r.count > 1 ? r.count : 1;
  if (fraction_end - 1 > precision) fraction_end = precision + 1;
  uint64_t zeros = static_cast<uint64_t>(precision) - (fraction_end - 1);
  if (strip) {
    zeros = 0;
    fraction_end = strip_zeros(r.digits, 1, fraction_end);
  }
  bool has_fraction = fraction_end > 1 || zeros > 0;
  body.text(first, 1);
  if (has_fraction || alt) body.text(".", 1);
  body.text(r.digits + 1, fraction_end - 1);
  body.run('0', zeros);
  exponent.text[0] = upper ? 'E' : 'e';
  int x = r.count > 0 ? r.exponent : 0;
  exponent.text[1] = x < 0 ? '-' : '+';
  exponent.length = 2 + write_decimal(x < 0 ? -x : x, false, 2, exponent.text + 2);
  body.text(exponent.text, exponent.length);
}

// The f style of rounded digits with `fraction` digits after the point (zeros where the
// kept digits run out). No digits at all is the value zero.
void fixed_body(const Rounded& r, int fraction, bool alt, bool strip, Body& body) {
  int n = r.count;
  int x = r.exponent;
  if (n > 0 && x >= 0) {
    int integer_digits = n < x + 1 ? n : x + 1;
    body.text(r.digits, integer_digits);
    body.run('0', static_cast<uint64_t>(x + 1 - integer_digits));
  } else {
    body.text("0", 1);
  }
  // The fraction: zeros before the first kept digit, kept digits, zeros after them.
  int lead = 0;
  int from = 0;
  if (n > 0 && x < 0) {
    lead = -x - 1 < fraction ? -x - 1 : fraction;
  } else if (n > 0) {
    from = x + 1 < n ? x + 1 : n;
  }
  int to = n;
  if (to - from > fraction - lead) to = from + fraction - lead;
  int trail = fraction - lead - (to - from);
  if (strip) {
    trail = 0;
    to = strip_zeros(r.digits, from, to);
    if (to == from) lead = 0;
  }
  bool has_fraction = lead + (to - from) + trail > 0;
  if (has_fraction || alt) body.text(".", 1);
  body.run('0', lead);
  body.text(r.digits + from, to - from);
  body.run('0', trail);
}

void set_zero(Rounded& r) {
  r.count = 0;
  r.exponent = 0;
}

// The digits of one finite non-zero value: from its leading limbs while they decide,
// from the full expansion otherwise.
class ValueDigits {
 public:
  // `wanted`: the most significant digits any rounding will keep.
  ValueDigits(DecimalExpansion& expansion, const Parts& v, int wanted)
      : expansion_(expansion), v_(v) {
    // Three guard limbs hold the error bound well below the digits that matter.
    expansion_.set(v.mantissa, v.exponent2, (wanted + 8) / 9 + 3);
  }

  int exponent() {
    int x;
    if (!expansion_.exponent(x)) {
      make_exact();
      expansion_.exponent(x);
    }
    return x;
  }

  void round(int keep, Rounded& r) {
    if (!expansion_.round(keep, r)) {
      make_exact();
      expansion_.round(keep, r);
    }
  }

 private:
  void make_exact() {
    if (!expansion_.exact()) expansion_.set(v_.mantissa, v_.exponent2, 0);
  }

  DecimalExpansion& expansion_;
  const Parts& v_;
};

int at_most(int value, int limit) {
  return value < limit ? value : limit;
}

// A count of significant digits, computed in 64 bits (a precision near INT_MAX passes
// int), within 0 to kMaxSignificant.
int significant(int64_t count) {
  return count < 0 ? 0 : count > kMaxSignificant ? kMaxSignificant : static_cast<int>(count);
}

// f: rounds to the place of the last fraction digit, keeping at most kMaxSignificant
// digits.
void round_fixed(const Parts& v, int fraction, DecimalExpansion& expansion, Rounded& r) {
  set_zero(r);
  if (v.kind == Kind::kZero) return;
  int64_t most = decimal_exponent_low(v.mantissa, v.exponent2) + 2 + int64_t{fraction};
  // Far below the last place the digits are not needed: the value prints as zero.
  if (most < 0) return;
  ValueDigits digits(expansion, v, significant(most));
  int64_t keep = digits.exponent() + 1 + int64_t{fraction};
  if (keep < 0) return;
  digits.round(significant(keep), r);
}

int precision_or_default(const Directive& directive) {
  return directive.precision < 0 ? kDefaultPrecision : directive.precision;
}

void convert_exponential(const Parts& v, const Directive& directive, Body& body,
                         ExponentText& exponent, DecimalExpansion& expansion, Rounded& r) {
  int precision = precision_or_default(directive);
  set_zero(r);
  if (v.kind != Kind::kZero) {
    int keep = at_most(precision, kMaxExponentPrecision) + 1;
    ValueDigits(expansion, v, keep).round(keep, r);
  }
  exponential_body(r, precision, directive.flags & kFlagAlt, false, is_upper(directive.conversion),
                   exponent, body);
}

void convert_fixed(const Parts& v, const Directive& directive, Body& body,
                   DecimalExpansion& expansion, Rounded& r) {
  int fraction = precision_or_default(directive);
  round_fixed(v, fraction, expansion, r);
  fixed_body(r, fraction, directive.flags & kFlagAlt, false, body);
}

void convert_general(const Parts& v, const Directive& directive, Body& body, ExponentText& exponent,
                     DecimalExpansion& expansion, Rounded& r) {
  int precision = precision_or_default(directive);
  if (precision == 0) precision = 1;
  bool alt = directive.flags & kFlagAlt;
  if (v.kind == Kind::kZero) {
    set_zero(r);
    fixed_body(r, precision - 1, alt, !alt, body);
    return;
  }
  int wanted = at_most(precision, kMaxSignificant);
  ValueDigits digits(expansion, v, wanted);
  digits.round(wanted, r);
  int x = r.exponent;
  if (x < -4 || x >= precision) {
    exponential_body(r, precision - 1, alt, !alt, is_upper(directive.conversion), exponent, body);
    return;
  }
  // In 64 bits: a precision near INT_MAX with a negative exponent passes int.
  int64_t places = static_cast<int64_t>(precision) - 1 - x;
  int fraction = places < INT_MAX ? static_cast<int>(places) : INT_MAX;
  digits.round(significant(digits.exponent() + 1 + int64_t{fraction}), r);
  fixed_body(r, fraction, alt, !alt, body);
}

// A finite value as the a conversion writes it: lead.fraction × 2^exponent, with the
// fraction's `digits` hexadecimal digits.
struct HexForm {
  unsigned lead;
  uint64_t fraction;
  int digits;
  int exponent;
};

// A double: 1.hhh (13 digits) with the unbiased exponent, 0.hhh × 2^-1022 below the
// normal range, 0x0p+0 for zero.
HexForm double_hex(double d) {
  uint64_t bits;
  __builtin_memcpy(&bits, &d, sizeof bits);
  int biased = static_cast<int>(bits >> 52) & 0x7ff;
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) return {0, fraction, 13, fraction != 0 ? -1022 : 0};
  return {1, fraction, 13, biased - 1023};
}

// A long double at its own 64 bits: the top four bits of the mantissa (the explicit
// integer bit first, so 8 to f for normal numbers) lead, the other 60 are 15 digits.
HexForm long_double_hex(const Parts& v) {
  if (v.kind == Kind::kZero) return {0, 0, 15, 0};
  return {static_cast<unsigned>(v.mantissa >> 60), v.mantissa & ((uint64_t{1} << 60) - 1), 15,
          v.exponent2 + 60};
}

// Keeps `precision` fraction digits (fewer than form.digits), rounding half to even on the
// hexadecimal digits. A carry may raise the lead: a double's 1 becomes 2, while a lead
// that would pass f starts over as 1 four binary places up.
void round_hex(HexForm& form, int precision) {
  int dropped = 4 * (form.digits - precision);
  uint64_t rest = form.fraction & ((uint64_t{1} << dropped) - 1);
  uint64_t half = uint64_t{1} << (dropped - 1);
  unsigned __int128 value =
      (static_cast<unsigned __int128>(form.lead) << (4 * precision)) | (form.fraction >> dropped);
  if (rest > half || (rest == half && (value & 1) != 0)) ++value;
  form.lead = static_cast<unsigned>(value >> (4 * precision));
  form.fraction = static_cast<uint64_t>(value) & ((uint64_t{1} << (4 * precision)) - 1);
  form.digits = precision;
  if (form.lead >= 16) {
    form.lead >>= 4;
    form.exponent += 4;
  }
}

// a and A: 0x, the lead digit, the fraction digits (all of them without a precision, less
// trailing zeros; otherwise exactly `precision`, rounded or padded with zeros), then p and
// the binary exponent.
void convert_hex(Output& out, const Directive& directive, const Parts& v, long double value) {
  char prefix[4];
  size_t prefix_length = sign_prefix(v.negative, directive.flags, prefix);
  if (v.kind == Kind::kNan || v.kind == Kind::kInfinite) {
    emit_special(out, directive, prefix, prefix_length, v.kind);
    return;
  }
  HexForm form =
      directive.long_double ? long_double_hex(v) : double_hex(static_cast<double>(value));
  int precision = directive.precision;
  if (precision >= 0 && precision < form.digits) round_hex(form, precision);
  bool upper = is_upper(directive.conversion);
  prefix[prefix_length++] = '0';
  prefix[prefix_length++] = upper ? 'X' : 'x';
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char lead = hex[form.lead];
  char digits[16];
  for (int i = 0; i < form.digits; ++i) {
    digits[i] = hex[(form.fraction >> (4 * (form.digits - 1 - i))) & 0xf];
  }
  int count = precision < 0 ? strip_zeros(digits, 0, form.digits) : form.digits;
  uint64_t zeros = precision > form.digits ? static_cast<uint64_t>(precision - form.digits) : 0;
  char tail[8];
  tail[0] = upper ? 'P' : 'p';
  size_t tail_length = 1 + write_decimal(form.exponent, true, 1, tail + 1);
  Body body;
  body.text(&lead, 1);
  if (count > 0 || zeros > 0 || (directive.flags & kFlagAlt)) body.text(".", 1);
  body.text(digits, count);
  body.run('0', zeros);
  body.text(tail, tail_length);
  emit_field(out, prefix, prefix_length, body, directive.flags, directive.width);
}

}  // namespace

void format_float(Output& out, const Directive& directive, long double value) {
  Parts v = parts_of(value);
  char conversion = directive.conversion;
  if (conversion == 'a' || conversion == 'A') {
    convert_hex(out, directive, v, value);
    return;
  }
  char prefix[2];
  size_t prefix_length = sign_prefix(v.negative, directive.flags, prefix);
  if (v.kind == Kind::kNan || v.kind == Kind::kInfinite) {
    emit_special(out, directive, prefix, prefix_length, v.kind);
    return;
  }
  DecimalExpansion expansion;
  Rounded r;
  ExponentText exponent;
  Body body;
  if (conversion == 'e' || conversion == 'E') {
    convert_exponential(v, directive, body, exponent, expansion, r);
  } else if (conversion == 'f' || conversion == 'F') {
    convert_fixed(v, directive, body, expansion, r);
  } else {
    convert_general(v, directive, body, exponent, expansion, r);
  }
  emit_field(out, prefix, prefix_length, body, directive.flags, directive.width);
}

}  // namespace libc::fmt
