// The host kernel's machine-level promises, checked through a real run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "trap/tracee.hpp"

namespace {

int run(const std::string& args) {
  std::string command = std::string(VELMORA_HOST_KERNEL) + " run " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TrapTest, EntryRegistersAndRefusedCalls) {
  EXPECT_EQ(run(VELMORA_GUEST_PROBE), 0);
}

TEST(TrapTest, GuestFaultIsDeathBySignal11) {
  EXPECT_EQ(run(std::string(VELMORA_GUEST_PROBE) + " crash"), 128 + 11);
}

TEST(TrapTest, RefusesWhatIsNotAVelmoraExecutable) {
  EXPECT_EQ(run("/bin/true"), 127);
}

}  // namespace

namespace {

TEST(DeviceRightsTest, PortsPciMemoryAndInterruptsForUserZero) {
  EXPECT_EQ(run(VELMORA_DEVICE_PROBE), 0);
}

TEST(DeviceRightsTest, RefusedToOtherUsers) {
  // iopl answers error 1 to user 1000, which the probe reports as 30.
  EXPECT_EQ(run(std::string("--uid 1000 ") + VELMORA_DEVICE_PROBE), 30);
}

TEST(DeviceRightsTest, PortsBeforeIoplAndStringFormsFault) {
  EXPECT_EQ(run(std::string(VELMORA_DEVICE_PROBE) + " before"), 128 + 11);
  EXPECT_EQ(run(std::string(VELMORA_DEVICE_PROBE) + " string"), 128 + 11);
}

TEST(DeviceRightsTest, LineSwitchedOffCannotBeOpened) {
  EXPECT_EQ(run(std::string("--irq-off 14 ") + VELMORA_DEVICE_PROBE), 37);
}

}  // namespace

namespace {

// Stepping a guest one instruction at a time, as a debugger does.
TEST(TraceeStepTest, StepsInstructionsAndStopsAtSystemCallsUnrun) {
  std::string error;
  pid_t pid = trap::spawn_traced(VELMORA_GUEST_PROBE, {VELMORA_GUEST_PROBE}, error, {});
  ASSERT_GT(pid, 0) << error;
  trap::Tracee tracee(pid);
  trap::Registers before{};
  ASSERT_TRUE(tracee.get_registers(before));
  // The probe's first instruction is mov (%rsp), %rax: 48 8b 04 24.
  ASSERT_TRUE(tracee.step());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, __WALL), pid);
  trap::Stop stop = trap::decode_stop(status);
  EXPECT_EQ(stop.kind, trap::Stop::Signal);
  EXPECT_EQ(stop.value, SIGTRAP);
  trap::Registers after{};
  ASSERT_TRUE(tracee.get_registers(after));
  EXPECT_EQ(after.rip, before.rip + 4);
  // Its first system call must stop at the entry, not run on Linux.
  bool entered = false;
  for (int i = 0; i < 200 && !entered; ++i) {
    ASSERT_TRUE(tracee.step());
    ASSERT_EQ(waitpid(pid, &status, __WALL), pid);
    stop = trap::decode_stop(status);
    if (stop.kind == trap::Stop::Syscall) {
      trap::SyscallEntry entry{};
      ASSERT_TRUE(tracee.syscall_entry(entry));
      // Still there, stopped just after the instruction.
      trap::Registers at_call{};
      ASSERT_TRUE(tracee.get_registers(at_call));
      EXPECT_EQ(at_call.rip, entry.ip);
      entered = true;
    } else {
      ASSERT_EQ(stop.kind, trap::Stop::Signal);
      ASSERT_EQ(stop.value, SIGTRAP);
    }
  }
  EXPECT_TRUE(entered);
  tracee.kill();
  waitpid(pid, &status, __WALL);
}

}  // namespace
