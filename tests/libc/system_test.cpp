// The C library's core under the host kernel: its check programs, and the programs whose
// behaviour shows only across processes (start-up, exit, environment, exec and wait).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::Options;
using guest::Outcome;
using guest::Sandbox;

using guest::expect_all_passed;

using guest::install;
using guest::install_program;
using guest::read_file;

// Owners of host files follow chown only when the host kernel is root; otherwise those
// checks are left out, and the test says so.
TEST(LibcCore, FileChecks) {
  Sandbox sandbox;
  std::vector<std::string> args;
  if (geteuid() != 0) {
    args.push_back("host-not-root");
    RecordProperty("left_out", "file owner checks: the host kernel is not root");
    std::printf("file owner checks left out: the host kernel is not root\n");
  }
  expect_all_passed(sandbox.run(PROGRAM_FILE_CHECKS, args));
}

// The kernel answers a working directory of 4091 bytes as "file:" and the path, 4096 bytes.
TEST(LibcCore, GetcwdOfTheLongestPath) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_FILE_CHECKS, {"long-cwd"}));
}

// Access checks by owner need host files owned by others, made only by a root host kernel.
TEST(LibcCore, MiscChecks) {
  Sandbox sandbox;
  std::vector<std::string> args;
  if (geteuid() != 0) {
    args.push_back("host-not-root");
    RecordProperty("left_out", "access checks by owner: the host kernel is not root");
    std::printf("access checks by owner left out: the host kernel is not root\n");
  }
  expect_all_passed(sandbox.run(PROGRAM_MISC_CHECKS, args));
}

TEST(LibcCore, HeaderChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_HEADER_CHECKS));
}

TEST(LibcCore, ThreadLocalData) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_TLS_CHECKS));
}

TEST(LibcCore, ThreadLocalDataLargerThanTheStaticArea) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_TLS_BIG_CHECKS));
}

TEST(LibcCore, EnvironmentFunctions) {
  Sandbox sandbox;
  install_program(sandbox.initfs(), "bin/env_checks", PROGRAM_ENV_CHECKS);
  install_program(sandbox.initfs(), "bin/probe", PROGRAM_PROC_PROBE);
  expect_all_passed(sandbox.run(PROGRAM_ENV_CHECKS));
}

TEST(LibcCore, SetenvWithoutMemoryChangesNothing) {
  Sandbox sandbox;
  Options options;
  options.brk_limit = 65536;
  expect_all_passed(sandbox.run(PROGRAM_ENV_CHECKS, {"no-memory"}, options));
}

// A program that the kernel starts without an environment gets the default one, with
// HOME and USER from the caller's line of /etc/passwd.
TEST(LibcCore, EnvironmentFromPasswd) {
  const std::string defaults = "PATH=initfs:bin:/bin\nTERM=ansi\n";
  // 2035 bytes: a 12-byte line after it ends exactly where a 2047-byte read ends.
  const std::string head = "filler:1:/" + std::string(2024, 'f') + "\n";
  struct Case {
    const char* what;
    std::optional<std::string> passwd;
    std::uint64_t uid;
    std::string environment;
  } cases[] = {
      {"no passwd file", std::nullopt, 0, defaults + "HOME=/\n"},
      {"root", "root:0:/root\n", 0, defaults + "HOME=/root\nUSER=root\n"},
      {"second line", "root:0:/root\nbob:1000:/home/bob\n", 1000,
       defaults + "HOME=/home/bob\nUSER=bob\n"},
      {"no line for the id", "root:0:/root\n", 1000, defaults + "HOME=/\n"},
      {"first of two lines", "a:7:/first\nb:7:/second\n", 7, defaults + "HOME=/first\nUSER=a\n"},
      {"no final newline", "bob:1000:/home/bob", 1000, defaults + "HOME=/home/bob\nUSER=bob\n"},
      {"line without a second colon", "bob:1000\nbob2:1000:/b2\n", 1000,
       defaults + "HOME=/b2\nUSER=bob2\n"},
      {"empty lines and an empty home", "\n\nx:5:\n", 5, defaults + "HOME=\nUSER=x\n"},
      {"id 10 is not 1000", "bob:1000:/home/bob\n", 10, defaults + "HOME=/\n"},
      {"long home and name", std::string(100, 'n') + ":3:/" + std::string(400, 'h') + "\n", 3,
       defaults + "HOME=/" + std::string(293, 'h') + "\nUSER=" + std::string(74, 'n') + "\n"},
      // The read stops after 2047 bytes, inside bob's home: that cut line is not used.
      {"line cut by the read", head + "bob:1000:/home/bob\n", 1000, defaults + "HOME=/\n"},
      {"line ending at the read's end", head + "bob:1000:/b\n" + head, 1000,
       defaults + "HOME=/b\nUSER=bob\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sandbox;
    if (c.passwd) sandbox.write_root_file("etc/passwd", *c.passwd);
    Options options;
    options.uid = c.uid;
    Outcome outcome = sandbox.run(PROGRAM_PROC_PROBE, {"env"}, options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.environment);
  }
}

// The probe in initfs:bin and /y, a file that is no program at /x/probe, and the shell.
void prepare_process_tree(const Sandbox& sandbox) {
  install_program(sandbox.initfs(), "bin/probe", PROGRAM_PROC_PROBE);
  install_program(sandbox.root(), "y/probe", PROGRAM_PROC_PROBE);
  install(sandbox.root(), "x/probe", "echo this is not a program\n");
}

TEST(LibcCore, ProcessChecks) {
  Sandbox sandbox;
  prepare_process_tree(sandbox);
  install_program(sandbox.initfs(), "bin/sh", PROGRAM_TEST_SH);
  Outcome outcome = sandbox.run(PROGRAM_PROCESS_CHECKS);
  expect_all_passed(outcome);
}

// /bin/sh is missing, so exec runs initfs:bin/dash instead; system prefers dash too.
TEST(LibcCore, ShellIsDashWhenPresent) {
  Sandbox sandbox;
  prepare_process_tree(sandbox);
  install_program(sandbox.initfs(), "bin/dash", PROGRAM_TEST_SH);
  expect_all_passed(sandbox.run(PROGRAM_PROCESS_CHECKS, {"dash"}));
}

TEST(LibcCore, SystemWithoutAShell) {
  Sandbox sandbox;
  prepare_process_tree(sandbox);
  expect_all_passed(sandbox.run(PROGRAM_PROCESS_CHECKS, {"no-shell"}));
}

TEST(LibcCore, ExitHandlersAndDestructors) {
  const std::string start = "preinit\ninit 1\ninit 2\nmain\n";
  struct Case {
    const char* mode;
    std::string out;
    int status;
  } cases[] = {
      {"order", start + "33rd refused\non_exit 7 arg\nh\ng\nf\nfini, fillers run: 28\n", 7},
      {"nested", start + "registers late\nlate\nf\nfini, fillers run: 0\n", 0},
      {"again", start + "g\nexits again\nf\nfini, fillers run: 0\n", 9},
      {"return", start + "on_exit 5 returned\nf\nfini, fillers run: 0\n", 5},
      {"quick", start, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Sandbox sandbox;
    Outcome outcome = sandbox.run(PROGRAM_EXIT_PROBE, {c.mode});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, "");
  }
}

int line_of(const std::string& source, const std::string& marker) {
  std::istringstream lines(read_file(source));
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.find(marker) != std::string::npos) return number;
  }
  return 0;
}

TEST(LibcCore, FailedAssertionReportsAndAborts) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_ASSERT_PROBE);
  int line = line_of(ASSERT_PROBE_SOURCE, "the failing assertion");
  ASSERT_NE(line, 0);
  EXPECT_EQ(outcome.err, "tests/libc/assert_probe.c:" + std::to_string(line) +
                             ": check_sum: assertion `a + b == 3' failed\n" +
                             "velmora: " + PROGRAM_ASSERT_PROBE + " (pid 1): killed by SIGABRT\n");
  EXPECT_EQ(outcome.status, 134);
  EXPECT_EQ(outcome.out, "");
}

TEST(LibcCore, AbortEndsWithSignalSix) {
  Sandbox sandbox;
  Outcome outcome = sandbox.run(PROGRAM_ASSERT_PROBE, {"abort"});
  EXPECT_EQ(outcome.status, 128 + 6);
  EXPECT_EQ(outcome.err,
            std::string("velmora: ") + PROGRAM_ASSERT_PROBE + " (pid 1): killed by SIGABRT\n");
}

}  // namespace
