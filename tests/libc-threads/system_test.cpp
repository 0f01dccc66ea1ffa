// Threads and signals under the host kernel: the check programs, run repeatedly for the
// races, and the ways threads end a process.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

using guest::expect_all_passed;
using guest::Sandbox;

TEST(LibcThreads, ThreadChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_THREAD_CHECKS));
}

// The racy checks five times over in one process, and that run twice.
TEST(LibcThreads, ThreadChecksRepeated) {
  Sandbox sandbox;
  for (int i = 0; i < 2; ++i) expect_all_passed(sandbox.run(PROGRAM_THREAD_CHECKS, {"repeat"}));
}

TEST(LibcThreads, SignalChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_SIGNAL_CHECKS));
}

TEST(LibcThreads, ClockChecks) {
  Sandbox sandbox;
  expect_all_passed(sandbox.run(PROGRAM_CLOCK_CHECKS, {std::to_string(std::time(nullptr))}));
}

TEST(LibcThreads, ExitEndsEveryThread) {
  Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"exit-while-running"});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
}

TEST(LibcThreads, LastThreadsExitEndsTheProcess) {
  Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"last-thread"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "last\n");
}

TEST(LibcThreads, PthreadExitInMainRunsExitHandlers) {
  Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"main-pthread-exit"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "handler\n");
}

TEST(LibcThreads, FaultGoesToTheFaultingThreadsHandler) {
  Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"fault-in-thread"});
  EXPECT_EQ(outcome.status, 42) << outcome.err;
}

// An exec ends the caller's other threads, waiting or running, and goes on with the
// new image.
TEST(LibcThreads, ExecEndsThreadsThatWaitOrRun) {
  Sandbox sandbox;
  guest::install_program(sandbox.initfs(), "bin/thread_probe", PROGRAM_THREAD_PROBE);
  for (int round = 0; round < 3; ++round) {
    guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"exec-while-waiting"});
    EXPECT_EQ(outcome.status, 7) << outcome.err;
  }
}

// Without a handler the fault ends the process by its signal.
TEST(LibcThreads, FaultWithoutHandlerEndsTheProcess) {
  Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_THREAD_PROBE, {"fault-unhandled"});
  EXPECT_EQ(outcome.status, 128 + 11) << outcome.err;
}

}  // namespace
