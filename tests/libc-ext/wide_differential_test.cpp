// The wide-character conversions and case mappings against the host C library in its
// C.UTF-8 locale: wide_gen, built once as a velmora program on this C library and run
// under the host kernel, and once as a host program, must print the same lines.
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "guest_run.hpp"

namespace {

std::string run_host(const std::string& mode) {
  std::string command = std::string(HOST_WIDE_GEN) + " " + mode;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void compare(const std::string& mode) {
  guest::Sandbox sandbox;
  guest::Outcome ours = sandbox.run(PROGRAM_WIDE_GEN, {mode});
  ASSERT_EQ(ours.status, 0) << ours.err;
  std::vector<std::string> mine = lines(ours.out);
  std::vector<std::string> host = lines(run_host(mode));
  ASSERT_FALSE(host.empty());
  ASSERT_EQ(mine.size(), host.size());
  int shown = 0;
  for (size_t i = 0; i < mine.size() && shown < 20; ++i) {
    if (mine[i] != host[i]) {
      ADD_FAILURE() << "ours: " << mine[i] << "  host: " << host[i];
      ++shown;
    }
  }
  std::printf("%s: %zu lines compared\n", mode.c_str(), mine.size());
}

TEST(WideDifferential, Decode) {
  compare("decode");
}
TEST(WideDifferential, Encode) {
  compare("encode");
}
TEST(WideDifferential, CaseAndClasses) {
  compare("case");
}

}  // namespace
