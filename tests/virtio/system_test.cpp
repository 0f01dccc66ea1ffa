// The transport in velmora programs under the host kernel: the virtqueue's programming
// errors, and the emulated network device driven through it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "guest_expect.hpp"
#include "guest_run.hpp"

namespace {

struct PanicCase {
  std::string mode;
  std::string message;
};

void PrintTo(const PanicCase& c, std::ostream* out) {
  *out << c.mode;
}

class VirtqPanic : public ::testing::TestWithParam<PanicCase> {};

TEST_P(VirtqPanic, EndsInThePanicReportFromTheTransport) {
  const PanicCase& c = GetParam();
  guest::Sandbox sandbox;
  guest::Outcome outcome = sandbox.run(PROGRAM_VIRTIO_PROBE, {c.mode});
  EXPECT_EQ(outcome.status, 101) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  std::regex report("panic: panicked at tessel/src/virtio:[1-9][0-9]*:[1-9][0-9]*:\n" + c.message +
                    "\n");
  EXPECT_TRUE(std::regex_match(outcome.err, report)) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Modes, VirtqPanic,
                         ::testing::Values(PanicCase{"empty-chain", "empty virtqueue chain"},
                                           PanicCase{"unsized-push", "virtqueue of size 0"},
                                           PanicCase{"unsized-pop", "virtqueue of size 0"}),
                         [](const auto& info) {
                           std::string name = info.param.mode;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// A check program passed when it printed only its closing line with no failure.
using guest::expect_all_passed;

// The run's options end at the program, so the machine's options take its place and the
// program follows them.
guest::Outcome run_on_network_machine(const std::vector<std::string>& machine,
                                      const std::string& mode) {
  guest::Sandbox sandbox;
  std::vector<std::string> args(machine.begin() + 1, machine.end());
  args.push_back(PROGRAM_VIRTIO_DEVICE_CHECKS);
  args.push_back(mode);
  return sandbox.run(machine.front(), args);
}

TEST(VirtioDevice, DrivesTheNetworkDeviceWithDefaultQueues) {
  expect_all_passed(run_on_network_machine({"--net", "none"}, "default"));
}

TEST(VirtioDevice, TakesTheQueueSizesTheDeviceReports) {
  expect_all_passed(run_on_network_machine(
      {"--net", "none", "--net-rx-queue", "64", "--net-tx-queue", "128"}, "small"));
}

}  // namespace
