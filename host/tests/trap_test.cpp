// The host kernel's machine-level promises, checked through a real run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/exec.hpp"
#include "trap/platform.hpp"
#include "trap/tracee.hpp"

namespace {

// The next stop of PID, seen by a plain wait.
trap::Stop next_stop(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, __WALL) != pid) return {trap::Stop::Exited, -1};
  return trap::decode_stop(status);
}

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
  trap::Stop stop = next_stop(pid);
  EXPECT_EQ(stop.kind, trap::Stop::Signal);
  EXPECT_EQ(stop.value, SIGTRAP);
  trap::Registers after{};
  ASSERT_TRUE(tracee.get_registers(after));
  EXPECT_EQ(after.rip, before.rip + 4);
  // Its first system call must stop at the entry, not run on Linux.
  bool entered = false;
  for (int i = 0; i < 200 && !entered; ++i) {
    ASSERT_TRUE(tracee.step());
    stop = next_stop(pid);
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
  waitpid(pid, nullptr, __WALL);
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
  trap::Stop stop = next_stop(pid);
  EXPECT_EQ(stop.kind, trap::Stop::Signal);
  EXPECT_EQ(stop.value, SIGTRAP);
  trap::Registers after{};
  ASSERT_TRUE(tracee.get_registers(after));
  EXPECT_EQ(after.rip, regs.rip + 1);
  tracee.kill();
  waitpid(pid, nullptr, __WALL);
}

}  // namespace

namespace {

// Waits up to a second for the platform's descriptors and hands back every one a
// poll reports; true with EVENT when a quick call came.
bool quick_call_within_a_second(trap::Platform& platform, trap::Event& event) {
  std::vector<pollfd> wanted;
  for (int fd : platform.quick_call_fds()) wanted.push_back({fd, POLLIN, 0});
  if (wanted.empty() || poll(wanted.data(), wanted.size(), 1000) <= 0) return false;
  bool came = false;
  for (const pollfd& ready : wanted) {
    trap::Event taken;
    if (ready.revents && platform.take_quick_call(ready.fd, ready.revents, taken)) {
      event = taken;
      came = true;
    }
  }
  return came;
}

// Calls named quick come through the platform's descriptor without a stop, the
// rest stop as before, and no call ever reaches Linux: the probe sees exactly
// the results set here, and reports through its exit call that all were right.
TEST(QuickCallTest, QuickCallsComeWithoutAStopAndTheRestStop) {
  trap::Platform& platform = trap::ptrace_platform();
  std::string error;
  trap::GuestRef guest = platform.spawn(VELMORA_GUEST_PROBE, {VELMORA_GUEST_PROBE}, error, {}, {4});
  ASSERT_TRUE(guest) << error;
  pid_t pid = guest->pid();
  ASSERT_TRUE(kernel::set_entry_registers(*guest, false));
  EXPECT_TRUE(platform.quick_call_fds().empty());  // nothing runs yet
  ASSERT_TRUE(guest->resume());

  // write(1, 16, 3) is quick: no stop, its registers out of reach while it waits.
  trap::Event event;
  ASSERT_TRUE(quick_call_within_a_second(platform, event));
  EXPECT_EQ(event.host_tid, pid);
  EXPECT_EQ(event.stop.kind, trap::Stop::Syscall);
  EXPECT_TRUE(guest->in_quick_call());
  trap::SyscallEntry entry{};
  ASSERT_TRUE(guest->syscall_entry(entry));
  EXPECT_EQ(entry.number, 4u);
  EXPECT_EQ(entry.args[0], 1u);
  EXPECT_EQ(entry.args[1], 16u);
  EXPECT_EQ(entry.args[2], 3u);
  trap::Registers regs{};
  EXPECT_FALSE(guest->get_registers(regs));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, __WALL | WNOHANG), 0);
  ASSERT_TRUE(guest->set_result(-14));
  ASSERT_TRUE(guest->resume());
  EXPECT_FALSE(guest->in_quick_call());

  // The 32-bit getpid, call 63 and the exit stop, each skipped.
  const std::int64_t results[] = {-38, -38};
  for (std::int64_t result : results) {
    ASSERT_EQ(next_stop(pid).kind, trap::Stop::Syscall);
    ASSERT_TRUE(guest->syscall_entry(entry));
    ASSERT_TRUE(guest->get_registers(regs));
    ASSERT_TRUE(guest->set_result(result));
    ASSERT_TRUE(guest->resume());
  }
  ASSERT_EQ(next_stop(pid).kind, trap::Stop::Syscall);
  ASSERT_TRUE(guest->syscall_entry(entry));
  EXPECT_EQ(entry.number, 0u);
  EXPECT_EQ(entry.args[0], 0u) << "the probe saw a wrong result";
  guest->kill();
  waitpid(pid, &status, __WALL);
}

}  // namespace

namespace {

// Once every guest under a filter is gone its listener hangs up: it is dropped,
// not polled again and again.
TEST(QuickCallTest, AListenerWhoseGuestsAreGoneIsDropped) {
  trap::Platform& platform = trap::ptrace_platform();
  std::string error;
  trap::GuestRef gone = platform.spawn(VELMORA_GUEST_PROBE, {VELMORA_GUEST_PROBE}, error, {}, {4});
  ASSERT_TRUE(gone) << error;
  gone->kill();
  int status = 0;
  ASSERT_EQ(waitpid(gone->pid(), &status, __WALL), gone->pid());

  trap::GuestRef running =
      platform.spawn(VELMORA_GUEST_PROBE, {VELMORA_GUEST_PROBE}, error, {}, {4});
  ASSERT_TRUE(running) << error;
  ASSERT_TRUE(kernel::set_entry_registers(*running, false));
  ASSERT_TRUE(running->resume());
  std::vector<int> before = platform.quick_call_fds();
  ASSERT_GE(before.size(), 2u);
  // Every descriptor a poll reports is handed back: the live guest's write
  // comes, and the gone guest's listener leaves the set.
  trap::Event event;
  bool came = false;
  for (int round = 0; round < 4 && !came; ++round)
    came = quick_call_within_a_second(platform, event);
  EXPECT_EQ(event.host_tid, running->pid());
  ASSERT_TRUE(came);
  ASSERT_TRUE(running->set_result(-14));
  ASSERT_TRUE(running->resume());
  // Running again, the guest makes the listeners count; none left has hung up.
  std::vector<pollfd> left;
  for (int fd : platform.quick_call_fds()) left.push_back({fd, POLLIN, 0});
  EXPECT_EQ(left.size() + 1, before.size());
  poll(left.data(), left.size(), 0);
  for (const pollfd& fd : left) EXPECT_FALSE(fd.revents & POLLHUP);
  running->kill();
  waitpid(running->pid(), &status, __WALL);
}

}  // namespace
