// The wide-character conversions and case mappings against the host C library in its
// C.UTF-8 locale: wide_gen, built once as a velmora program on this C library and run
// under the host kernel, and once as a host program, must print the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "differential.hpp"
#include "guest_run.hpp"

namespace {

std::string run_host(const std::string& mode) {
  return guest::host_output(std::string(HOST_WIDE_GEN) + " " + mode);
}

void compare(const std::string& mode) {
  guest::Sandbox sandbox;
  guest::Outcome ours = sandbox.run(PROGRAM_WIDE_GEN, {mode});
  ASSERT_EQ(ours.status, 0) << ours.err;
  std::vector<std::string> mine = guest::lines_of(ours.out);
  std::vector<std::string> host = guest::lines_of(run_host(mode));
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
