// The input item of a numeric conversion: the longest run of characters that is, or could
// still become, a number's text. Fed one character at a time, so that a stream needs to
// give back only the one character that did not fit.
#pragma once

namespace libc::scan {

class NumberSyntax {
 public:
  // base is 0 (the prefix decides, as for %i), 8, 10 or 16.
  static NumberSyntax integer(int base);
  static NumberSyntax floating();

  // Whether c extends the item; if so it becomes part of it.
  bool accept(int c);
  // Whether the item so far is a whole number (and not just the start of one).
  bool complete() const;

 private:
  enum class State {
    kStart,     // nothing yet
    kSigned,    // a sign
    kZero,      // a leading 0, which may begin a 0x prefix
    kPrefix,    // 0x, waiting for a hexadecimal digit
    kDigits,    // digits of the integer part
    kPoint,     // the radix point
    kFraction,  // digits after the point
    kExponentMark,
    kExponentSign,
    kExponent,  // digits of the exponent
    kWord,      // inf, infinity or nan, spelled out so far up to `spelled_`
    kNanText,   // inside the parentheses after nan
    kNanClosed,
  };

  NumberSyntax(bool floating, int base) : floating_(floating), base_(base) {}

  bool digit_of_base(int c) const;
  bool leading(int c);
  bool after_zero(int c);
  bool in_mantissa(int c);
  bool in_exponent(int c);
  bool in_word(int c);

  bool floating_;
  int base_;  // 16 for a hexadecimal float once its prefix is read
  State state_ = State::kStart;
  bool mantissa_digits_ = false;
  const char* word_ = nullptr;  // "infinity" or "nan"
  int spelled_ = 0;
};

}  // namespace libc::scan
