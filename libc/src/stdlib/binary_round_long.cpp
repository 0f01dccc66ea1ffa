// Correct rounding of decimal and hexadecimal text to the x87 extended format of long
// double, by exact big-integer arithmetic throughout: the value's leading bits, at least
// 66 of them, are cut out of the exact product or quotient, and whatever lies below them
// only counts as nonzero or zero.
//
// Only the first 11,600 significant digits are used, the rest count as "something
// nonzero follows": a halfway point of a long double is M × 2^K with M odd, M < 2^65 and
// K ≥ -16446, that is M × 5^-K over 10^-K, at most 11,515 significant digits; so no
// rounding point lies strictly between the prefix and the prefix plus one unit of its
// last digit.
//
// Sizes: a value that is neither zero nor infinite after rounding has its leading digit
// between 10^-4951 and 10^4932. With 11,600 digits, D < 2^38,535, and the text is
// D × 10^e with -16,550 ≤ e. For e ≥ 0, D × 5^e < 10^4933 × 5^4932, below 16,400 bits;
// for e < 0 the division works on D and 5^-e, one of them shifted to the other's length
// plus 67 bits: below 38,700 bits. ExtendedInteger holds 40,960.
#include "stdlib/big_integer.hpp"
#include "stdlib/binary_round.hpp"

namespace libc {
namespace {

using ExtendedInteger = BigInteger<640>;
using u128 = unsigned __int128;

constexpr int64_t kExactDigits = 11600;
constexpr int kPrecision = 64;
// Values are m × 2^k: subnormal numbers share the smallest normal scale.
constexpr int64_t kMinExponent = -16445;
constexpr int64_t kMaxExponent = 16320;
constexpr int64_t kBiasToScale = 16446;  // biased exponent = k + this, for normal values
constexpr int64_t kMaxDecimal = 4932;    // 1.19 × 10^4932 is the largest finite value
constexpr int64_t kMinDecimal = -4951;   // below 10^-4951, half the smallest subnormal
// The quotient and the cut-out leading bits keep this many, two above the precision:
// a rounding bit and one more, with the rest as sticky.
constexpr int kKeptBits = kPrecision + 2;

constexpr ExtendedBits kInfinity{uint64_t{1} << 63, 0x7fff};

int bit_length(u128 x) {
  uint64_t high = static_cast<uint64_t>(x >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  uint64_t low = static_cast<uint64_t>(x);
  return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// The nearest long double to (q + sticky) × 2^exp2, where sticky stands for something in
// (0, 1) and is only set when q has more than kPrecision + 1 bits.
ExtendedBits round_scaled(u128 q, int64_t exp2, bool sticky) {
  if (q == 0) return {0, 0};
  int64_t length = bit_length(q);
  int64_t shift = length - kPrecision;
  int64_t k = exp2 + shift;
  if (k < kMinExponent) {
    shift += kMinExponent - k;
    k = kMinExponent;
  }
  u128 m;
  if (shift <= 0) {
    m = q << -shift;
  } else if (shift > length) {
    m = 0;  // below half of the smallest step
  } else {
    m = shift == 128 ? 0 : q >> shift;
    u128 rest = shift == 128 ? q : q & ((u128{1} << shift) - 1);
    u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (sticky || (m & 1) != 0))) ++m;
  }
  if ((m >> kPrecision) != 0) {
    m >>= 1;
    ++k;
  }
  if (k > kMaxExponent) return kInfinity;
  auto significand = static_cast<uint64_t>(m);
  bool normal = (significand >> 63) != 0;
  return {significand, static_cast<uint16_t>(normal ? k + kBiasToScale : 0)};
}

// The significant digits, skipping the point, into an integer, 19 at a time.
void read_digits(const char* at, int64_t count, ExtendedInteger& out) {
  for (int64_t i = 0; i < count;) {
    uint64_t chunk = 0;
    uint64_t scale = 1;
    for (int n = 0; n < 19 && i < count; ++n, ++i) {
      if (*at == '.') ++at;
      chunk = chunk * 10 + static_cast<uint64_t>(*at++ - '0');
      scale *= 10;
    }
    out.multiply_add(scale, chunk);
  }
}

// value × 2^exp2 for an integer value: its leading kKeptBits bits, the rest as sticky.
ExtendedBits round_integer(ExtendedInteger& value, int64_t exp2, bool sticky) {
  int64_t cut = value.bit_length() - kKeptBits;
  if (cut > 0) {
    sticky |= value.any_below(cut);
    value.shift_right(cut);
    exp2 += cut;
  }
  return round_scaled(value.low128(), exp2, sticky);
}

// numerator / denominator × 2^exp2: a quotient of kKeptBits or kKeptBits + 1 bits by
// binary long division, a nonzero remainder as sticky.
ExtendedBits round_quotient(ExtendedInteger& numerator, ExtendedInteger& denominator, int64_t exp2,
                            bool sticky) {
  int64_t shift = kKeptBits + denominator.bit_length() - numerator.bit_length();
  if (shift > 0) {
    numerator.shift_left(shift);
  } else {
    denominator.shift_left(-shift);
  }
  exp2 -= shift;
  // Now 2^(kKeptBits - 1) ≤ numerator / denominator < 2^(kKeptBits + 1).
  constexpr int kTopBit = kKeptBits;
  denominator.shift_left(kTopBit);
  u128 q = 0;
  for (int bit = kTopBit; bit >= 0; --bit) {
    if (compare(numerator, denominator) >= 0) {
      numerator.subtract(denominator);
      q |= u128{1} << bit;
    }
    denominator.shift_right(1);
  }
  return round_scaled(q, exp2, sticky || !numerator.is_zero());
}

ExtendedBits round_decimal(const FloatText& t) {
  if (t.count == 0) return {0, 0};
  int64_t leading = t.digits_exponent + t.count - 1;
  if (leading > kMaxDecimal) return kInfinity;
  if (leading < kMinDecimal) return {0, 0};
  int64_t used = t.count < kExactDigits ? t.count : kExactDigits;
  bool more = t.count > used;  // the last digit is nonzero, so what is left out is not 0
  int64_t e = t.digits_exponent + (t.count - used);
  ExtendedInteger digits;
  read_digits(t.first, used, digits);
  if (e >= 0) {
    digits.multiply_power_of_five(e);
    return round_integer(digits, e, more);
  }
  ExtendedInteger fives(1);
  fives.multiply_power_of_five(-e);
  return round_quotient(digits, fives, e, more);
}

}  // namespace

ExtendedBits round_to_extended(const FloatText& text) {
  if (text.kind == FloatKind::kHex) {
    return round_scaled(text.wide_mantissa, text.wide_exponent, text.wide_sticky);
  }
  return round_decimal(text);
}

}  // namespace libc
