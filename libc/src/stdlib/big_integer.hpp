// A fixed-size unsigned integer for the exact work of reading decimal text: comparisons
// against binary rounding points for double and float, and products and quotients for
// long double. Each user sizes it for the largest number its rounding needs (see
// binary_round.cpp and binary_round_long.cpp); going beyond that would be a logic error
// and traps.
#pragma once

#include <stdint.h>

namespace libc {

template <int kLimbs>
class BigInteger {
 public:
  explicit BigInteger(uint64_t value = 0) {
    limbs_[0] = value;
    size_ = value != 0 ? 1 : 0;
  }

  bool is_zero() const { return size_ == 0; }

  // this = this × factor + addend
  void multiply_add(uint64_t factor, uint64_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      unsigned __int128 product = static_cast<unsigned __int128>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint64_t>(product);
      carry = static_cast<uint64_t>(product >> 64);
    }
    if (carry != 0) push(carry);
  }

  void multiply_power_of_five(int64_t n) {
    constexpr uint64_t kFive27 = 7450580596923828125ULL;  // the largest power of 5 below 2^64
    for (; n >= 27; n -= 27) multiply_add(kFive27, 0);
    uint64_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    multiply_add(rest, 0);
  }

  void shift_left(int64_t bits) {
    if (size_ == 0 || bits == 0) return;
    int64_t limbs = bits / 64;
    int shift = static_cast<int>(bits % 64);
    if (size_ + limbs + 1 > kLimbs) __builtin_trap();
    uint64_t top = shift == 0 ? 0 : limbs_[size_ - 1] >> (64 - shift);
    for (int i = size_ - 1; i >= 0; --i) {
      uint64_t low = (shift == 0 || i == 0) ? 0 : limbs_[i - 1] >> (64 - shift);
      limbs_[i + limbs] = (limbs_[i] << shift) | low;
    }
    for (int64_t i = 0; i < limbs; ++i) limbs_[i] = 0;
    size_ += static_cast<int>(limbs);
    if (top != 0) limbs_[size_++] = top;
  }

  void shift_right(int64_t bits) {
    int64_t limbs = bits / 64;
    int shift = static_cast<int>(bits % 64);
    if (limbs >= size_) {
      size_ = 0;
      return;
    }
    int kept = size_ - static_cast<int>(limbs);
    for (int i = 0; i < kept; ++i) {
      uint64_t high = (shift == 0 || i + 1 >= kept) ? 0 : limbs_[i + limbs + 1] << (64 - shift);
      limbs_[i] = (limbs_[i + limbs] >> shift) | high;
    }
    size_ = kept;
    trim();
  }

  // this -= other, which must not be larger.
  void subtract(const BigInteger& other) {
    uint64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      uint64_t b = i < other.size_ ? other.limbs_[i] : 0;
      uint64_t difference = limbs_[i] - b - borrow;
      borrow = (limbs_[i] < b || (limbs_[i] == b && borrow != 0)) ? 1 : 0;
      limbs_[i] = difference;
    }
    trim();
  }

  // The number of significant bits; 0 for zero.
  int64_t bit_length() const {
    if (size_ == 0) return 0;
    return 64 * static_cast<int64_t>(size_ - 1) + (64 - __builtin_clzll(limbs_[size_ - 1]));
  }

  // Whether any of the lowest `bits` bits is set.
  bool any_below(int64_t bits) const {
    for (int i = 0; i < size_ && bits > 0; ++i, bits -= 64) {
      uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
      if ((limbs_[i] & mask) != 0) return true;
    }
    return false;
  }

  // The lowest 128 bits.
  unsigned __int128 low128() const {
    unsigned __int128 low = size_ > 0 ? limbs_[0] : 0;
    if (size_ > 1) low |= static_cast<unsigned __int128>(limbs_[1]) << 64;
    return low;
  }

  // -1, 0 or 1 as a is below, equal to or above b.
  friend int compare(const BigInteger& a, const BigInteger& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void push(uint64_t limb) {
    if (size_ == kLimbs) __builtin_trap();
    limbs_[size_++] = limb;
  }

  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  uint64_t limbs_[kLimbs];
  int size_;
};

}  // namespace libc
