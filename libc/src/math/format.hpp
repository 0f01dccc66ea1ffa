// The three floating-point formats behind one interface, for the functions that work on
// the representation itself: exponent, significand bits and their neighbours.
#pragma once

#include <stdint.h>

#include "math_internal.hpp"

namespace libm {

template <typename T>
struct Format;

template <>
struct Format<float> {
  static constexpr int kPrecision = 24;
  static constexpr int kBias = 127;
  static constexpr int kMaxBiased = 255;
  static int biased_exponent(float x) { return (bits_of(x) >> 23) & 0xff; }
  static bool negative(float x) { return (bits_of(x) >> 31) != 0; }
  // x with the lowest n bits of its significand cleared, n below the precision.
  static float clear_low(float x, int n) { return float_of(bits_of(x) & ~((1u << n) - 1)); }
  // x with its biased exponent replaced, for a normal x.
  static float with_biased_exponent(float x, int e) {
    return float_of((bits_of(x) & 0x807fffffu) | (static_cast<uint32_t>(e) << 23));
  }
  // Non-negative values in order as integers; the inverse of ordinal().
  static unsigned __int128 ordinal(float x) { return bits_of(x) & 0x7fffffffu; }
  static float from_ordinal(unsigned __int128 n, bool negative) {
    return float_of(static_cast<uint32_t>(n) | (negative ? 0x80000000u : 0));
  }
};

template <>
struct Format<double> {
  static constexpr int kPrecision = 53;
  static constexpr int kBias = 1023;
  static constexpr int kMaxBiased = 2047;
  static int biased_exponent(double x) { return (bits_of(x) >> 52) & 0x7ff; }
  static bool negative(double x) { return (bits_of(x) >> 63) != 0; }
  static double clear_low(double x, int n) {
    return double_of(bits_of(x) & ~((uint64_t{1} << n) - 1));
  }
  static double with_biased_exponent(double x, int e) {
    return double_of((bits_of(x) & 0x800fffffffffffffULL) | (static_cast<uint64_t>(e) << 52));
  }
  static unsigned __int128 ordinal(double x) { return bits_of(x) & 0x7fffffffffffffffULL; }
  static double from_ordinal(unsigned __int128 n, bool negative) {
    return double_of(static_cast<uint64_t>(n) | (negative ? 1ULL << 63 : 0));
  }
};

template <>
struct Format<long double> {
  static constexpr int kPrecision = 64;
  static constexpr int kBias = 16383;
  static constexpr int kMaxBiased = 32767;
  static constexpr uint64_t kTop = 1ULL << 63;
  static int biased_exponent(long double x) { return parts_of(x).sign_exponent & 0x7fff; }
  static bool negative(long double x) { return (parts_of(x).sign_exponent >> 15) != 0; }
  static long double clear_low(long double x, int n) {
    Extended e = parts_of(x);
    return extended_of(e.significand & ~((uint64_t{1} << n) - 1), e.sign_exponent);
  }
  static long double with_biased_exponent(long double x, int e) {
    Extended p = parts_of(x);
    return extended_of(p.significand, static_cast<uint16_t>((p.sign_exponent & 0x8000) |
                                                            static_cast<unsigned>(e)));
  }
  // The explicit leading bit is folded away: the largest subnormal's successor is the
  // smallest normal.
  static unsigned __int128 ordinal(long double x) {
    Extended e = parts_of(x);
    unsigned exponent = e.sign_exponent & 0x7fff;
    if (exponent == 0) return e.significand;
    return (static_cast<unsigned __int128>(exponent) << 63) | (e.significand & (kTop - 1));
  }
  static long double from_ordinal(unsigned __int128 n, bool negative) {
    unsigned exponent = static_cast<unsigned>(n >> 63);
    uint64_t significand = static_cast<uint64_t>(n) & (kTop - 1);
    if (exponent != 0) significand |= kTop;
    return extended_of(significand, static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0)));
  }
};

// Whether x is neither infinite nor NaN, read from its exponent: the test x - x == 0
// would raise the invalid flag for an infinity.
template <typename T>
bool is_finite(T x) {
  return Format<T>::biased_exponent(x) != Format<T>::kMaxBiased;
}

}  // namespace libm
