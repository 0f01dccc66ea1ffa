#include "printf/decimal_expansion.hpp"

namespace libc::fmt {
namespace {

constexpr uint32_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;
constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
// The largest powers that keep limb × factor + carry within 64 bits.
constexpr int kTwoStep = 29;
constexpr int kFiveStep = 13;
constexpr uint32_t kFiveToThirteen = 1220703125;
// Leading-limb expansions are for up to kMaxSignificant digits and a few guard limbs.
constexpr int kMaxLeadingLimbs = kMaxSignificant / kLimbDigits + 8;
// The error bound stays below this, so that error × factor fits 64 bits.
constexpr uint64_t kErrorLimit = 1ULL << 32;

uint32_t power_of_five(int n) {
  uint32_t p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

// Digit arithmetic on a run of limbs, least significant first, the top one not 0.

int digits_of_limb(uint32_t limb) {
  int n = 1;
  while (n < kLimbDigits && limb >= kPowersOfTen[n]) ++n;
  return n;
}

int digit_count(const uint32_t* limbs, int count) {
  return digits_of_limb(limbs[count - 1]) + kLimbDigits * (count - 1);
}

// Digit `index` counted from the most significant one; 0 past the end.
int digit_at(const uint32_t* limbs, int digits, int index) {
  if (index < 0 || index >= digits) return 0;
  int low = digits - 1 - index;
  return static_cast<int>(limbs[low / kLimbDigits] / kPowersOfTen[low % kLimbDigits] % 10);
}

// Whether any digit from `index` on is not 0.
bool nonzero_from(const uint32_t* limbs, int digits, int index) {
  if (index >= digits) return false;
  if (index <= 0) return true;  // the first digit is never 0
  int low = digits - 1 - index;
  int limb = low / kLimbDigits;
  if (limbs[limb] % kPowersOfTen[low % kLimbDigits + 1] != 0) return true;
  for (int i = 0; i < limb; ++i) {
    if (limbs[i] != 0) return true;
  }
  return false;
}

// The first `count` digits, '0' past the end.
void copy_digits(const uint32_t* limbs, int limb_count, int count, char* out) {
  int written = 0;
  for (int i = limb_count - 1; i >= 0 && written < count; --i) {
    int width = i == limb_count - 1 ? digits_of_limb(limbs[i]) : kLimbDigits;
    char text[kLimbDigits];
    uint32_t limb = limbs[i];
    for (int j = width - 1; j >= 0; --j) {
      text[j] = static_cast<char>('0' + limb % 10);
      limb /= 10;
    }
    for (int j = 0; j < width && written < count; ++j) out[written++] = text[j];
  }
  while (written < count) out[written++] = '0';
}

// Adds one unit at the last of `count` digits; true if it carried out of the first.
bool increment(char* digits, int count) {
  int i = count - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i < 0) return true;
  ++digits[i];
  return false;
}

// Rounds up `out` (its first `keep` digits already in place) by one unit.
void round_up(int keep, Rounded& out) {
  if (!increment(out.digits, keep)) return;
  // Carried through every digit (or there were none): one followed by zeros.
  out.digits[0] = '1';
  if (out.count == 0) out.count = 1;
  ++out.exponent;
}

}  // namespace

void DecimalExpansion::multiply(uint32_t factor) {
  uint32_t* limbs = storage_ + low_;
  uint64_t carry = 0;
  for (int i = 0; i < count_; ++i) {
    uint64_t t = static_cast<uint64_t>(limbs[i]) * factor + carry;
    limbs[i] = static_cast<uint32_t>(t % kLimbBase);
    carry = t / kLimbBase;
  }
  while (carry != 0) {
    if (low_ + count_ == kMaxLimbs) {
      // Leading-limb expansions get here after many dropped limbs: move them down. A full
      // expansion never fills the storage (long doubles need at most 1285 limbs); should
      // one do so, it gives up its lowest limb rather than write past the end.
      if (low_ == 0) drop_limb();
      for (int i = 0; i < count_; ++i) storage_[i] = storage_[low_ + i];
      low_ = 0;
    }
    storage_[low_ + count_++] = static_cast<uint32_t>(carry % kLimbBase);
    carry /= kLimbBase;
  }
  error_ *= factor;
  normalize();
}

void DecimalExpansion::drop_limb() {
  // With L = L1 × 10^9 + l0, the expansion minus L1 × 10^(9 (dropped + 1)) lies in
  // [0, (l0 + error) × 10^(9 dropped)], so the new error is (l0 + error) / 10^9 rounded up.
  uint64_t low = storage_[low_];
  error_ = (low + error_ + kLimbBase - 1) / kLimbBase;
  ++low_;
  --count_;
  ++dropped_;
}

void DecimalExpansion::normalize() {
  while (count_ > max_limbs_) drop_limb();
  while (error_ >= kErrorLimit && count_ > 1) drop_limb();
}

void DecimalExpansion::set(uint64_t mantissa, int exponent2, int max_limbs) {
  max_limbs_ = max_limbs <= 0 || max_limbs > kMaxLeadingLimbs ? kMaxLimbs : max_limbs;
  if (max_limbs_ < 2) max_limbs_ = 2;
  int zeros = __builtin_ctzll(mantissa);
  mantissa >>= zeros;
  exponent2 += zeros;
  low_ = 0;
  count_ = 0;
  dropped_ = 0;
  error_ = 0;
  while (mantissa != 0) {
    storage_[count_++] = static_cast<uint32_t>(mantissa % kLimbBase);
    mantissa /= kLimbBase;
  }
  normalize();
  scale_ = 0;
  if (exponent2 > 0) {
    for (; exponent2 >= kTwoStep; exponent2 -= kTwoStep) multiply(1u << kTwoStep);
    if (exponent2 > 0) multiply(1u << exponent2);
  } else if (exponent2 < 0) {
    // m × 2^-n = m × 5^n × 10^-n.
    scale_ = exponent2;
    int n = -exponent2;
    for (; n >= kFiveStep; n -= kFiveStep) multiply(kFiveToThirteen);
    if (n > 0) multiply(power_of_five(n));
  }
}

int DecimalExpansion::total_digits() const {
  return digit_count(limbs(), count_) + kLimbDigits * dropped_;
}

bool DecimalExpansion::exponent(int& x) const {
  int digits = digit_count(limbs(), count_);
  if (error_ != 0) {
    // The upper end must have as many digits: L + error below the next power of ten.
    uint32_t upper[kMaxLeadingLimbs + 1];
    int n = count_;
    uint64_t carry = error_;
    for (int i = 0; i < n; ++i) {
      uint64_t t = limbs()[i] + carry;
      upper[i] = static_cast<uint32_t>(t % kLimbBase);
      carry = t / kLimbBase;
    }
    if (carry != 0 || digit_count(upper, n) != digits) return false;
  }
  x = digits + kLimbDigits * dropped_ - 1 + scale_;
  return true;
}

bool DecimalExpansion::round_exact(int keep, Rounded& out) const {
  const uint32_t* l = limbs();
  int digits = digit_count(l, count_);  // the dropped limbs are all 0
  out.exponent = total_digits() - 1 + scale_;
  out.count = keep;
  copy_digits(l, count_, keep, out.digits);
  if (keep >= digits) return true;  // nothing but zeros dropped
  int next = digit_at(l, digits, keep);
  bool odd = keep > 0 && (out.digits[keep - 1] - '0') % 2 != 0;
  if (next > 5 || (next == 5 && (nonzero_from(l, digits, keep + 1) || odd))) round_up(keep, out);
  return true;
}

bool DecimalExpansion::round(int keep, Rounded& out) const {
  if (error_ == 0) return round_exact(keep, out);
  out.count = 0;
  out.exponent = 0;
  // The expansion lies between L and U = L + error. Both must have the same digit count
  // and the same first `keep` digits, and agree on the side of the half-way point.
  int x;
  if (!exponent(x)) return false;
  const uint32_t* l = limbs();
  int digits = digit_count(l, count_);
  if (keep + 2 > digits) return false;
  uint32_t upper[kMaxLeadingLimbs + 1];
  uint64_t carry = error_;
  for (int i = 0; i < count_; ++i) {
    uint64_t t = l[i] + carry;
    upper[i] = static_cast<uint32_t>(t % kLimbBase);
    carry = t / kLimbBase;
  }
  out.exponent = x;
  out.count = keep;
  copy_digits(l, count_, keep, out.digits);
  char upper_digits[kMaxSignificant];
  copy_digits(upper, count_, keep, upper_digits);
  for (int i = 0; i < keep; ++i) {
    if (upper_digits[i] != out.digits[i]) return false;
  }
  int next_upper = digit_at(upper, digits, keep);
  if (next_upper < 5) return true;  // every value in between rounds down
  int next_lower = digit_at(l, digits, keep);
  if (next_lower > 5 || (next_lower == 5 && nonzero_from(l, digits, keep + 1))) {
    round_up(keep, out);  // every value in between lies above the half-way point
    return true;
  }
  return false;
}

int decimal_exponent_low(uint64_t mantissa, int exponent2) {
  // The value lies in [2^(b-1), 2^b) with b = bits of the mantissa + exponent2, so its
  // decimal exponent lies between floor((b-1) log10 2) and floor(b log10 2), at most one
  // apart. 646456993 / 2^31 is log10 2 to within 2e-10, close enough for |b| < 20000.
  int bits = 64 - __builtin_clzll(mantissa) + exponent2;
  return static_cast<int>((static_cast<int64_t>(bits - 1) * 646456993) >> 31);
}

}  // namespace libc::fmt
