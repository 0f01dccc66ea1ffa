// The allocator, string, character-class and message programs, run under the host
// kernel.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

// Test names from parameters: letters, digits and underscores only.
std::string parameter_name(const testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// A check program passed when it printed only its closing line with no failure.
using guest::expect_all_passed;

void run_checks(const std::string& program, const std::vector<std::string>& args = {},
                const Options& options = {}) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(program, args, options);
  expect_all_passed(outcome);
  EXPECT_EQ(outcome.err, "");
}

TEST(LibcStrings, Tables) {
  run_checks(PROGRAM_LIBC_MEM_STRING_CHECKS);
}

TEST(LibcStrings, AgainstByteLoopsAndAtPageEdges) {
  run_checks(PROGRAM_LIBC_MEM_STRING_MODEL_CHECKS);
}

TEST(LibcCtype, EveryByteAndEof) {
  run_checks(PROGRAM_LIBC_MEM_CTYPE_CHECKS);
}

TEST(LibcMessages, ErrorAndSignalTexts) {
  run_checks(PROGRAM_LIBC_MEM_MESSAGE_CHECKS);
}

class LibcMallocScenario : public testing::TestWithParam<const char*> {};

TEST_P(LibcMallocScenario, Passes) {
  run_checks(PROGRAM_LIBC_MEM_MALLOC_CHECKS, {GetParam()});
}

INSTANTIATE_TEST_SUITE_P(FreshHeaps, LibcMallocScenario,
                         testing::Values("units", "merging", "realloc", "calloc", "limits",
                                         "growth", "odd-break"),
                         parameter_name);

// The first allocation raises the break by exactly the growth it needs: at least
// 131072 bytes, more for a request that does not fit in them.
class LibcMallocFirstGrowth : public testing::TestWithParam<const char*> {};

TEST_P(LibcMallocFirstGrowth, RaisesTheBreakByTheGrowth) {
  run_checks(PROGRAM_LIBC_MEM_MALLOC_CHECKS, {"first", GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Sizes, LibcMallocFirstGrowth,
                         testing::Values("0", "1", "32", "4096", "131040", "131041", "1000000"),
                         parameter_name);

TEST(LibcMalloc, ExhaustedBreakFailsCleanly) {
  Options options;
  options.brk_limit = 1 << 20;
  run_checks(PROGRAM_LIBC_MEM_MALLOC_CHECKS, {"exhausted"}, options);
}

TEST(LibcMalloc, RandomStressKeepsEveryBlock) {
  run_checks(PROGRAM_LIBC_MEM_MALLOC_STRESS);
}

TEST(LibcMalloc, AlignedAfterLargeThreadLocalArea) {
  run_checks(PROGRAM_LIBC_MEM_TLS_HEAP_CHECKS);
}

// Kernel break calls between the program's markers, from a trace on the same stream.
std::vector<int> break_calls_between_marks(const std::string& err) {
  std::vector<int> counts{0};
  // A mark starts a line; the trace of its write quotes it mid-line.
  static const std::regex token("(?:^|\\n)mark: |\\] brk\\(");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), token); it != std::sregex_iterator();
       ++it) {
    if (it->str().ends_with("mark: ")) {
      counts.push_back(0);
    } else {
      counts.back()++;
    }
  }
  return counts;
}

TEST(LibcMalloc, BreakCallsOnlyWhenTheKernelBreakMustRise) {
  Sandbox sandbox;
  Options options;
  options.verbose = true;
  Outcome outcome = sandbox.run(PROGRAM_LIBC_MEM_MALLOC_CHECKS, {"break-calls"}, options);
  expect_all_passed(outcome, guest::Stderr::Any);
  // First use learns the break; repeated sbrk(0) asks nothing; growth asks once;
  // shrinking and regrowing below the granted top, brk within it and refused moves
  // below the start ask nothing.
  std::vector<int> expected{1, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(break_calls_between_marks(outcome.err), expected) << outcome.err;
}

}  // namespace
