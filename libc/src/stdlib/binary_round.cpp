// Decimal text is rounded in two steps. A long double estimate, within 64 units of its
// last bit of the exact value, settles every case that is not close to a rounding point.
// The rest are decided by exact big-integer comparison of the text with the halfway
// points next to the estimate.
//
// Only the first 800 significant digits take part in the comparison, the rest count as
// "something nonzero follows": a halfway point of a double is M × 2^K with M odd,
// M < 2^55 and K ≥ -1075, that is M × 5^-K over 10^-K, at most 768 significant digits.
// So no halfway point lies strictly between the 800-digit prefix and the prefix plus one
// unit of its last digit.
//
// Sizes: the value has a leading digit between 10^-324 and 10^308, so with 800 digits
// the text is D × 10^e with D < 2^2658 and -1123 ≤ e ≤ 308. A comparison with M × 2^K
// scales both sides to integers, at most D × 2^1075 or M × 5^1123 × 2^n of the same size:
// below 3,740 bits, within the 4,096 of DoubleInteger.
#include "stdlib/binary_round.hpp"

#include "stdlib/big_integer.hpp"

namespace libc {
namespace {

using DoubleInteger = BigInteger<64>;

constexpr int64_t kExactDigits = 800;
constexpr int kEstimateDigits = 19;
// The estimate's error is below 64 units of its last bit: 10^-18 from the digits it
// leaves out and about 25 roundings of 2^-64 in the power of ten and the product, relative
// to a 64-bit mantissa. Twice that leaves a margin.
constexpr int kWindow = 128;

struct Binary {
  uint64_t m;
  int64_t k;
  bool infinite;
};

struct Rounded {
  Binary value;
  bool near_half;  // the dropped bits were within kWindow units of one half
};

// Nearest value of the format to (mant + sticky) × 2^exp2, where sticky stands for
// something in (0, 1) and is only set when mant has more than precision + 1 bits.
Rounded round_bits(uint64_t mant, int64_t exp2, bool sticky, const BinaryFormat& f) {
  if (mant == 0) return {{0, f.min_exponent, false}, false};
  int64_t shift = 64 - __builtin_clzll(mant) - f.precision;
  int64_t k = exp2 + shift;
  if (k < f.min_exponent) {
    shift += f.min_exponent - k;
    k = f.min_exponent;
  }
  uint64_t m;
  bool near_half = false;
  if (shift <= 0) {
    m = mant << -shift;
  } else if (shift >= 128) {
    m = 0;  // far below half of the smallest step
  } else {
    unsigned __int128 wide = mant;
    m = static_cast<uint64_t>(wide >> shift);
    unsigned __int128 rest = wide - (static_cast<unsigned __int128>(m) << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (m & 1) != 0))) ++m;
    unsigned __int128 distance = rest > half ? rest - half : half - rest;
    near_half = distance <= kWindow;
  }
  if ((m >> f.precision) != 0) {
    m >>= 1;
    ++k;
  }
  return {{m, k, k > f.max_exponent}, near_half};
}

// The significant digits of a decimal text, skipping the point.
class Digits {
 public:
  explicit Digits(const char* at) : at_(at) {}
  int next() {
    if (*at_ == '.') ++at_;
    return *at_++ - '0';
  }

 private:
  const char* at_;
};

// The long double estimate from the first 19 digits, as mant × 2^exp2 with mant ≥ 2^63.
void estimate(const FloatText& t, uint64_t& mant, int64_t& exp2) {
  int64_t used = t.count < kEstimateDigits ? t.count : kEstimateDigits;
  Digits digits(t.first);
  uint64_t top = 0;
  for (int64_t i = 0; i < used; ++i) top = top * 10 + static_cast<uint64_t>(digits.next());
  int64_t e = t.digits_exponent + (t.count - used);
  long double x = static_cast<long double>(top);
  x = e >= 0 ? x * power_of_ten(e) : x / power_of_ten(-e);
  unsigned char bytes[sizeof(long double)];
  __builtin_memcpy(bytes, &x, sizeof bytes);
  uint16_t sign_exponent;
  __builtin_memcpy(&mant, bytes, sizeof mant);
  __builtin_memcpy(&sign_exponent, bytes + 8, sizeof sign_exponent);
  exp2 = static_cast<int64_t>(sign_exponent & 0x7FFF) - 16383 - 63;
}

// The decimal text's exact value, compared with binary points.
class ExactValue {
 public:
  explicit ExactValue(const FloatText& t) {
    int64_t used = t.count < kExactDigits ? t.count : kExactDigits;
    more_ = t.count > used;  // the last digit is nonzero, so what is left out is not 0
    exponent_ = t.digits_exponent + (t.count - used);
    // 19 digits at a time: each step is one pass over the limbs.
    Digits digits(t.first);
    for (int64_t i = 0; i < used;) {
      uint64_t chunk = 0;
      uint64_t scale = 1;
      for (int n = 0; n < kEstimateDigits && i < used; ++n, ++i) {
        chunk = chunk * 10 + static_cast<uint64_t>(digits.next());
        scale *= 10;
      }
      digits_.multiply_add(scale, chunk);
    }
    if (exponent_ >= 0) {
      digits_.multiply_power_of_five(exponent_);
    } else {
      fives_.multiply_power_of_five(-exponent_);
    }
  }

  // -1, 0 or 1 as the value is below, equal to or above m × 2^k.
  int compare_with(uint64_t m, int64_t k) const {
    DoubleInteger left = digits_;
    DoubleInteger right = fives_;
    right.multiply_add(m, 0);
    int64_t twos_left = (exponent_ > 0 ? exponent_ : 0) + (k < 0 ? -k : 0);
    int64_t twos_right = (exponent_ < 0 ? -exponent_ : 0) + (k > 0 ? k : 0);
    int64_t common = twos_left < twos_right ? twos_left : twos_right;
    left.shift_left(twos_left - common);
    right.shift_left(twos_right - common);
    int order = compare(left, right);
    return order == 0 && more_ ? 1 : order;
  }

 private:
  DoubleInteger digits_;    // the digits, times 5^exponent_ when that is positive
  DoubleInteger fives_{1};  // 5^-exponent_ when that is positive
  int64_t exponent_;
  bool more_;
};

void step_up(Binary& b, const BinaryFormat& f) {
  if (++b.m == uint64_t{1} << f.precision) {
    b.m >>= 1;
    if (++b.k > f.max_exponent) b.infinite = true;
  }
}

void step_down(Binary& b, const BinaryFormat& f) {
  if (b.m == uint64_t{1} << (f.precision - 1) && b.k > f.min_exponent) {
    b.m = (uint64_t{1} << f.precision) - 1;
    --b.k;
  } else {
    --b.m;
  }
}

// Moves the estimate to the value that rounds the text correctly; each step crosses one
// halfway point, so it ends after as many steps as the estimate was off.
Binary correct(const ExactValue& exact, Binary b, const BinaryFormat& f) {
  const uint64_t lowest_normal = uint64_t{1} << (f.precision - 1);
  for (;;) {
    int above = exact.compare_with(2 * b.m + 1, b.k - 1);
    if (above > 0 || (above == 0 && (b.m & 1) != 0)) {
      step_up(b, f);
      if (above == 0 || b.infinite) return b;
      continue;
    }
    if (above == 0 || b.m == 0) return b;
    // Below a power of two the step down is half as large.
    int below = b.m == lowest_normal && b.k > f.min_exponent
                    ? exact.compare_with(4 * b.m - 1, b.k - 2)
                    : exact.compare_with(2 * b.m - 1, b.k - 1);
    if (below < 0 || (below == 0 && (b.m & 1) != 0)) {
      step_down(b, f);
      if (below == 0) return b;
      continue;
    }
    return b;
  }
}

Binary round_decimal(const FloatText& t, const BinaryFormat& f) {
  if (t.count == 0) return {0, f.min_exponent, false};
  int64_t leading = t.digits_exponent + t.count - 1;
  if (leading > f.max_decimal) return {0, 0, true};
  if (leading < f.min_decimal) return {0, f.min_exponent, false};
  uint64_t mant;
  int64_t exp2;
  estimate(t, mant, exp2);
  Rounded guess = round_bits(mant, exp2, false, f);
  if (!guess.near_half) return guess.value;
  Binary start = guess.value;
  if (start.infinite) start = {(uint64_t{1} << f.precision) - 1, f.max_exponent, false};
  return correct(ExactValue(t), start, f);
}

uint64_t encode(const Binary& b, const BinaryFormat& f) {
  const uint64_t lowest_normal = uint64_t{1} << (f.precision - 1);
  if (b.infinite) return ((uint64_t{1} << f.exponent_bits) - 1) << (f.precision - 1);
  if (b.m < lowest_normal) return b.m;
  uint64_t biased = static_cast<uint64_t>(b.k - f.min_exponent + 1);
  return (biased << (f.precision - 1)) | (b.m - lowest_normal);
}

}  // namespace

uint64_t round_to_binary(const FloatText& text, const BinaryFormat& format) {
  if (text.kind == FloatKind::kHex) {
    return encode(round_bits(text.mantissa, text.exponent, text.sticky, format).value, format);
  }
  return encode(round_decimal(text, format), format);
}

}  // namespace libc
