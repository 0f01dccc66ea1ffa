// Expectations shared by the GoogleTest drivers of velmora test programs.
#pragma once

#include <gtest/gtest.h>

#include <regex>

#include "guest_run.hpp"

namespace guest {

// Whether a run may write to standard error (a traced run does).
enum class Stderr { MustBeEmpty, Any };

// A check program ran to its end: status 0 and its closing line with no
// failures as the whole of its output; by default nothing on standard error.
inline void expect_all_passed(const Outcome& outcome, Stderr err = Stderr::MustBeEmpty) {
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex("[1-9][0-9]* passed, 0 failed\n")))
      << outcome.out;
  if (err == Stderr::MustBeEmpty) {
    // Children a check ends by a signal on purpose are reported by the kernel.
    static const std::regex death_report("velmora: [^\n]* \\(pid [0-9]+\\): killed by [^\n]*\n");
    EXPECT_EQ(std::regex_replace(outcome.err, death_report, ""), "") << outcome.err;
  }
}

}  // namespace guest
