// The shipped printf family in a velmora C program under the host kernel: its whole
// output, byte for byte.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

// The host C library's text, for the lines where its rules and ours agree.
std::string host(const char* fmt, long double value) {
  char text[2048];
  snprintf(text, sizeof text, fmt, value);
  return text;
}

std::string host(const char* fmt, double value) {
  char text[2048];
  snprintf(text, sizeof text, fmt, value);
  return text;
}

// "name: [text] count", as the program prints a formatted line.
std::string line(const std::string& name, const std::string& text) {
  return name + ": [" + text + "] " + std::to_string(text.size()) + "\n";
}

std::string expected_output() {
  std::string out;
  out += line("widths", "   42|42   |00042");
  out += line("precision", "007|     007||+");
  out += line("alternate", "010|0xff|0XFF|0");
  out += line("sizes", "1|1|-9223372036854775808|18446744073709551615|abcdef|-5|12");
  out += line("pointer", "0x0|0x1234abcd");
  out += line("strings", "(null)|ab|   xy|q  |");
  out += line("percent", "100%");
  out += line("star", "   1|2  |3");
  out += line("numbered", "hello world|255 0xff|  255|0.50000");
  out += line("ties", "0 2 2 1.00");
  out += line("exponent", "0.000000e+00|1.235E+05|1.000000e+4000");
  out += line("general", "100000|1e+06|0.0001|1.00000|1E-10");
  out += line("hex", "0x1p+0|0x1p-1|0X1.FEP+7|-0x0p+0");
  out += line("specials", "-0.000000|  inf|-nan|INF");
  out += line("long double", host("%.25Lf", 1.0L / 3) + "|" + host("%.30Le", 0x1p-16445L));
  out += line("cap", "1." + std::string(1100, '0'));
  std::string long_text = host("%.900f", 1e300);
  EXPECT_EQ(long_text.size(), 1202u);
  out += "long: " + long_text + "\n";
  out += "long count: " + std::to_string(6 + 1202 + 1) + "\n";
  out += "long buffer: 1202 1202\n";
  out += "bounded: [123] 5 [#]\n";
  out += "capacity 0: 5 [#]\n";
  out += "null buffer: 7\n";
  out += "sprintf: [sprintf-9] 9\n";
  out += "vsnprintf: [vsnpr] 9\n";
  // 300 bytes before the store: a signed char keeps 300 - 256.
  out += "count hhn: 44 intact 301\n";
  for (const char* size : {"hn", "n", "ln", "lln", "jn", "zn", "tn"}) {
    out += std::string("count ") + size + ": 300 intact 301\n";
  }
  out += "overflow: -1 75\n";
  out += "largest: 2147483647 0\n";
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(PrintfProgram, PrintsEveryCaseByteForByte) {
  guest::Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_PRINTF_PROBE);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "to standard error 2\n");
  std::string expected = expected_output();
  // Line by line first, for a readable report; then the whole text.
  std::vector<std::string> got = lines_of(outcome.out);
  std::vector<std::string> want = lines_of(expected);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "<missing>", want[i]) << "line " << i + 1;
  }
  EXPECT_EQ(outcome.out, expected);
}

}  // namespace
