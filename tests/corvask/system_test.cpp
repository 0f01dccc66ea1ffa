// corvask under the host kernel: detection on the emulated IDE channels, the disk scheme as
// clients see it, and disk images checked from the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk_machine.hpp"
#include "guest_run.hpp"
#include "pattern.hpp"

namespace {

using corvask_test::Image;
using corvask_test::Machine;
using corvask_test::pattern_byte;
using corvask_test::run_with_corvask;
using corvask_test::SECTOR;
using guest::Options;
using guest::Outcome;
using guest::Sandbox;

// The closing line of a check program with nothing failed.
const std::string ALL_PASSED = "[1-9][0-9]* passed, 0 failed\n";

// `corvask_lines` is a regular expression, not literal text, so fixed text put into it has to be
// escaped first. regex_match must cover the whole of standard output: the corvask lines in their
// order, then the client's closing line. A missing, additional or reordered line therefore fails
// the test, and so does a client that made no checks, since the count of passes may not start with
// 0.
void expect_client_passed(const Outcome& outcome, const std::string& corvask_lines = "") {
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(corvask_lines + ALL_PASSED))) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

// Puts a backslash before each regex metacharacter; `$&` in the replacement stands for the
// character matched. "A (B)" becomes "A \(B\)", which matches that text and opens no group. Other
// bytes, including those of UTF-8 sequences, pass through unchanged.
std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// ---------------------------------------------------------------------------------------
// The model text, as the drive itself hands it out.

// The model a driver should report for the IDENTIFY words the probe printed: each word's
// high byte then its low byte as Latin-1 characters, white space trimmed, in UTF-8.
std::string model_from_probe(const std::string& probe_line) {
  std::istringstream in(probe_line);
  std::string word;
  in >> word;
  EXPECT_EQ(word, "model");
  std::vector<unsigned char> chars;
  // The probe prints words 27 to 46, which is 20 words and so 40 characters. The stream already
  // stands behind "model", and the sector count that follows is left for identify() to read.
  for (int i = 0; i < 20; ++i) {
    in >> word;
    unsigned value = static_cast<unsigned>(std::stoul(word, nullptr, 16));
    // The first character of each pair sits in the high byte: the word 0x4142 gives 'A' (0x41) and
    // then 'B' (0x42).
    chars.push_back(static_cast<unsigned char>(value >> 8));
    chars.push_back(static_cast<unsigned char>(value & 0xFF));
  }
  // These are the white space characters of Latin-1, including 0x85 (next line) and 0xA0 (no-break
  // space). The test has to come before the conversion to UTF-8, where those two turn into two
  // bytes and a check of single bytes would miss them.
  auto space = [](unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
  };
  std::size_t start = 0;
  // The text kept is the half-open range from start to end. For a field of nothing but white space
  // the first loop runs until start equals end, and the model comes out empty.
  std::size_t end = chars.size();
  while (start < end && space(chars[start])) ++start;
  while (end > start && space(chars[end - 1])) --end;
  std::string model;
  for (std::size_t i = start; i < end; ++i) {
    unsigned char c = chars[i];
    // Latin-1 codes equal the Unicode code points, so those from 0x80 up need exactly two UTF-8
    // bytes. For example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    if (c < 0x80) {
      model.push_back(static_cast<char>(c));
    } else {
      model.push_back(static_cast<char>(0xC0 | (c >> 6)));
      model.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return model;
}

struct Identified {
  std::string model;
  std::uint64_t sectors = 0;
};

// Runs the IDENTIFY probe alone (no driver) on the drive at `position` of `machine`.
Identified identify(const Sandbox& sandbox, const Machine& machine, const std::string& position) {
  // The position is cut at its hyphen into the two arguments of the probe: "primary-slave" becomes
  // "primary" and "slave".
  std::string channel = position.substr(0, position.find('-'));
  std::string drive = position.substr(position.find('-') + 1);
  // The probe gets the same machine as corvask, with the case's further options included, so an
  // error set for the first command of a drive would hit the probe's IDENTIFY too. The cases
  // expect no disk at such a position, and so it is not probed.
  Outcome outcome = corvask_test::run_machine(sandbox, machine, PROGRAM_IDENTIFY_PROBE,
                                              {channel, drive}, Options{});
  EXPECT_EQ(outcome.status, 0) << position << ": " << outcome.err;
  Identified id;
  id.model = model_from_probe(outcome.out);
  std::size_t at = outcome.out.find(" sectors ");
  // " sectors " is 9 characters long, so the number starts at `at + 9`, and stoull stops at the
  // newline behind it. Without that text the count stays 0.
  if (at != std::string::npos) id.sectors = std::stoull(outcome.out.substr(at + 9));
  return id;
}

// ---------------------------------------------------------------------------------------
// Detection.

struct ExpectedDisk {
  std::string position;
  // Whole MiB, rounded down: 2047 sectors count as 0.
  std::uint64_t mib;
  std::string at;   // "0x1f0", "0x170 slave", ...
  std::string irq;  // "irq 14", "polling", ...
};

struct DetectionCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters and digits.
  std::string name;
  std::vector<std::pair<std::string, std::uint64_t>> disks;  // position, sectors
  std::vector<std::string> packets;                          // positions with packet devices
  std::vector<std::string> extra;                            // further machine options
  // The index in this list is the number corvask must give the disk, so positions that yield no
  // disk are left out and leave no gap in the numbers.
  std::vector<ExpectedDisk> expected;                        // in detection order
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const DetectionCase& c, std::ostream* out) {
  *out << c.name;
}

class Detection : public testing::TestWithParam<DetectionCase> {};

// The value last written to a port in a port trace, or "" when none was.
std::string last_write(const std::string& trace, const std::string& port) {
  // The bracket before "outb" is the end of the trace line's prefix. Group 1 is the value written;
  // the loop overwrites it with each match, so the last write in the file remains.
  std::regex write("\\] outb " + port + " <- (0x[0-9a-f]+)\n");
  std::string value;
  for (std::sregex_iterator it(trace.begin(), trace.end(), write), end; it != end; ++it)
    value = (*it)[1];
  return value;
}

// The expected model is not written down in the cases: the probe reads it from the emulated drive
// first, and corvask's report is then compared with it. The port trace of the same run shows how
// corvask left the two channels.
TEST_P(Detection, ReportsEachDiskOnce) {
  const DetectionCase& c = GetParam();
  Sandbox sandbox;
  Machine machine(sandbox);
  for (const auto& [position, sectors] : c.disks) machine.disk(position, Image::zeros(sectors));
  for (const std::string& position : c.packets) machine.packet(position);
  machine.options(c.extra);
  // The trace lies beside the sandbox's root, not inside it, so it is no part of the files the
  // guest gets as its root.
  std::filesystem::path ports = sandbox.root().parent_path() / "ports.trace";
  machine.options({"--trace=port", "--trace-file=" + ports.string()});

  std::string lines;
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const ExpectedDisk& e = c.expected[i];
    // The probes run before corvask, with the same trace options. This order matters for
    // last_write below: the probe writes 2 to the control port itself, so corvask's run has to be
    // the last one traced.
    Identified id = identify(sandbox, machine, e.position);
    // A MiB is 2048 sectors of 512 bytes, hence the shift by 11: 1048576 >> 11 is 512, and 2047 >>
    // 11 is 0.
    EXPECT_EQ(id.sectors >> 11, e.mib) << e.position;
    // The model comes from the drive and may hold regex metacharacters, so it is escaped. The
    // parentheses around the size are literal and are escaped by hand.
    lines += "corvask: disk:" + std::to_string(i) + " = " + regex_escape(id.model) + " \\(" +
             std::to_string(e.mib) + " MiB\\) at " + e.at + ", " + e.irq + "\n";
  }
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT,
                                     {"listing", std::to_string(c.expected.size())});
  expect_client_passed(outcome, lines);

  // Whatever the drive carries, the line shows it without white space at either end.
  std::regex line("corvask: disk:[0-9]+ = (.*) \\([0-9]+ MiB\\) at .*\n");
  // A dot does not match a newline in this regex grammar, so a match stays within one line. The
  // greedy group takes the model even if it contains parentheses itself.
  for (std::sregex_iterator it(outcome.out.begin(), outcome.out.end(), line), end; it != end;
       ++it) {
    std::string model = (*it)[1];
    // front() and back() must not be called on an empty string, and a drive with a blank model
    // field gives one.
    if (model.empty()) continue;
    EXPECT_NE(model.front(), ' ') << model;
    EXPECT_NE(model.back(), ' ') << model;
  }

  // A channel whose interrupt line opened ends with device interrupts enabled (0 in its
  // control port); any other channel keeps the 2 of its probe.
  std::string trace = guest::read_file(ports);
  for (const auto& [channel, control] :
       {std::pair{"primary", "0x3f6"}, std::pair{"secondary", "0x376"}}) {
    // Interrupts are expected on a channel if at least one disk is expected there and is not
    // polled. rfind(channel, 0) == 0 asks whether the position starts with the channel's name. A
    // channel without expected disks stays at false and must end with 2.
    bool irq = false;
    for (const ExpectedDisk& e : c.expected)
      irq = irq || (e.position.rfind(channel, 0) == 0 && e.irq != "polling");
    // If the port was never written, last_write gives an empty string, which equals neither value,
    // so a channel that corvask did not touch fails here.
    EXPECT_EQ(last_write(trace, control), irq ? "0x0" : "0x2") << channel;
  }
}

const std::vector<std::string> IRQ_14_OFF = {"--irq-off", "14"};

INSTANTIATE_TEST_SUITE_P(
    Corvask, Detection,
    testing::Values(DetectionCase{"PrimaryMaster",
                                  {{"primary-master", 1048576}},
                                  {},
                                  {},
                                  {{"primary-master", 512, "0x1f0", "irq 14"}}},
                    DetectionCase{"AllFourPositions",
                                  {{"primary-master", 2048},
                                   {"primary-slave", 4096},
                                   {"secondary-master", 6144},
                                   {"secondary-slave", 2047}},
                                  {},
                                  {},
                                  {{"primary-master", 1, "0x1f0", "irq 14"},
                                   {"primary-slave", 2, "0x1f0 slave", "irq 14"},
                                   {"secondary-master", 3, "0x170", "irq 15"},
                                   {"secondary-slave", 0, "0x170 slave", "irq 15"}}},
                    DetectionCase{"PrimaryPolling",
                                  {{"primary-master", 2048},
                                   {"primary-slave", 4096},
                                   {"secondary-master", 6144},
                                   {"secondary-slave", 8192}},
                                  {},
                                  IRQ_14_OFF,
                                  {{"primary-master", 1, "0x1f0", "polling"},
                                   {"primary-slave", 2, "0x1f0 slave", "polling"},
                                   {"secondary-master", 3, "0x170", "irq 15"},
                                   {"secondary-slave", 4, "0x170 slave", "irq 15"}}},
                    DetectionCase{"BothChannelsPolling",
                                  {{"primary-slave", 4096}, {"secondary-master", 6144}},
                                  {},
                                  {"--irq-off", "14", "--irq-off", "15"},
                                  {{"primary-slave", 2, "0x1f0 slave", "polling"},
                                   {"secondary-master", 3, "0x170", "polling"}}},
                    DetectionCase{"SecondarySlaveAlone",
                                  {{"secondary-slave", 1048576}},
                                  {},
                                  {},
                                  {{"secondary-slave", 512, "0x170 slave", "irq 15"}}},
                    DetectionCase{"PacketDevicesSkipped",
                                  {{"primary-slave", 2048}},
                                  {"primary-master", "secondary-master"},
                                  {},
                                  {{"primary-slave", 1, "0x1f0 slave", "irq 14"}}},
                    DetectionCase{"FailedIdentifySkipped",
                                  {{"primary-master", 2048}, {"primary-slave", 4096}},
                                  {},
                                  {"--disk-error", "primary-master=1"},
                                  {{"primary-slave", 2, "0x1f0 slave", "irq 14"}}},
                    DetectionCase{"NoDisks", {}, {}, {}, {}},
                    DetectionCase{"OnlyPackets", {}, {"primary-slave", "secondary-slave"}, {}, {}}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return info.param.name; });

// corvask is the program itself here, not a daemon, so the outcome holds its own status and
// messages. The empty output shows that it gave up before it reported a disk.
TEST(CorvaskStartup, RefusedPortRights) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(2048));
  Options options;
  options.uid = 1000;
  Outcome outcome = corvask_test::run_machine(sandbox, machine, PROGRAM_CORVASK, {}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "corvask: iopl: operation not permitted\n");
}

// The daemon registers the scheme first, then a second corvask runs as the program. Both detect
// the disk and print its line, which is why the line is expected twice, and the second one fails
// when it comes to register.
TEST(CorvaskStartup, SchemeAlreadyTaken) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(2048));
  Options options;
  options.daemons = {PROGRAM_CORVASK};
  Outcome outcome = corvask_test::run_machine(sandbox, machine, PROGRAM_CORVASK, {}, options);
  EXPECT_EQ(outcome.status, 1);
  std::string line = "corvask: disk:0 = [^\n]* \\(1 MiB\\) at 0x1f0, irq 14\n";
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(line + line))) << outcome.out;
  EXPECT_EQ(outcome.err, "corvask: cannot register disk: file exists\n");
}

// ---------------------------------------------------------------------------------------
// The scheme.

std::string one_disk_line(std::uint64_t mib, const std::string& irq = "irq 14") {
  // Yields a regular expression for the single line of a primary master. The model is left open as
  // any text without a newline, since these tests do not probe the drive.
  return "corvask: disk:0 = [^\n]* \\(" + std::to_string(mib) + " MiB\\) at 0x1f0, " + irq + "\n";
}

TEST(DiskScheme, OpenRules) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(2048));
  machine.disk("primary-slave", Image::zeros(4096));
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"open-rules", "2"});
  expect_client_passed(outcome, "(corvask: [^\n]*\n){2}");
}

TEST(DiskScheme, OnlyTheSuperuserOpensDisks) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(2048));
  // The uid applies to the client and not to the daemon: corvask must still print its disk line,
  // which it could not do if it were refused port rights as in RefusedPortRights.
  Options options;
  options.uid = 1000;
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"as-user"}, options);
  expect_client_passed(outcome, one_disk_line(1));
}

TEST(DiskScheme, SeekRulesOnA512MiBDisk) {
  Sandbox sandbox;
  Machine machine(sandbox);
  // 1048576 sectors of 512 bytes are 536870912 bytes, or 512 MiB. The client is told the same
  // sector count, so the two numbers have to change together.
  machine.disk("primary-master", Image::zeros(1048576));
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"seek", "1048576"});
  expect_client_passed(outcome, one_disk_line(512));
}

TEST(DiskScheme, StatusRecords) {
  Sandbox sandbox;
  Machine machine(sandbox);
  machine.disk("primary-master", Image::zeros(1048576));
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"stat", "1048576"});
  expect_client_passed(outcome, one_disk_line(512));
}

TEST(DiskScheme, ClosedDescriptors) {
  Sandbox sandbox;
  Machine machine(sandbox);
  // Seed 0 is a pattern too, not zeros: byte 0 of the disk is 0 * 7 + 0 * 13 + 0 * 101 + 1 = 1.
  machine.disk("primary-master", Image::patterned(2048, 0));
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"closed"});
  expect_client_passed(outcome, one_disk_line(1));
}

TEST(DiskScheme, DiskWithoutSectors) {
  Sandbox sandbox;
  Machine machine(sandbox);
  // A drive of no sectors is still a disk: it is expected to be detected and listed with 0 MiB.
  machine.disk("primary-master", Image::zeros(0));
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"empty"});
  expect_client_passed(outcome, one_disk_line(0));
}

// Reads, writes and their errors on each position, with and without the interrupt line.
struct TransferCase {
  std::string name;
  std::string position;
  std::vector<std::string> extra;
};

void PrintTo(const TransferCase& c, std::ostream* out) {
  *out << c.name;
}

class Transfers : public testing::TestWithParam<TransferCase> {};

TEST_P(Transfers, ReadWriteAndTheImageAfterwards) {
  const TransferCase& c = GetParam();
  // Has to agree with the "4096" handed to the client below, as the host looks for the client's
  // write to the last sector at SECTORS - 1.
  constexpr std::uint64_t SECTORS = 4096;
  Sandbox sandbox;
  Machine machine(sandbox);
  std::filesystem::path image = machine.disk(c.position, Image::patterned(SECTORS, 0));
  machine.options(c.extra);
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {"transfers", "4096"});
  expect_client_passed(outcome, "corvask: [^\n]*\n");

  // Sectors 2 to 9 hold seed 1, the last sector seed 2, everything else is as it was.
  std::vector<unsigned char> bytes = corvask_test::read_image(image);
  ASSERT_EQ(bytes.size(), SECTORS * SECTOR);
  std::uint64_t wrong = 0;
  for (std::uint64_t i = 0; i < bytes.size(); ++i) {
    std::uint64_t sector = i / SECTOR;
    // Sectors 2 to 9 are the bytes 1024 to 5119, and the last sector, 4095, starts at byte
    // 2096640. The pattern also depends on the offset, so data with the right seed in the wrong
    // sector shows up as well.
    std::uint8_t seed = sector >= 2 && sector <= 9 ? 1 : sector == SECTORS - 1 ? 2 : 0;
    // wrong++ is evaluated for differing bytes alone, so it counts all of them while just the
    // first five are reported one by one.
    if (bytes[i] != pattern_byte(i, seed) && wrong++ < 5) ADD_FAILURE() << "byte " << i;
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corvask, Transfers,
    testing::Values(TransferCase{"PrimaryMasterIrq", "primary-master", {}},
                    TransferCase{"PrimaryMasterPolling", "primary-master", IRQ_14_OFF},
                    TransferCase{"PrimarySlavePolling", "primary-slave", IRQ_14_OFF},
                    TransferCase{"SecondaryMasterIrq", "secondary-master", {}},
                    TransferCase{"SecondarySlaveIrq", "secondary-slave", {}},
                    TransferCase{"SecondarySlavePolling", "secondary-slave", {"--irq-off", "15"}}),
    [](const testing::TestParamInfo<TransferCase>& info) { return info.param.name; });

// Four disks written in one run: every byte lands on its own disk, nowhere else, and reads
// back after the whole machine has been started again.
TEST(DiskScheme, DataOutlivesTheRun) {
  Sandbox sandbox;
  Machine machine(sandbox);
  // In detection order, so that the index here is also the disk number the client uses in `spans`.
  const char* positions[] = {"primary-master", "primary-slave", "secondary-master",
                             "secondary-slave"};
  std::vector<std::filesystem::path> images;
  for (int i = 0; i < 4; ++i)
    images.push_back(machine.disk(positions[i], Image::patterned(512, 0)));
  // disk, first sector, count, seed; counts that are not multiples of the 8-sector batches.
  const std::vector<std::string> spans = {"0", "100", "37", "5", "1", "0", "1",   "6",
                                          "2", "500", "12", "7", "3", "3", "509", "8"};
  std::vector<std::string> fill = {"fill"};
  fill.insert(fill.end(), spans.begin(), spans.end());
  expect_client_passed(run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, fill),
                       "(corvask: [^\n]*\n){4}");

  // Each disk has four entries in `spans`, so disk 2 starts at index 8: first sector 500, count
  // 12, seed 7. Its span ends at sector 511, the last of the disk. The counts 37, 12 and 509 leave
  // 5, 4 and 5 sectors after the full batches of 8.
  for (int disk = 0; disk < 4; ++disk) {
    std::uint64_t first = std::stoull(spans[4 * disk + 1]);
    std::uint64_t count = std::stoull(spans[4 * disk + 2]);
    auto seed = static_cast<std::uint8_t>(std::stoul(spans[4 * disk + 3]));
    std::vector<unsigned char> bytes = corvask_test::read_image(images[disk]);
    ASSERT_EQ(bytes.size(), 512 * SECTOR);
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < bytes.size(); ++i) {
      std::uint64_t sector = i / SECTOR;
      bool written = sector >= first && sector < first + count;
      if (bytes[i] != pattern_byte(i, written ? seed : 0) && wrong++ < 5)
        ADD_FAILURE() << "disk " << disk << " byte " << i;
    }
    EXPECT_EQ(wrong, 0u) << "disk " << disk;
  }

  // The second run starts a new machine on the same image files. machine.disk must not be called
  // again in between, because it would make the images afresh and wipe out what the first run
  // wrote.
  std::vector<std::string> verify = {"verify"};
  verify.insert(verify.end(), spans.begin(), spans.end());
  expect_client_passed(run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, verify),
                       "(corvask: [^\n]*\n){4}");
}

// A command that ends with the error bit fails its transfer with error 5 and leaves the
// position; the commands are counted from the IDENTIFY at detection, 1.
struct FaultCase {
  std::string name;
  std::string mode;
  // Kept as text because it is appended to the option. 2 is the first command after the IDENTIFY,
  // the read or write itself; 3 is the flush that follows the write.
  std::string command;  // which of the drive's commands fails
  bool polling;
  // False for the flush cases: the write before the flush has already succeeded, so the image is
  // not compared there.
  bool image_unchanged;  // the failed command did not reach the medium
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ErrorFiveAndThePositionStays) {
  const FaultCase& c = GetParam();
  Sandbox sandbox;
  Machine machine(sandbox);
  std::filesystem::path image = machine.disk("primary-master", Image::patterned(64, 0));
  machine.options({"--disk-error", "primary-master=" + c.command});
  if (c.polling) machine.options(IRQ_14_OFF);
  Outcome outcome = run_with_corvask(sandbox, machine, PROGRAM_DISK_CLIENT, {c.mode, "1024"});
  // 64 sectors are 32 KiB, which the line shows as 0 MiB.
  expect_client_passed(outcome, one_disk_line(0, c.polling ? "polling" : "irq 14"));
  if (c.image_unchanged) {
    std::vector<unsigned char> bytes = corvask_test::read_image(image);
    bool same = bytes.size() == 64 * SECTOR;
    // The loop does not start if the size differs and stops at the first wrong byte, since `same`
    // is part of its condition.
    for (std::uint64_t i = 0; same && i < bytes.size(); ++i) same = bytes[i] == pattern_byte(i, 0);
    EXPECT_TRUE(same);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corvask, Faults,
    testing::Values(FaultCase{"ReadIrq", "read-fault", "2", false, true},
                    FaultCase{"ReadPolling", "read-fault", "2", true, true},
                    FaultCase{"WriteIrq", "write-fault", "2", false, true},
                    FaultCase{"WritePolling", "write-fault", "2", true, true},
                    FaultCase{"FlushIrq", "write-fault", "3", false, false},
                    FaultCase{"FlushPolling", "write-fault", "3", true, false}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
