// Hostile guests under the host kernel: the kernel must neither crash nor hang,
// and must answer each attack with the sound result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Sandbox;

struct Case {
  const char* name;
  Options options;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Hostile : public testing::TestWithParam<Case> {};

TEST_P(Hostile, KernelHoldsAndAnswersSoundly) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_HOSTILE, {GetParam().name}, GetParam().options));
}

// The same attack on the host kernel built with the address and
// undefined-behaviour sanitizers, which end it at the first fault.
TEST_P(Hostile, SanitizedKernelHolds) {
  Sandbox sandbox;
  Options options = GetParam().options;
  options.kernel = SANITIZED_KERNEL;
  guest::expect_all_passed(sandbox.run(PROGRAM_HOSTILE, {GetParam().name}, options));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    testing::Values(Case{"link-length-overflow", {}}, Case{"wide-call-numbers", {}},
                    Case{"huge-deadlines", {}}, Case{"line-feed-names", {}},
                    Case{"port-decode-recheck", {}}, Case{"replies-checked", {}},
                    Case{"lost-request", {}}, Case{"scheme-squatting", {}},
                    Case{"status-without-data", {}}, Case{"crafted-executables", {}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
