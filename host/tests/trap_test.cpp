// The host kernel's machine-level promises, checked through a real run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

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
