// The math library against the host's: math_gen runs on our libm under the host kernel
// and natively on glibc's with the same arguments. Exact functions must agree bit for
// bit; every other result is measured in ulps of its format against the host library's
// value in a wider format (long double for double, double for float), and must be
// within 1 ulp. For long double, the host's long double result is the reference itself,
// and where ours is an ulp or more from it, exact_judge.py computes the exact value.
// The table of the largest errors is printed.
//
// MATH_DIFFERENTIAL_SCALE (default 1) multiplies the number of random arguments.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "differential.hpp"
#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::lines_of;

using guest::Outcome;
using guest::Sandbox;

constexpr long kRandomPerFunction = 1500;

long scale() {
  return static_cast<long>(guest::count_from_environment("MATH_DIFFERENTIAL_SCALE", 1));
}

std::string run_host(const std::vector<std::string>& args) {
  std::string command = HOST_MATH_GEN;
  for (const std::string& arg : args) command += " " + arg;
  return guest::host_output(command);
}

std::string run_guest(const std::vector<std::string>& args) {
  return guest::guest_output(PROGRAM_LIBC_MATH_GEN, args);
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A value from its hexadecimal bits: 8 digits a float, 16 a double, 20 a long double.
long double value_of(const std::string& hex) {
  if (hex.size() == 8) {
    uint32_t b = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }
  if (hex.size() == 16) {
    uint64_t b = std::strtoull(hex.c_str(), nullptr, 16);
    double d;
    std::memcpy(&d, &b, 8);
    return d;
  }
  uint16_t se = static_cast<uint16_t>(std::strtoul(hex.substr(0, 4).c_str(), nullptr, 16));
  uint64_t m = std::strtoull(hex.substr(4).c_str(), nullptr, 16);
  long double x = 0;
  std::memcpy(&x, &m, 8);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
  return x;
}

struct Format {
  const char* name;
  int precision;
  int min_exponent;  // of the smallest normal, as frexp counts
  int max_exponent;
  long double allowed_ulps;
};
constexpr Format kFloat = {"f", 24, -125, 128, 1};
constexpr Format kDouble = {"d", 53, -1021, 1024, 1};
// For long double the host's long double result is the reference, and the exact value
// judges where the two are more than an ulp apart.
constexpr Format kLongDouble = {"l", 64, -16381, 16384, 1};

// |value - reference| in units of the format's ulp at the reference. An infinity counts
// as the first value past the largest finite one; a NaN only matches a NaN, and a zero
// of the wrong sign does not match.
long double ulp_error(long double value, long double reference, const Format& f) {
  if (std::isnan(value) || std::isnan(reference)) {
    return std::isnan(value) && std::isnan(reference) ? 0 : INFINITY;
  }
  if (value == 0 && reference == 0) {
    return std::signbit(value) == std::signbit(reference) ? 0 : INFINITY;
  }
  if (value == reference) return 0;
  long double past_max = std::ldexp(1.0L, f.max_exponent);
  if (std::isinf(value)) value = std::copysign(past_max, value);
  // A reference beyond the format's range stands for its infinity.
  if (std::fabs(reference) > past_max) reference = std::copysign(past_max, reference);
  int e;
  std::frexp(reference, &e);
  if (e < f.min_exponent) e = f.min_exponent;
  long double ulp = std::ldexp(1.0L, e - f.precision);
  return std::fabs(value - reference) / ulp;
}

// Where our long double result and the host's are an ulp or more apart, the exact value
// decides: exact_judge.py gives each result's distance from it, in ulps.
std::vector<long double> judged_errors(const std::vector<std::string>& calls) {
  std::vector<long double> errors;
  if (calls.empty()) return errors;
  std::string input = testing::TempDir() + "math_judge_input_" + std::to_string(getpid());
  FILE* f = std::fopen(input.c_str(), "w");
  if (f == nullptr) return errors;
  for (const std::string& call : calls) std::fprintf(f, "%s\n", call.c_str());
  std::fclose(f);
  std::string command = std::string(MATH_JUDGE) + " < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return errors;
  char line[128];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    errors.push_back(std::strtold(line, nullptr));
  EXPECT_EQ(pclose(pipe), 0);
  std::remove(input.c_str());
  return errors;
}

struct Worst {
  long double ours = 0;
  long double host = 0;
  std::string line;
  long calls = 0;
  long differences = 0;  // of exact functions
};

void compare_format(const Format& f, uint64_t seed) {
  std::vector<std::string> args = {f.name, std::to_string(seed),
                                   std::to_string(kRandomPerFunction * scale())};
  std::vector<std::string> ours = lines_of(run_guest(args));
  std::vector<std::string> host = lines_of(run_host(args));
  ASSERT_GT(host.size(), 1000u);
  ASSERT_EQ(ours.size(), host.size());
  std::map<std::string, Worst> worst;
  std::vector<std::string> order;
  std::vector<std::string> to_judge;  // "NAME ARGUMENTS RESULT"
  std::vector<size_t> judged_lines;
  for (size_t i = 0; i < host.size(); ++i) {
    std::vector<std::string> o = words_of(ours[i]);
    std::vector<std::string> h = words_of(host[i]);
    size_t eq = 0;
    while (eq < h.size() && h[eq] != "=" && h[eq] != "==") ++eq;
    ASSERT_LT(eq, h.size()) << host[i];
    ASSERT_GE(o.size(), eq + 2) << ours[i];
    ASSERT_TRUE(std::equal(h.begin(), h.begin() + static_cast<long>(eq) + 1, o.begin()))
        << "arguments differ:\n  ours " << ours[i] << "\n  host " << host[i];
    if (!worst.count(h[0])) order.push_back(h[0]);
    Worst& w = worst[h[0]];
    ++w.calls;
    if (h[eq] == "==") {
      bool same = o.size() == h.size();
      for (size_t k = eq + 1; same && k < h.size(); ++k) {
        same = o[k] == h[k] || (o[k][0] != 'i' && h[k][0] != 'i' && std::isnan(value_of(o[k])) &&
                                std::isnan(value_of(h[k])));
      }
      // A remainder of zero takes the sign of x; the host library (glibc 2.36) sometimes
      // gives -0 for a positive x, as in remainder(0x1.4ac2db1726766p-923, 0x1p-1074).
      if (!same && (h[0] == "remainder" || h[0] == "remquo") && value_of(o[eq + 1]) == 0 &&
          value_of(h[eq + 1]) == 0) {
        same = std::signbit(value_of(o[eq + 1])) == std::signbit(value_of(o[1])) &&
               (h[0] == "remainder" || o[eq + 2] == h[eq + 2]);
      }
      // C leaves the sign of fmin(-0, +0) and fmax(-0, +0) open: ours gives -0 and +0.
      bool zeros = (h[0] == "fmin" || h[0] == "fmax") && value_of(o[eq + 1]) == 0 &&
                   value_of(h[eq + 1]) == 0;
      if (!same && !zeros) {
        if (w.differences == 0) w.line = "ours " + ours[i] + "\n    host " + host[i];
        ++w.differences;
      }
      continue;
    }
    ASSERT_EQ(h.size(), eq + 4) << host[i];
    long double reference = value_of(h[eq + 3]);
    long double error = ulp_error(value_of(o[eq + 1]), reference, f);
    long double host_error = ulp_error(value_of(h[eq + 1]), reference, f);
    if (host_error > w.host) w.host = host_error;
    if (error >= 1 && f.precision == 64) {
      std::string call = h[0];
      for (size_t k = 1; k < eq; ++k) call += " " + h[k];
      to_judge.push_back(call + " " + o[eq + 1]);
      judged_lines.push_back(i);
      continue;
    }
    if (error > w.ours || (error == w.ours && w.line.empty() && error > 0)) {
      w.ours = error;
      w.line = "ours " + ours[i] + "\n    host " + host[i];
    }
  }
  std::vector<long double> judged = judged_errors(to_judge);
  ASSERT_EQ(judged.size(), to_judge.size());
  for (size_t k = 0; k < judged.size(); ++k) {
    Worst& w = worst[words_of(host[judged_lines[k]])[0]];
    if (judged[k] > w.ours) {
      w.ours = judged[k];
      w.line = "ours " + ours[judged_lines[k]] + "\n    host " + host[judged_lines[k]] +
               " (judged against the exact value)";
    }
  }
  std::printf("format %s: largest error in ulps (ours, the host's), calls\n", f.name);
  for (const std::string& name : order) {
    const Worst& w = worst[name];
    if (w.line.empty() || w.differences > 0 || w.ours == 0) {
      std::printf("  %-12s %s %8ld%s\n", name.c_str(), w.differences > 0 ? "DIFFERS" : "exact  ",
                  w.calls, w.differences > 0 ? "" : "");
    } else {
      std::printf("  %-12s %.3Lf %.3Lf %8ld\n", name.c_str(), w.ours, w.host, w.calls);
    }
    EXPECT_EQ(w.differences, 0) << name << " differs from the host in " << w.differences
                                << " calls, first:\n    " << w.line;
    EXPECT_LE(w.ours, f.allowed_ulps) << name << ": " << w.line;
  }
}

TEST(LibcMath, Environment) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_LIBC_MATH_FENV_CHECKS));
}

TEST(LibcMath, Classification) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_LIBC_MATH_CLASSIFY_CHECKS));
}

TEST(MathDifferential, Float) {
  compare_format(kFloat, 1);
}
TEST(MathDifferential, Double) {
  compare_format(kDouble, 2);
}
TEST(MathDifferential, LongDouble) {
  compare_format(kLongDouble, 3);
}

}  // namespace
