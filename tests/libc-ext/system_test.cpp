// What C programs expect of the library beyond its core, under the host kernel: creation
// modes, memory protection, resource limits, non-local jumps and the extra functions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

TEST(LibcExt, CreationModes) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_MODE_CHECKS));
}

// A compiler's output, created with mode 0777 under the mask 022, is an executable file
// on the host too: its real mode is what the guest asked for less its mask.
TEST(LibcExt, CompilerOutputIsExecutable) {
  Sandbox sandbox;
  Outcome made = sandbox.run(PROGRAM_MODE_CHECKS, {"output", "/a.out"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  struct stat st {};
  std::string path = (sandbox.root() / "a.out").string();
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(::access(path.c_str(), X_OK), 0);
}

TEST(LibcExt, MemoryProtectionAndDataLimit) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_MEMORY_CHECKS));
}

// The kernel's break limit is the data limit a program sees; only the superuser could
// raise it again.
TEST(LibcExt, DataLimitFromTheKernel) {
  Sandbox sandbox;
  Options options;
  options.brk_limit = 1 << 20;
  options.uid = 1000;
  guest::expect_all_passed(sandbox.run(PROGRAM_MEMORY_CHECKS, {"1048576"}, options));
}

TEST(LibcExt, NonLocalJumps) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_SETJMP_CHECKS));
}

TEST(LibcExt, WideCharacters) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_WCHAR_CHECKS));
}

TEST(LibcExt, Functions) {
  Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/function_checks", PROGRAM_FUNCTION_CHECKS);
  guest::expect_all_passed(sandbox.run(PROGRAM_FUNCTION_CHECKS));
}

TEST(LibcExt, RecordLocks) {
  Sandbox sandbox;
  guest::expect_all_passed(sandbox.run(PROGRAM_LOCK_CHECKS));
}

}  // namespace
