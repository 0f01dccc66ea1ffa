// Decimal expansion of m × 2^k: a big integer in limbs of base 10^9 that equals the value
// times a power of ten, and rounding of its digits, half to even.
//
// The full expansion of a long double has up to 11,500 digits and takes milliseconds to
// build, while a conversion usually needs a few dozen. So the expansion can also be built
// on its leading limbs only, as a lower bound with a bound on the error; rounding then
// answers only when every value within the bound rounds to the same digits, and the
// caller builds the full expansion otherwise.
#pragma once

#include <stdint.h>

namespace libc::fmt {

// At most this many significant digits are produced; any further places print as 0.
constexpr int kMaxSignificant = 1100;
// Enough limbs for every long double: the smallest subnormal, 2^-16445, expands to 11,500
// digits.
constexpr int kMaxLimbs = 1300;

// A rounded value: `count` significant digits (none for a value that rounded to zero),
// the first of which has the decimal exponent `exponent`.
struct Rounded {
  char digits[kMaxSignificant];
  int count;
  int exponent;
};

class DecimalExpansion {
 public:
  // Expands mantissa × 2^exponent2 (mantissa not 0), keeping at most `max_limbs` leading
  // limbs; 0 keeps all of them, which is always exact.
  void set(uint64_t mantissa, int exponent2, int max_limbs);

  bool exact() const { return error_ == 0; }

  // Decimal exponent of the first significant digit; false if the leading limbs leave it
  // open.
  bool exponent(int& x) const;

  // Rounds to `keep` significant digits (0 to kMaxSignificant), ties to even; false if
  // the leading limbs cannot decide. Keeping 0 digits gives zero or a single 1 one place
  // above the first digit.
  bool round(int keep, Rounded& out) const;

 private:
  void multiply(uint32_t factor);
  void normalize();
  void drop_limb();
  const uint32_t* limbs() const { return storage_ + low_; }
  int total_digits() const;
  bool round_exact(int keep, Rounded& out) const;

  // The leading limbs, least significant first, at storage_[low_, low_ + count_); limbs
  // dropped below them move low_ up instead of moving the rest down.
  uint32_t storage_[kMaxLimbs];
  int low_ = 0;
  int count_ = 0;
  int max_limbs_ = kMaxLimbs;
  int dropped_ = 0;     // limbs cut off below the leading ones
  uint64_t error_ = 0;  // the expansion lies in [L, L + error_] × 10^(9 dropped_), L the
                        // leading limbs; 0 means exact (every dropped limb was 0)
  int scale_ = 0;       // the expansion is the value times 10^-scale_
};

// A lower bound of the decimal exponent of mantissa × 2^exponent2 from its binary
// exponent alone: the exponent is this or one more.
int decimal_exponent_low(uint64_t mantissa, int exponent2);

}  // namespace libc::fmt
