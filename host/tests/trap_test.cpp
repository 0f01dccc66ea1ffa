// The host kernel's machine-level promises, checked through a real run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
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

TEST(DeviceRightsTest, PortsBeforeIoplAndStringsFromNowhereFault) {
  EXPECT_EQ(run(std::string(VELMORA_DEVICE_PROBE) + " before"), 128 + 11);
  EXPECT_EQ(run(std::string(VELMORA_DEVICE_PROBE) + " rights"), 128 + 11);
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

// A debugger's breakpoint goes into code that the guest cannot write, and an int3
// written there is what runs next.
TEST(TraceeStepTest, CodeWritesPassThePageProtection) {
  std::string error;
  pid_t pid = trap::spawn_traced(VELMORA_GUEST_PROBE, {VELMORA_GUEST_PROBE}, error, {});
  ASSERT_GT(pid, 0) << error;
  trap::Tracee tracee(pid);
  trap::Registers regs{};
  ASSERT_TRUE(tracee.get_registers(regs));
  // Three bytes from an odd address: words on either side keep their other bytes.
  std::uint8_t original[16], now[16];
  ASSERT_TRUE(tracee.read(regs.rip, original, sizeof original));
  const std::uint8_t int3 = 0xcc;
  EXPECT_FALSE(tracee.write(regs.rip, &int3, 1));  // the guest's own view: read-only
  const std::uint8_t three[3] = {0xcc, 0x90, 0x90};
  ASSERT_TRUE(tracee.write_code(regs.rip + 7, three, 3));
  ASSERT_TRUE(tracee.write_code(regs.rip, &int3, 1));
  ASSERT_TRUE(tracee.read(regs.rip, now, sizeof now));
  EXPECT_EQ(now[0], 0xcc);
  EXPECT_EQ(0, std::memcmp(now + 1, original + 1, 6));
  EXPECT_EQ(0, std::memcmp(now + 7, three, 3));
  EXPECT_EQ(0, std::memcmp(now + 10, original + 10, 6));
  ASSERT_TRUE(tracee.resume());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, __WALL), pid);
  trap::Stop stop = trap::decode_stop(status);
  EXPECT_EQ(stop.kind, trap::Stop::Signal);
  EXPECT_EQ(stop.value, SIGTRAP);
  trap::Registers after{};
  ASSERT_TRUE(tracee.get_registers(after));
  EXPECT_EQ(after.rip, regs.rip + 1);
  tracee.kill();
  waitpid(pid, &status, __WALL);
}

}  // namespace
