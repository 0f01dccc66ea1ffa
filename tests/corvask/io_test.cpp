// The runtime's device access and file helpers, checked by a velmora program on the host
// kernel's machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "disk_machine.hpp"
#include "guest_expect.hpp"
#include "guest_run.hpp"
#include "pattern.hpp"

namespace {

using corvask_test::Image;
using corvask_test::Machine;
using guest::Options;
using guest::Outcome;
using guest::Sandbox;

using guest::expect_all_passed;

TEST(DeviceAccess, PortsInterruptsDmaAndPci) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(4096));
  expect_all_passed(
      corvask_test::run_machine(sandbox, machine, PROGRAM_IO_CHECKS, {"superuser"}, Options{}));
}

TEST(DeviceAccess, InterruptLineTurnedOff) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.options({"--irq-off", "14"});
  expect_all_passed(
      corvask_test::run_machine(sandbox, machine, PROGRAM_IO_CHECKS, {"irq-off"}, Options{}));
}

TEST(DeviceAccess, RefusedToUsers) {
  Sandbox sandbox;
  Options options;
  options.uid = 1000;
  expect_all_passed(sandbox.run(PROGRAM_IO_CHECKS, {"user"}, options));
}

// ins and outs in all their forms move what in and out move; the sector the program
// writes through FS reaches the image, and nothing else changes.
TEST(StringPortIo, AgreesWithThePlainForms) {
  Sandbox sandbox;
  Machine machine(sandbox);
  constexpr std::uint64_t SECTORS = 64;
  std::filesystem::path image = machine.disk("primary-master", Image::patterned(SECTORS, 3));
  expect_all_passed(
      corvask_test::run_machine(sandbox, machine, PROGRAM_STRING_IO_CHECKS, {"forms"}, Options{}));
  std::vector<unsigned char> bytes = corvask_test::read_image(image);
  ASSERT_EQ(bytes.size(), SECTORS * corvask_test::SECTOR);
  std::uint64_t wrong = 0;
  for (std::uint64_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t seed = i / corvask_test::SECTOR == 7 ? 9 : 3;
    if (bytes[i] != corvask_test::pattern_byte(i, seed)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
}

// Memory a string form cannot store to or load from faults the guest, and the kernel
// goes on: without a handler the program dies of SIGSEGV; with one, the handler runs.
TEST(StringPortIo, MemoryOutOfReachFaults) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(64));
  Outcome unwritable = corvask_test::run_machine(sandbox, machine, PROGRAM_STRING_IO_CHECKS,
                                                 {"unwritable"}, Options{});
  EXPECT_EQ(unwritable.status, 128 + 11) << unwritable.out << unwritable.err;
  EXPECT_EQ(unwritable.out, "");
  expect_all_passed(corvask_test::run_machine(sandbox, machine, PROGRAM_STRING_IO_CHECKS,
                                              {"unreadable"}, Options{}));
}

TEST(FileHelpers, WholeFilesAndReplacedSequences) {
  Sandbox sandbox;
  for (std::size_t size : {0, 1, 4095, 4096, 4097, 10000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    sandbox.write_root_file("data/" + std::to_string(size) + ".bin", bytes);
  }
  sandbox.write_root_file("data/mixed.txt",
                          "a\xFF"
                          "b\xE2\x82"
                          "c\xF0\x9F\x98\x80\xED\xA0\x80"
                          "d\xC3\xA9\xC3");
  expect_all_passed(sandbox.run(PROGRAM_IO_CHECKS, {"files"}));
}

}  // namespace
