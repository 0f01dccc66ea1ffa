// The decimal expansion: known expansions, and the leading-limb short cut against the full
// expansion. The short cut may decline to answer, but whatever it answers must be what the
// full expansion gives.
#include <gtest/gtest.h>

#include <string>

#include "printf/decimal_expansion.hpp"

namespace {

using libc::fmt::DecimalExpansion;
using libc::fmt::Rounded;

std::string digits_of(const Rounded& r) {
  return std::string(r.digits, r.count);
}

struct Known {
  uint64_t mantissa;
  int exponent2;
  int keep;
  const char* digits;
  int exponent;
};

TEST(DecimalExpansion, KnownRoundings) {
  const Known cases[] = {
      {1, -1, 1, "5", -1},  // 0.5
      {5, -1, 1, "2", 0},   // 2.5: tie to even
      {7, -1, 1, "4", 0},   // 3.5: tie to even
      {5, -1, 0, "", 0},    // 2.5 to no digits: zero
      {3, 1, 0, "1", 1},    // 6 to no digits: 10
      {1, 10, 4, "1024", 3},
      {1, 10, 3, "102", 3},
      {1, 10, 6, "102400", 3},    // zeros past the expansion
      {999, 0, 2, "10", 3},       // carry through every digit
      {1953125, 9, 3, "100", 9},  // 10^9: a zero limb
      {1, -3, 3, "125", -1},
      {1, -3, 2, "12", -1},                      // 0.125 to 2 digits: tie to even
      {3, -3, 2, "38", -1},                      // 0.375: tie to even, up
      {1ULL << 63, -63 - 1074, 3, "494", -324},  // the smallest subnormal double
  };
  for (const Known& c : cases) {
    for (int limbs : {0, 2, 3}) {
      DecimalExpansion e;
      e.set(c.mantissa, c.exponent2, limbs);
      Rounded r;
      if (!e.round(c.keep, r)) {
        e.set(c.mantissa, c.exponent2, 0);
        ASSERT_TRUE(e.round(c.keep, r));
      }
      EXPECT_EQ(digits_of(r), c.digits) << c.mantissa << " 2^" << c.exponent2 << " keep " << c.keep;
      EXPECT_EQ(r.exponent, c.exponent) << c.mantissa << " 2^" << c.exponent2;
    }
  }
}

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int between(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }

 private:
  uint64_t state_;
};

TEST(DecimalExpansion, LeadingLimbsAgreeWithTheFullExpansion) {
  Random r(0x5eed0004);
  int answered = 0;
  int declined = 0;
  for (int i = 0; i < 3000; ++i) {
    uint64_t mantissa = r.next();
    if (i % 4 == 0) mantissa >>= r.between(0, 60);  // short mantissas end in long zero runs
    mantissa |= 1;
    int exponent2 = i % 2 == 0 ? r.between(-16445, 16320) : r.between(-400, 400);
    DecimalExpansion full;
    full.set(mantissa, exponent2, 0);
    ASSERT_TRUE(full.exact());
    int x_full;
    ASSERT_TRUE(full.exponent(x_full));
    for (int t = 0; t < 4; ++t) {
      int keep = t == 0 ? r.between(0, 3) : t == 1 ? r.between(15, 22) : r.between(0, 1100);
      int limbs = t == 3 ? (keep + 8) / 9 + 3 : r.between(2, keep / 9 + 3);
      DecimalExpansion lead;
      lead.set(mantissa, exponent2, limbs);
      int x;
      if (lead.exponent(x)) {
        EXPECT_EQ(x, x_full);
      }
      Rounded expected;
      ASSERT_TRUE(full.round(keep, expected));
      Rounded got;
      if (!lead.round(keep, got)) {
        ++declined;
        continue;
      }
      ++answered;
      ASSERT_EQ(digits_of(got), digits_of(expected))
          << mantissa << " 2^" << exponent2 << " keep " << keep << " limbs " << limbs;
      ASSERT_EQ(got.exponent, expected.exponent) << mantissa << " 2^" << exponent2;
    }
  }
  // Both outcomes occur, so both paths were compared.
  EXPECT_GT(answered, 1000);
  EXPECT_GT(declined, 10);
}

// Near a half-way point the short cut has to defer to the full expansion: the values
// (2n + 1) / 2 × 2^-j lie just off a tie by far less than the bound of a few limbs.
TEST(DecimalExpansion, NearTiesDefer) {
  // 2.5 + 2^-62 rounds to 3 with one digit, 2.5 - 2^-62 to 2.
  DecimalExpansion e;
  Rounded r;
  e.set((5ULL << 61) + 1, -62, 2);
  if (!e.round(1, r)) {
    e.set((5ULL << 61) + 1, -62, 0);
    ASSERT_TRUE(e.round(1, r));
  }
  EXPECT_EQ(digits_of(r), "3");
  e.set((5ULL << 61) - 1, -62, 2);
  if (!e.round(1, r)) {
    e.set((5ULL << 61) - 1, -62, 0);
    ASSERT_TRUE(e.round(1, r));
  }
  EXPECT_EQ(digits_of(r), "2");
}

TEST(DecimalExpansion, ExponentBoundFromBinaryExponent) {
  // Both ends of each binade over the whole long double range.
  for (int exponent2 = -16445 - 63; exponent2 <= 16384 - 64; exponent2 += 7) {
    for (uint64_t mantissa : {1ULL << 63, ~0ULL, 1ULL, 0x8000000000000001ULL}) {
      int low = libc::fmt::decimal_exponent_low(mantissa, exponent2);
      DecimalExpansion e;
      e.set(mantissa, exponent2, 3);
      int x;
      if (!e.exponent(x)) {
        e.set(mantissa, exponent2, 0);
        ASSERT_TRUE(e.exponent(x));
      }
      ASSERT_TRUE(x == low || x == low + 1) << mantissa << " 2^" << exponent2;
    }
  }
}

}  // namespace
