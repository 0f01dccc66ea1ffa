// The engine against the host C library's snprintf, byte for byte, on generated values
// and conversion directives. Each sample comes from its own fixed seed, so a failure
// names the sample that reproduces it.
//
// Where the two libraries are meant to differ, the expected text is the host's for an
// equivalent call, adjusted as our rules say:
//   - e, E with a precision above 1099: digits past the 1100th significant one are zeros;
//     the host prints the exact digits.
//   - f, F beyond 1100 significant digits (long doubles from 1e20 up with a long fraction,
//     or from 1e1100 up): rounded at the 1100th digit, zeros after; the host is exact.
//   - p: the '+' and ' ' flags give no sign; the host prints one. A null pointer prints
//     0x0 (the host prints "(nil)"); it is covered by the edge-case table instead.
//   - g, G with '#' where rounding carries into the e style (999999.9999999999 to six
//     digits is 1e+06): the P - 1 fraction zeros stay, "1.00000e+06", as %#.5e prints it;
//     the host's %#g drops them, "1.e+06".
//   - Integer precisions above 301 add at most 300 zeros; samples stay below that, the
//     edge-case table covers the limit.
// Only canonical long double encodings are compared: the host does not print
// pseudo-denormals, unnormals and pseudo-infinities as values.
//
// VELMORA_PRINTF_SOAK=N runs N times as many samples.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_call.hpp"

namespace {

using printf_test::engine;
using printf_test::reference;

constexpr uint64_t kFloatSamples = 1000000;
constexpr uint64_t kIntegerSamples = 500000;
constexpr int kMaxReported = 12;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return next() % n; }
  int64_t between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(below(static_cast<uint64_t>(high - low + 1)));
  }
  bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }

 private:
  uint64_t state_;
};

uint64_t soak_factor() {
  const char* text = getenv("VELMORA_PRINTF_SOAK");
  if (text == nullptr) return 1;
  uint64_t factor = strtoull(text, nullptr, 10);
  return factor == 0 ? 1 : factor;
}

// One conversion directive; the rendering puts '*' in place of a width or precision
// that travels as an argument.
struct Directive {
  std::string flags;
  int width = -1;  // -1: none
  int precision = -1;
  bool star_width = false;
  bool star_precision = false;
  bool negative_star_width = false;  // the '*' argument is -width: left-justified
  std::string size;
  char conversion = 'd';

  bool has(char flag) const {
    return flags.find(flag) != std::string::npos || (flag == '-' && negative_star_width);
  }
  std::string text() const {
    std::string s = "%" + flags;
    if (star_width) {
      s += "*";
    } else if (width >= 0) {
      s += std::to_string(width);
    }
    if (star_precision) {
      s += ".*";
    } else if (precision >= 0) {
      s += "." + std::to_string(precision);
    }
    return s + size + conversion;
  }
};

std::string random_flags(Random& r) {
  std::string flags;
  for (char flag : std::string("-+ #0'")) {
    if (r.chance(20)) flags += flag;
  }
  std::string shuffled = flags;
  for (size_t i = shuffled.size(); i > 1; --i) std::swap(shuffled[i - 1], shuffled[r.below(i)]);
  return shuffled;
}

void random_width(Random& r, Directive& directive) {
  if (r.chance(45)) return;
  directive.width = static_cast<int>(r.chance(95) ? r.below(40) : r.below(1300));
  directive.star_width = r.chance(15);
}

// The width as an argument: a negative one stands for '-' with its magnitude.
int width_argument(Random& r, Directive& directive) {
  if (!directive.star_width) return 0;
  if (r.chance(30)) {
    directive.negative_star_width = true;
    return -directive.width;
  }
  return directive.width;
}

// Precision argument for '*'; a negative one (none) now and then.
int precision_argument(Random& r, Directive& directive) {
  if (!directive.star_precision) return 0;
  if (r.chance(15)) {
    directive.precision = -1;
    return -static_cast<int>(1 + r.below(5));
  }
  return directive.precision;
}

struct Mismatch {
  uint64_t sample;
  std::string format;
  std::string value;
  std::string ours;
  std::string expected;
};

// Runs `check` over samples [0, count) on every core and reports the first mismatches.
template <typename Check>
void run_samples(uint64_t count, Check check) {
  unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::mutex lock;
  std::vector<Mismatch> mismatches;
  uint64_t total_mismatches = 0;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (uint64_t i = t; i < count; i += threads) {
        Mismatch m;
        if (check(i, m)) continue;
        m.sample = i;
        std::lock_guard<std::mutex> guard(lock);
        ++total_mismatches;
        if (mismatches.size() < kMaxReported) mismatches.push_back(m);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  std::sort(mismatches.begin(), mismatches.end(),
            [](const Mismatch& a, const Mismatch& b) { return a.sample < b.sample; });
  for (const Mismatch& m : mismatches) {
    ADD_FAILURE() << "sample " << m.sample << ": " << m.format << " of " << m.value
                  << "\n  ours:     \"" << m.ours << "\"\n  expected: \"" << m.expected << "\"";
  }
  EXPECT_EQ(total_mismatches, 0u) << "of " << count << " samples";
}

// The value's bits, for the report.
template <typename T>
std::string bits_of(T value) {
  unsigned char bytes[sizeof(T)] = {};
  memcpy(bytes, &value, sizeof(T) == 16 ? 10 : sizeof(T));
  char text[64];
  char* p = text;
  for (int i = (sizeof(T) == 16 ? 10 : static_cast<int>(sizeof(T))) - 1; i >= 0; --i) {
    p += snprintf(p, 4, "%02x", bytes[i]);
  }
  char shown[128];
  snprintf(shown, sizeof shown, "%.21Lg", static_cast<long double>(value));
  return std::string(shown) + " (bits " + text + ")";
}

// Field padding of an unpadded text whose sign, if any, is its first character.
std::string pad(const std::string& text, const Directive& directive, int width) {
  if (width < 0 || static_cast<size_t>(width) <= text.size()) return text;
  size_t pad = width - text.size();
  if (directive.has('-')) return text + std::string(pad, ' ');
  if (directive.has('0')) {
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    return text.substr(0, sign) + std::string(pad, '0') + text.substr(sign);
  }
  return std::string(pad, ' ') + text;
}

// ---- floating point ----

template <typename T>
struct FloatTraits;

template <>
struct FloatTraits<double> {
  static constexpr const char* kSize = "";
};

template <>
struct FloatTraits<long double> {
  static constexpr const char* kSize = "L";
};

// A double from its category: random bits, subnormals, powers of ten and two with their
// neighbours, exact halves at the rounding place, or ordinary magnitudes. A half sets
// the conversion and precision in `directive` that put the tie at the last place.
double random_double(Random& r, Directive& directive) {
  int category = static_cast<int>(r.below(100));
  double value;
  if (category < 35) {
    uint64_t bits = r.next();
    memcpy(&value, &bits, sizeof value);
    return value;
  }
  double sign = r.chance(50) ? -1.0 : 1.0;
  if (category < 45) {
    uint64_t bits = r.below(1ULL << 52);
    memcpy(&value, &bits, sizeof value);
    return sign * value;
  }
  if (category < 65) {
    if (category < 55) {
      char text[16];
      snprintf(text, sizeof text, "1e%d", static_cast<int>(r.between(-325, 308)));
      value = strtod(text, nullptr);
    } else {
      value = ldexp(1.0, static_cast<int>(r.between(-1074, 1023)));
    }
    if (r.chance(30)) value = nextafter(value, r.chance(50) ? 0.0 : INFINITY);
    return sign * value;
  }
  if (category < 80) {
    // (2n + 1) / 2^j has j fraction digits, the last a 5: a tie at precision j - 1, or at
    // its significant-digit count less one in the e style.
    int j = static_cast<int>(r.between(1, 52));
    uint64_t odd = 2 * r.below(1ULL << (53 - j)) + 1;
    value = ldexp(static_cast<double>(odd), -j);
    if (r.chance(50)) {
      directive.conversion = r.chance(50) ? 'f' : 'F';
      directive.precision = j - 1;
    } else {
      // The exact expansion's significant digits, trailing zeros of the text dropped.
      std::string m = reference("%.1000e", value);
      m.erase(m.find('e'));
      m.erase(m.find_last_not_of('0') + 1);
      int significant = static_cast<int>(m.size()) - 1;
      directive.conversion = r.chance(50) ? 'e' : 'E';
      directive.precision = std::max(0, significant - 2);
    }
    directive.star_precision = false;
    return sign * value;
  }
  if (category < 90)
    return sign *
           ldexp(static_cast<double>(r.below(1ULL << 53)), static_cast<int>(r.between(-120, 80)));
  return sign * static_cast<double>(r.between(0, 100000000)) / 1000.0;
}

// A canonical x87 extended value from its parts.
long double make_long_double(bool negative, int biased, uint64_t mantissa) {
  if (biased == 0) {
    mantissa &= ~(1ULL << 63);
  } else {
    mantissa |= 1ULL << 63;
  }
  unsigned char bytes[16] = {};
  uint16_t top = static_cast<uint16_t>(biased | (negative ? 0x8000 : 0));
  memcpy(bytes, &mantissa, 8);
  memcpy(bytes + 8, &top, 2);
  long double value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

long double random_long_double(Random& r, Directive& directive) {
  int category = static_cast<int>(r.below(100));
  bool negative = r.chance(50);
  long double sign = negative ? -1.0L : 1.0L;
  if (category < 30) {
    return make_long_double(negative, static_cast<int>(r.below(0x8000)), r.next());
  }
  if (category < 36) return make_long_double(negative, 0, r.next());
  long double value;
  if (category < 56) {
    if (category < 46) {
      char text[16];
      snprintf(text, sizeof text, "1e%d", static_cast<int>(r.between(-4950, 4932)));
      value = strtold(text, nullptr);
    } else {
      value = ldexpl(1.0L, static_cast<int>(r.between(-16445, 16383)));
    }
    if (r.chance(30)) value = nextafterl(value, r.chance(50) ? 0.0L : INFINITY);
    return sign * value;
  }
  if (category < 71) {
    int j = static_cast<int>(r.between(1, 63));
    uint64_t odd = 2 * r.below(1ULL << (63 - j)) + 1;
    value = ldexpl(static_cast<long double>(odd), -j);
    directive.conversion = r.chance(50) ? 'f' : 'F';
    directive.precision = j - 1;
    directive.star_precision = false;
    return sign * value;
  }
  if (category < 86) {
    return sign *
           ldexpl(static_cast<long double>(r.next()), static_cast<int>(r.between(-300, 300)));
  }
  // Doubles' range and a little beyond, where most long doubles live.
  return sign *
         ldexpl(static_cast<long double>(r.next()), static_cast<int>(r.between(-1200, 1100)));
}

void random_float_directive(Random& r, Directive& directive) {
  static const char kConversions[] = "eEfFgGaA";
  directive.flags = random_flags(r);
  directive.conversion = kConversions[r.below(8)];
  random_width(r, directive);
  int kind = static_cast<int>(r.below(100));
  if (kind < 20) return;  // no precision
  // Long precisions cost both libraries (and the host most) hundreds of microseconds, so
  // they are a small share.
  if (kind < 85) {
    directive.precision = static_cast<int>(r.below(21));
  } else if (kind < 96) {
    directive.precision = static_cast<int>(r.between(21, 60));
  } else if (directive.conversion == 'g' || directive.conversion == 'G') {
    directive.precision = static_cast<int>(r.between(61, 1076));
  } else {
    directive.precision = static_cast<int>(r.between(61, 1200));
  }
  directive.star_precision = r.chance(15);
}

bool finite_value(long double value) {
  return isfinite(value);
}

template <typename T>
std::string call_engine(const Directive& directive, int w, int p, T value) {
  std::string f = directive.text();
  if (directive.star_width && directive.star_precision) return engine(f.c_str(), w, p, value);
  if (directive.star_width) return engine(f.c_str(), w, value);
  if (directive.star_precision) return engine(f.c_str(), p, value);
  return engine(f.c_str(), value);
}

template <typename T>
std::string call_reference(const Directive& directive, int w, int p, T value) {
  std::string f = directive.text();
  if (directive.star_width && directive.star_precision) return reference(f.c_str(), w, p, value);
  if (directive.star_width) return reference(f.c_str(), w, value);
  if (directive.star_precision) return reference(f.c_str(), p, value);
  return reference(f.c_str(), value);
}

// The directive with its width and precision written out, for the host's equivalent calls.
Directive literal(const Directive& directive, int width) {
  Directive s = directive;
  if (s.negative_star_width) s.flags += "-";
  s.negative_star_width = false;
  s.star_width = false;
  s.star_precision = false;
  s.width = width;
  return s;
}

// The host's significant digits of `value` rounded to 1100, and the exponent of the first.
void digits_1100(long double value, std::string& digits, int& exponent) {
  std::string text = reference("%.1099Le", fabsl(value));
  size_t e = text.find('e');
  digits = text.substr(0, 1) + text.substr(2, e - 2);
  exponent = atoi(text.c_str() + e + 1);
}

// The f style when more than 1100 significant digits would show: the host's digits up to
// the 1100th, zeros after.
bool capped_fixed(long double value, const Directive& directive, int precision, std::string& out) {
  // Below 10^19 a long double's exact digits end within 1100 significant ones for every
  // precision generated (up to 1200): only integer parts from 20 digits on can pass 1100.
  if (!finite_value(value) || fabsl(value) < 1e19L) return false;
  std::string digits;
  int x;
  digits_1100(value, digits, x);
  if (x + 1 + precision <= 1100) return false;
  std::string text = signbit(value)       ? "-"
                     : directive.has('+') ? "+"
                     : directive.has(' ') ? " "
                                          : "";
  std::string whole = digits + std::string(x + 1 + precision - 1100, '0');
  text += whole.substr(0, x + 1);
  if (precision > 0 || directive.has('#')) text += "." + whole.substr(x + 1);
  out = text;
  return true;
}

// What our rules print, from the host's text for an equivalent call.
template <typename T>
std::string expected_float(const Directive& directive, int width, T value) {
  Directive s = literal(directive, width);
  char c = directive.conversion;
  int precision = directive.precision < 0 ? 6 : directive.precision;
  if ((c == 'e' || c == 'E') && precision > 1099 && finite_value(value)) {
    Directive unpadded = s;
    unpadded.width = -1;
    unpadded.precision = 1099;
    std::string text = reference(unpadded.text().c_str(), value);
    size_t mark = text.find(c);
    text.insert(mark, std::string(precision - 1099, '0'));
    return pad(text, directive, width);
  }
  if ((c == 'g' || c == 'G') && directive.has('#') && finite_value(value)) {
    // With '#' the e style is exactly %#e at precision P - 1.
    int p = precision == 0 ? 1 : precision;
    std::string e =
        reference(("%." + std::to_string(p - 1) + "Le").c_str(), static_cast<long double>(value));
    int x = atoi(e.c_str() + e.find('e') + 1);
    if (value != 0 && (x < -4 || x >= p)) {
      s.conversion = c == 'g' ? 'e' : 'E';
      s.precision = p - 1;
      return reference(s.text().c_str(), value);
    }
  }
  if (c == 'f' || c == 'F') {
    std::string capped;
    if (capped_fixed(value, directive, precision, capped)) return pad(capped, directive, width);
  }
  return reference(s.text().c_str(), value);
}

template <typename T>
bool check_float(const Directive& directive, int w, int p, T value, Mismatch& m) {
  std::string ours = call_engine(directive, w, p, value);
  int width = directive.width;
  std::string expected = expected_float(directive, width, value);
  if (ours == expected) return true;
  m.format = directive.text() + (directive.star_width ? " width " + std::to_string(w) : "") +
             (directive.star_precision ? " precision " + std::to_string(p) : "");
  m.value = bits_of(value);
  m.ours = ours;
  m.expected = expected;
  return false;
}

// For a and A: the value's hexadecimal digits turned to f from the first up to a random
// place, with a precision at or before it, so that rounding carries through them into the
// lead digit (and past f for a long double's lead).
double hex_carry(Random& r, double value, Directive& directive) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0x7ff) return value;
  int k = static_cast<int>(r.between(1, 13));
  bits |= ((uint64_t{1} << (4 * k)) - 1) << (52 - 4 * k);
  directive.precision = static_cast<int>(r.between(0, k));
  directive.star_precision = false;
  memcpy(&value, &bits, sizeof bits);
  return value;
}

long double hex_carry(Random& r, long double value, Directive& directive) {
  uint64_t mantissa;
  uint16_t top;
  memcpy(&mantissa, &value, 8);
  memcpy(&top, reinterpret_cast<const char*>(&value) + 8, 2);
  int biased = top & 0x7fff;
  if (biased == 0x7fff) return value;
  int k = static_cast<int>(r.between(1, 15));
  // The explicit integer bit stays as the encoding has it (clear for subnormals).
  uint64_t lead = biased == 0 ? uint64_t{7} << 60 : uint64_t{15} << 60;
  mantissa |= lead | (((uint64_t{1} << (4 * k)) - 1) << (60 - 4 * k));
  directive.precision = static_cast<int>(r.between(0, k));
  directive.star_precision = false;
  memcpy(&value, &mantissa, 8);
  return value;
}

template <typename T, typename Generate>
void check_floats(uint64_t seed, Generate generate) {
  run_samples(kFloatSamples * soak_factor(), [&](uint64_t i, Mismatch& m) {
    Random r(seed ^ (i * 0x2545f4914f6cdd1dULL));
    Directive directive;
    random_float_directive(r, directive);
    T value = generate(r, directive);
    bool hex = directive.conversion == 'a' || directive.conversion == 'A';
    if (hex && r.chance(25)) value = hex_carry(r, value, directive);
    directive.size = FloatTraits<T>::kSize;
    int w = width_argument(r, directive);
    int p = precision_argument(r, directive);
    return check_float(directive, w, p, value, m);
  });
}

TEST(Differential, Doubles) {
  check_floats<double>(0x5eed0001, random_double);
}

TEST(Differential, LongDoubles) {
  check_floats<long double>(0x5eed0002, random_long_double);
}

// ---- integers, characters, strings, pointers ----

const char* const kSizes[] = {"hh", "h", "", "l", "ll", "j", "z", "t"};

// A random value of random bit length, so that short numbers are common.
uint64_t random_integer(Random& r) {
  int bits = static_cast<int>(r.between(0, 64));
  uint64_t v = r.next();
  return bits == 64 ? v : v & ((1ULL << bits) - 1);
}

std::string expected_integer(const Directive& directive, int width, uint64_t value) {
  Directive s = literal(directive, width);
  if (directive.conversion == 'p') {
    s.flags.erase(
        std::remove_if(s.flags.begin(), s.flags.end(), [](char f) { return f == '+' || f == ' '; }),
        s.flags.end());
    return reference(s.text().c_str(), reinterpret_cast<void*>(value));
  }
  bool narrow = directive.size == "" || directive.size == "h" || directive.size == "hh";
  if (narrow) value = static_cast<unsigned>(value);
  if (narrow) return reference(s.text().c_str(), static_cast<unsigned>(value));
  return reference(s.text().c_str(), value);
}

const char* const kStrings[] = {"",
                                "a",
                                "hello",
                                "with space",
                                "tab\there",
                                "\xc3\xa9t\xc3\xa9",
                                "a much longer string than the widths used here, for cutting"};

TEST(Differential, IntegersCharactersStringsPointers) {
  static const char kConversions[] = "diouxXcsp";
  run_samples(kIntegerSamples * soak_factor(), [&](uint64_t i, Mismatch& m) {
    Random r(0x5eed0003 ^ (i * 0x2545f4914f6cdd1dULL));
    Directive directive;
    directive.flags = random_flags(r);
    directive.conversion = kConversions[r.below(9)];
    random_width(r, directive);
    if (r.chance(50)) {
      directive.precision = static_cast<int>(r.chance(90) ? r.below(25) : r.below(302));
      directive.star_precision = r.chance(15);
    }
    bool integer = strchr("diouxX", directive.conversion) != nullptr;
    if (integer) directive.size = kSizes[r.below(8)];
    int w = width_argument(r, directive);
    int p = precision_argument(r, directive);
    std::string ours;
    std::string expected;
    if (directive.conversion == 's') {
      const char* s = kStrings[r.below(sizeof kStrings / sizeof kStrings[0])];
      ours = call_engine(directive, w, p, s);
      expected = reference(literal(directive, directive.width).text().c_str(), s);
      m.value = std::string("\"") + s + "\"";
    } else if (directive.conversion == 'c') {
      int c = static_cast<int>(r.between(-300, 600));
      ours = call_engine(directive, w, p, c);
      expected = reference(literal(directive, directive.width).text().c_str(), c);
      m.value = std::to_string(c);
    } else {
      uint64_t value = random_integer(r);
      if (directive.conversion == 'p' && value == 0) value = 1;
      if (directive.conversion == 'p') {
        ours = call_engine(directive, w, p, reinterpret_cast<void*>(value));
      } else if (directive.size == "" || directive.size == "h" || directive.size == "hh") {
        ours = call_engine(directive, w, p, static_cast<unsigned>(value));
      } else {
        ours = call_engine(directive, w, p, value);
      }
      expected = expected_integer(directive, directive.width, value);
      m.value = std::to_string(value);
    }
    if (ours == expected) return true;
    m.format = directive.text() + (directive.star_width ? " width " + std::to_string(w) : "") +
               (directive.star_precision ? " precision " + std::to_string(p) : "");
    m.ours = ours;
    m.expected = expected;
    return false;
  });
}

// ---- numbered arguments ----

// One directive on argument `position`, of the kind that argument has: 1 int, 2 double,
// 3 string, 4 long double, 5 long long; 6 is an int that also serves as a '*' width or
// precision. Flags, widths and precisions vary, the width and precision also as *6$.
//
// The host pads with zeros after the text when '0' meets a negative width from a numbered
// argument (%1$0*2$f of 1.5 and -12 gives "1.5000000000", not "1.500000    "), so '0' is
// left out of directives with such a width; '#' on g and G is left out as in the samples
// above (the host's %#g drops zeros where rounding carries into the e style).
std::string numbered_directive(Random& r, int position) {
  std::string conversion;
  switch (position) {
    case 1:
    case 6:
      conversion = std::string(1, "dixXouc"[r.below(7)]);
      break;
    case 2:
      conversion = std::string(1, "eEfFgGaA"[r.below(8)]);
      break;
    case 3:
      conversion = "s";
      break;
    case 4:
      conversion = std::string("L") + "eEfFgGaA"[r.below(8)];
      break;
    default:
      conversion = std::string("ll") + "dxu"[r.below(3)];
      break;
  }
  std::string flags = random_flags(r);
  std::string width;
  if (r.chance(40)) width = r.chance(30) ? "*6$" : std::to_string(r.below(30));
  auto drop = [&flags](char flag) {
    flags.erase(std::remove(flags.begin(), flags.end(), flag), flags.end());
  };
  if (width == "*6$") drop('0');
  if (conversion.back() == 'g' || conversion.back() == 'G') drop('#');
  std::string precision;
  if (r.chance(40)) precision = r.chance(30) ? ".*6$" : "." + std::to_string(r.below(25));
  return "%" + std::to_string(position) + "$" + flags + width + precision + conversion;
}

// Every number appears at least once, in any order, some more than once, with text
// around them.
TEST(Differential, NumberedArguments) {
  run_samples(100000 * soak_factor(), [&](uint64_t i, Mismatch& m) {
    Random r(0x5eed0004 ^ (i * 0x2545f4914f6cdd1dULL));
    std::vector<int> order = {1, 2, 3, 4, 5, 6};
    for (uint64_t extra = r.below(4); extra > 0; --extra) {
      order.push_back(static_cast<int>(r.between(1, 6)));
    }
    for (size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[r.below(k)]);
    std::string format;
    for (int position : order)
      format += numbered_directive(r, position) + (r.chance(30) ? "|" : "");
    Directive unused;
    int a = static_cast<int>(r.next());
    double b = random_double(r, unused);
    const char* c = kStrings[r.below(sizeof kStrings / sizeof kStrings[0])];
    // Within 2^64, so that f stays within the 1100 significant digits.
    long double d =
        ldexpl(static_cast<long double>(r.next()), static_cast<int>(r.between(-130, 0)));
    if (r.chance(50)) d = -d;
    long long e = static_cast<long long>(r.next());
    int w = static_cast<int>(r.between(-30, 40));
    std::string ours = engine(format.c_str(), a, b, c, d, e, w);
    std::string expected = reference(format.c_str(), a, b, c, d, e, w);
    if (ours == expected) return true;
    m.format = format;
    m.value = std::to_string(i);
    m.ours = ours;
    m.expected = expected;
    return false;
  });
}

}  // namespace
