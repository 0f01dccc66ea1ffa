// The C library's conversions under the host kernel: the check programs, and the
// differential runs of strtod, strtof, strtold, scanf and qsort against the host C
// library, where one generator source built both ways prints each input with its result.
//
// CONV_DIFFERENTIAL_ROUNDS (default 1) repeats each differential run with that many
// further seeds; the test labelled "soak" sets it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "differential.hpp"
#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::lines_of;

using guest::expect_all_passed;
using guest::Options;
using guest::Outcome;
using guest::Sandbox;

TEST(LibcConv, Checks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_LIBC_CONV_CHECKS));
}

TEST(LibcConv, StreamInput) {
  Sandbox sandbox;
  Options options;
  options.stdin_data = "7 8 extra\n9\n";
  expect_all_passed(sandbox.run(PROGRAM_LIBC_CONV_STREAM_SCAN_CHECKS, {}, options));
}

// ---- differential runs

int rounds() {
  return static_cast<int>(guest::count_from_environment("CONV_DIFFERENTIAL_ROUNDS", 1));
}

std::string run_host(const std::vector<std::string>& args) {
  std::string command = HOST_CONV_GEN;
  for (const std::string& arg : args) command += " " + arg;
  return guest::host_output(command);
}

std::string run_guest(const std::vector<std::string>& args) {
  return guest::guest_output(PROGRAM_LIBC_CONV_GEN, args);
}

// "BITS CONSUMED ERANGE INPUT", the input being the rest of the line; BITS are hex digits
// (long double lines carry 80 bits, "SSSSMMMMMMMMMMMMMMMM": sign and biased exponent, then
// the significand with its integer bit).
struct ExtendedLine {
  std::string bits;
  std::string consumed;
  bool erange = false;
  std::string input;
};

ExtendedLine parse_extended(const std::string& line) {
  ExtendedLine l;
  size_t a = line.find(' ');
  size_t b = line.find(' ', a + 1);
  size_t e = line.find(' ', b + 1);
  if (a == std::string::npos || b == std::string::npos || e == std::string::npos) return l;
  l.bits = line.substr(0, a);
  l.consumed = line.substr(a + 1, b - a - 1);
  l.erange = line.substr(b + 1, e - b - 1) == "1";
  l.input = line.substr(e + 1);
  return l;
}

// A float or double line, its bits as a number.
struct Conversion {
  uint64_t bits = 0;
  std::string consumed;
  bool erange = false;
  std::string input;
};

Conversion parse(const std::string& line) {
  ExtendedLine l = parse_extended(line);
  return {std::strtoull(l.bits.c_str(), nullptr, 16), l.consumed, l.erange, l.input};
}

std::string shortened(const std::string& line) {
  return line.size() <= 160
             ? line
             : line.substr(0, 160) + "... (" + std::to_string(line.size()) + " characters)";
}

struct FloatRun {
  const char* mode;
  int precision;  // mantissa bits with the hidden one
  int64_t min_exponent;
  int64_t max_exponent;
  uint64_t seed;
  uint64_t count;

  uint64_t sign_bit() const { return precision == 53 ? 1ULL << 63 : 1ULL << 31; }
  uint64_t smallest_normal() const { return 1ULL << (precision - 1); }
  uint64_t infinity() const { return precision == 53 ? 0x7ff0000000000000 : 0x7f800000; }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The correctly rounded value of a hexadecimal input, worked out bit by bit, as a judge
// where the host library and ours disagree: m × 2^k with m < 2^precision and k at least
// the run's min_exponent (not yet checked against the largest). Empty for anything but a
// plain hex number.
struct ExactHex {
  bool negative;
  uint64_t m;
  int64_t k;
};

std::optional<ExactHex> exact_hex(const std::string& text, const FloatRun& run) {
  size_t i = 0;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  if (text.compare(i, 2, "0x") != 0 && text.compare(i, 2, "0X") != 0) return std::nullopt;
  i += 2;
  std::vector<int> bits;  // most significant first, leading zeros dropped
  int64_t exponent = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) {
      point = true;
      continue;
    }
    int d = hex_digit(text[i]);
    if (d < 0) break;
    for (int b = 3; b >= 0; --b) {
      if (!bits.empty() || ((d >> b) & 1) != 0) bits.push_back((d >> b) & 1);
    }
    if (point) exponent -= 4;
  }
  if (i >= text.size() || (text[i] != 'p' && text[i] != 'P')) return std::nullopt;
  const char* digits = text.c_str() + i + 1;
  char* end;
  long long written = std::strtoll(digits, &end, 10);
  if (end == digits || *end != '\0') return std::nullopt;
  exponent += written;
  if (bits.empty()) return ExactHex{negative, 0, run.min_exponent};
  // The value is bits × 2^exponent; keep `kept` leading bits.
  int64_t length = static_cast<int64_t>(bits.size());
  int64_t k = exponent + length - run.precision;
  if (k < run.min_exponent) k = run.min_exponent;
  int64_t kept = length - (k - exponent);
  unsigned __int128 m = 0;  // one bit more than a 64-bit precision, for the carry
  for (int64_t b = 0; b < kept; ++b) m = m * 2 + (b < length ? bits[b] : 0);
  if (kept < length && kept >= 0) {
    bool half = bits[kept] == 1;
    bool rest = false;
    for (int64_t b = kept + 1; b < length; ++b) rest |= bits[b] == 1;
    if (half && (rest || (m & 1) != 0)) ++m;
  }
  if ((m >> run.precision) != 0) {
    m >>= 1;
    ++k;
  }
  return ExactHex{negative, static_cast<uint64_t>(m), k};
}

std::optional<uint64_t> exact_hex_bits(const std::string& text, const FloatRun& run) {
  std::optional<ExactHex> exact = exact_hex(text, run);
  if (!exact) return std::nullopt;
  uint64_t sign = exact->negative ? run.sign_bit() : 0;
  uint64_t m = exact->m;
  int64_t k = exact->k;
  if (k > run.max_exponent) return sign | run.infinity();
  if (m < run.smallest_normal()) return sign | m;
  uint64_t biased = static_cast<uint64_t>(k - run.min_exponent + 1);
  return sign | (biased << (run.precision - 1)) | (m - run.smallest_normal());
}

// Every line agrees bit for bit, in the end position and in ERANGE, except that the host
// library reports ERANGE for results at or below the smallest normal number, where ours
// reports none. Where the bits differ for a hexadecimal input, the exact rounding decides:
// the host library (glibc 2.36) rounds some subnormal ones wrongly, for example
// 0xb7ab0cec167fa.cp-1074 to ...fa instead of ...fb.
void compare_float_run(const FloatRun& run) {
  std::vector<std::string> args = {run.mode, std::to_string(run.seed), std::to_string(run.count)};
  std::vector<std::string> ours = lines_of(run_guest(args));
  std::vector<std::string> host = lines_of(run_host(args));
  ASSERT_EQ(host.size(), run.count);
  ASSERT_EQ(ours.size(), host.size());
  size_t underflows = 0;
  size_t host_errors = 0;
  size_t differences = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    if (ours[i] == host[i]) continue;
    Conversion o = parse(ours[i]);
    Conversion h = parse(host[i]);
    bool same_text = o.input == h.input && o.consumed == h.consumed;
    bool underflow = (o.bits & ~run.sign_bit()) <= run.smallest_normal() && h.erange && !o.erange;
    if (same_text && o.bits == h.bits && underflow) {
      ++underflows;
      continue;
    }
    if (same_text && o.bits != h.bits && (o.erange == h.erange || underflow) &&
        exact_hex_bits(o.input, run) == o.bits) {
      std::printf("the host library misrounds %s\n", shortened(h.input).c_str());
      ++host_errors;
      continue;
    }
    if (++differences <= 10) {
      ADD_FAILURE() << run.mode << " seed " << run.seed << " line " << i + 1
                    << (o.input != h.input ? " (the generated inputs differ)" : "")
                    << "\n  ours: " << shortened(ours[i]) << "\n  host: " << shortened(host[i]);
    }
  }
  EXPECT_EQ(differences, 0u) << run.mode << " seed " << run.seed;
  std::printf("%s seed %llu: %zu inputs, %zu underflows without ERANGE, %zu host errors\n",
              run.mode, static_cast<unsigned long long>(run.seed), host.size(), underflows,
              host_errors);
}

TEST(ConvDifferential, StrtodMatchesTheHostLibrary) {
  for (int r = 0; r < rounds(); ++r) {
    compare_float_run({"strtod", 53, -1074, 971, 1000 + uint64_t(r), 100000});
  }
}

TEST(ConvDifferential, StrtofMatchesTheHostLibrary) {
  for (int r = 0; r < rounds(); ++r) {
    compare_float_run({"strtof", 24, -149, 104, 2000 + uint64_t(r), 50000});
  }
}

// At or below the smallest normal value: a subnormal number, zero, or 2^-16382 itself.
bool extended_underflow(const std::string& bits) {
  if (bits.size() != 20) return false;
  uint64_t exponent = std::strtoull(bits.substr(0, 4).c_str(), nullptr, 16) & 0x7fff;
  return exponent == 0 || (exponent == 1 && bits.substr(4) == "8000000000000000");
}

std::string extended_text(const ExactHex& exact) {
  const FloatRun format{"strtold", 64, -16445, 16320, 0, 0};
  bool infinite = exact.k > format.max_exponent;
  uint64_t m = infinite ? 1ULL << 63 : exact.m;
  uint64_t biased = infinite ? 0x7fff : (m >> 63) != 0 ? exact.k + 16446 : 0;
  char text[24];
  std::snprintf(text, sizeof text, "%04llx%016llx",
                static_cast<unsigned long long>(biased | (exact.negative ? 0x8000 : 0)),
                static_cast<unsigned long long>(m));
  return text;
}

// As compare_float_run, for strtold: bit for bit, except the host's ERANGE on underflow,
// and where the exact rounding of a hexadecimal input shows the host wrong.
void compare_extended_run(uint64_t seed, uint64_t count) {
  const FloatRun format{"strtold", 64, -16445, 16320, seed, count};
  std::vector<std::string> args = {"strtold", std::to_string(seed), std::to_string(count)};
  std::vector<std::string> ours = lines_of(run_guest(args));
  std::vector<std::string> host = lines_of(run_host(args));
  ASSERT_EQ(host.size(), count);
  ASSERT_EQ(ours.size(), host.size());
  size_t underflows = 0;
  size_t host_errors = 0;
  size_t differences = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    if (ours[i] == host[i]) continue;
    ExtendedLine o = parse_extended(ours[i]);
    ExtendedLine h = parse_extended(host[i]);
    bool same_text = o.input == h.input && o.consumed == h.consumed;
    bool underflow = extended_underflow(o.bits) && h.erange && !o.erange;
    if (same_text && o.bits == h.bits && underflow) {
      ++underflows;
      continue;
    }
    std::optional<ExactHex> exact = exact_hex(o.input, format);
    if (same_text && o.bits != h.bits && (o.erange == h.erange || underflow) && exact &&
        extended_text(*exact) == o.bits) {
      std::printf("the host library misrounds %s\n", shortened(h.input).c_str());
      ++host_errors;
      continue;
    }
    if (++differences <= 10) {
      ADD_FAILURE() << "strtold seed " << seed << " line " << i + 1
                    << (o.input != h.input ? " (the generated inputs differ)" : "")
                    << "\n  ours: " << shortened(ours[i]) << "\n  host: " << shortened(host[i]);
    }
  }
  EXPECT_EQ(differences, 0u) << "strtold seed " << seed;
  std::printf("strtold seed %llu: %zu inputs, %zu underflows without ERANGE, %zu host errors\n",
              static_cast<unsigned long long>(seed), host.size(), underflows, host_errors);
}

TEST(ConvDifferential, StrtoldMatchesTheHostLibrary) {
  for (int r = 0; r < rounds(); ++r) compare_extended_run(4000 + uint64_t(r), 20000);
}

// The scanf engine through sscanf and through fscanf on a memory stream: results, every
// slot's bytes, and where the stream is left. The generator makes only inputs whose items
// are whole numbers (or spoils them with a letter no number starts with), so that C's
// rule and the host's agree: the host takes an item that is only the start of a number,
// such as "1e" or "0x", as a number, where C (and ours) fails the directive.
TEST(ConvDifferential, ScanfMatchesTheHostLibrary) {
  for (int r = 0; r < rounds(); ++r) {
    std::vector<std::string> args = {"scanf", std::to_string(5000 + r), "20000"};
    std::vector<std::string> ours = lines_of(run_guest(args));
    std::vector<std::string> host = lines_of(run_host(args));
    ASSERT_EQ(host.size(), 20000u);
    ASSERT_EQ(ours.size(), host.size());
    size_t differences = 0;
    for (size_t i = 0; i < host.size(); ++i) {
      if (ours[i] != host[i] && ++differences <= 10) {
        ADD_FAILURE() << "scanf seed " << 5000 + r << " line " << i + 1
                      << "\n  ours: " << shortened(ours[i]) << "\n  host: " << shortened(host[i]);
      }
    }
    EXPECT_EQ(differences, 0u);
  }
}

// Records under a total order have one sorted arrangement, so the hashes must agree.
TEST(ConvDifferential, QsortMatchesTheHostLibrary) {
  for (int r = 0; r < rounds(); ++r) {
    std::vector<std::string> args = {"qsort", std::to_string(3000 + r), "2000"};
    std::vector<std::string> ours = lines_of(run_guest(args));
    std::vector<std::string> host = lines_of(run_host(args));
    ASSERT_EQ(host.size(), 2000u);
    ASSERT_EQ(ours.size(), host.size());
    size_t differences = 0;
    for (size_t i = 0; i < host.size(); ++i) {
      if (ours[i] != host[i] && ++differences <= 10) {
        ADD_FAILURE() << "ours: " << ours[i] << "\nhost: " << host[i];
      }
    }
    EXPECT_EQ(differences, 0u);
  }
}

}  // namespace
