/*
 * Recognises the text of a number one character at a time, as a state machine. accept() sends each
 * character to the handler for the current state, which moves the state on or refuses the
 * character; complete() then tells whether the text may stop there. The caller should stop at the
 * first refusal, since a handler may already have settled the base or the state by then. Only
 * syntax is tracked here; no value is computed.
 */
#include "scanf/number_syntax.hpp"

namespace libc::scan {
namespace {

bool is_decimal(int c) {
  return c >= '0' && c <= '9';
}

bool is_hex(int c) {
  return is_decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

constexpr char kInfinity[] = "infinity";
constexpr char kNan[] = "nan";

}  // namespace

NumberSyntax NumberSyntax::integer(int base) {
  return NumberSyntax(false, base);
}

NumberSyntax NumberSyntax::floating() {
  return NumberSyntax(true, 10);
}

bool NumberSyntax::digit_of_base(int c) const {
  if (base_ == 16) return is_hex(c);
  if (base_ == 8) return c >= '0' && c <= '7';
  return is_decimal(c);
}

bool NumberSyntax::accept(int c) {
  switch (state_) {
    case State::kStart:
      if (c == '+' || c == '-') {
        state_ = State::kSigned;
        return true;
      }
      return leading(c);
    case State::kSigned:
      return leading(c);
    case State::kZero:
      return after_zero(c);
    case State::kPrefix:
    case State::kDigits:
    case State::kPoint:
    case State::kFraction:
      return in_mantissa(c);
    case State::kExponentMark:
    case State::kExponentSign:
    case State::kExponent:
      return in_exponent(c);
    case State::kWord:
    case State::kNanText:
      return in_word(c);
    case State::kNanClosed:
      return false;
  }
  return false;
}

// The first character after an optional sign.
bool NumberSyntax::leading(int c) {
  if (floating_ && (lower(c) == 'i' || lower(c) == 'n')) {
    word_ = lower(c) == 'i' ? kInfinity : kNan;
    spelled_ = 1;
    state_ = State::kWord;
    return true;
  }
  // For a fixed base 8 a 0 is an ordinary digit, as no x may follow it. In the cases here the 0
  // already counts as a number, so a lone "0" is complete.
  if (c == '0' && (base_ == 0 || base_ == 16 || floating_)) {
    state_ = State::kZero;
    mantissa_digits_ = true;
    return true;
  }
  if (base_ == 0) base_ = 10;  // a first digit other than 0: decimal
  return in_mantissa(c);
}

bool NumberSyntax::after_zero(int c) {
  if (lower(c) == 'x' && (base_ == 0 || base_ == 16 || floating_)) {
    base_ = 16;
    // The 0 turned out to belong to the prefix, so the mantissa needs a digit of its own: "0x" and
    // "0x." are not complete.
    mantissa_digits_ = false;
    state_ = State::kPrefix;
    return true;
  }
  if (base_ == 0) base_ = 8;  // a leading 0 without x: octal
  // Set even if c is then refused. That is harmless to the result, since kDigits is as complete as
  // kZero.
  state_ = State::kDigits;
  return in_mantissa(c);
}

bool NumberSyntax::in_mantissa(int c) {
  // Digits are tried before the exponent marker because 'e' is a digit in base 16; there the
  // marker is 'p'.
  if (digit_of_base(c)) {
    mantissa_digits_ = true;
    // The order matters: a digit after the point moves to kFraction first, so the next line does
    // not return it to kDigits. "1.2.3" therefore stops after "1.2", where a second point is
    // refused.
    if (state_ == State::kPoint) state_ = State::kFraction;
    if (state_ != State::kFraction) state_ = State::kDigits;
    return true;
  }
  if (!floating_) return false;
  if (c == '.' && state_ != State::kPoint && state_ != State::kFraction) {
    state_ = State::kPoint;
    return true;
  }
  int marker = base_ == 16 ? 'p' : 'e';
  if (lower(c) == marker && mantissa_digits_) {
    state_ = State::kExponentMark;
    return true;
  }
  return false;
}

bool NumberSyntax::in_exponent(int c) {
  // A sign fits only directly after the marker. The exponent's digits are decimal even in a
  // hexadecimal float, as in "0x1p10".
  if (state_ == State::kExponentMark && (c == '+' || c == '-')) {
    state_ = State::kExponentSign;
    return true;
  }
  if (!is_decimal(c)) return false;
  state_ = State::kExponent;
  return true;
}

bool NumberSyntax::in_word(int c) {
  if (state_ == State::kNanText) {
    if (c == ')') {
      state_ = State::kNanClosed;
      return true;
    }
    return is_decimal(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
  }
  // The test for the terminator keeps a c of 0 from matching it and moving spelled_ past the end
  // of the word.
  if (word_[spelled_] != '\0' && lower(c) == word_[spelled_]) {
    ++spelled_;
    return true;
  }
  if (word_ == kNan && spelled_ == 3 && c == '(') {
    state_ = State::kNanText;
    return true;
  }
  return false;
}

bool NumberSyntax::complete() const {
  switch (state_) {
    case State::kZero:
    case State::kDigits:
    case State::kFraction:
    case State::kExponent:
    case State::kNanClosed:
      return true;
    case State::kPoint:
      // "5." is complete, but "." alone is not.
      return mantissa_digits_;
    case State::kWord:
      // "inf" and "nan" end at 3 letters and "infinity" at 8. A stop in between, as in "infi", is
      // no number, though its first three letters would be.
      return spelled_ == 3 || (word_ == kInfinity && spelled_ == 8);
    default:
      return false;
  }
}

}  // namespace libc::scan
