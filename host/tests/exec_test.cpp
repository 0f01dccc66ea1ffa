#include "kernel/exec.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExecTest, AcceptsOnlyStaticExecutables) {
  // The host's own dynamically linked tools are not velmora executables.
  EXPECT_NE(kernel::check_executable("/bin/sh"), "");
  EXPECT_EQ(kernel::check_executable("/etc/passwd"), "not an ELF file");
  EXPECT_NE(kernel::check_executable("/nonexistent/program"), "");
  EXPECT_EQ(kernel::check_executable(VELMORA_STATIC_PROGRAM), "");
}

}  // namespace
