// Host tests of the PCI decoding and scan of the runtime, run against a fake configuration
// space, and of the UTF-8 step that read_to_string relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io.hpp"
#include "text.hpp"

namespace tessel {
namespace {

// A configuration space of explicit dwords. Unlisted registers read as all ones, as an
// absent function does; listed failures answer with an error. Every read is recorded.
struct FakeConfig {
  std::map<std::uint64_t, std::uint32_t> dwords;
  // Looked up before dwords, so a register that was set and later made to fail answers with the
  // error, not its value.
  std::set<std::uint64_t> failing;
  // Mutable because the code under test takes the configuration as const. Repeats are kept, so the
  // size is a count of accesses.
  mutable std::vector<std::uint64_t> reads;

  // The address is recorded before the failure check, so a failing read still counts as a read.
  Result<std::uint32_t> read(std::uint64_t address) const {
    reads.push_back(address);
    if (failing.count(address) != 0) return Errno(5);
    auto it = dwords.find(address);
    return it == dwords.end() ? PCI_ABSENT : it->second;
  }

  // The key goes through pci_config_address, which drops the low two offset bits: offsets 0x0C and
  // 0x0E name the same dword, and a later set replaces an earlier one.
  void set(PciAddress at, std::uint8_t offset, std::uint32_t value) {
    dwords[pci_config_address(at, offset)] = value;
  }
  void fail(PciAddress at, std::uint8_t offset) { failing.insert(pci_config_address(at, offset)); }
  // A present function: its id, class and subclass, and its header type dword.
  void function(PciAddress at, std::uint32_t id, std::uint8_t class_code, std::uint8_t subclass,
                bool multi = false) {
    set(at, PCI_ID, id);
    set(at, PCI_CLASS, std::uint32_t{class_code} << 24 | std::uint32_t{subclass} << 16 | 0x42);
    set(at, PCI_HEADER, multi ? 0x00800000 : 0x00000000);
  }
  // Compares dword addresses, so asking about one byte offset is true if any byte of that dword
  // was read.
  bool was_read(PciAddress at, std::uint8_t offset) const {
    std::uint64_t address = pci_config_address(at, offset);
    for (std::uint64_t a : reads) {
      if (a == address) return true;
    }
    return false;
  }
};

// Keeps devices in the order the callback received them, which the order checks below rely on.
std::vector<PciDevice> scan(const FakeConfig& config) {
  std::vector<PciDevice> found;
  pci::scan(config, [&found](const PciDevice& d) { found.push_back(d); });
  return found;
}

std::string where(const PciDevice& d) {
  return std::to_string(d.bus) + ":" + std::to_string(d.slot) + "." + std::to_string(d.function);
}

TEST(PciAddressing, PacksBusSlotFunctionAndDwordOffset) {
  EXPECT_EQ(pci_config_address(PciAddress{0, 0, 0}, 0x00), 0u);
  // Bus 1 gives 0x10000, slot 2 shifted by 11 gives 0x1000, function 3 shifted by 8 gives 0x300,
  // and 0x3F rounds down to 0x3C: together 0x1133C.
  EXPECT_EQ(pci_config_address(PciAddress{1, 2, 3}, 0x3F), 0x1133Cu);
  EXPECT_EQ(pci_config_address(PciAddress{255, 31, 7}, 0xFF), 0xFFFFFCu);
  EXPECT_EQ(pci_config_address(PciAddress{0, 1, 1}, 0x0E), 0x90Cu);
}

TEST(PciBarDecoding, Cases) {
  // With next_present false the following register stays unlisted and would read as all ones.
  // reads_next says whether decoding may touch it at all.
  struct Case {
    const char* name;
    std::uint32_t value;
    bool next_present;
    std::uint32_t next;
    PciBar expected;
    bool reads_next;
  };
  // Bit 0 marks I/O ports and drops two low bits; memory drops four. Type bits 2 and 1 equal to
  // binary 10 mean 64-bit: 0xFEBF1004 with 0x1 in the next register gives 0x1FEBF1000. Other
  // memory types must ignore the next register.
  const Case cases[] = {
      {"I/O ports", 0xC001, false, 0, {0xC000, true}, false},
      {"I/O, low bits dropped", 0xFFFFFFFF, false, 0, {0xFFFFFFFC, true}, false},
      {"64-bit memory", 0xFEBF1004, true, 0x1, {0x1FEBF1000, false}, true},
      {"64-bit memory, all of the high dword",
       0xE000000C,
       true,
       0xFFFFFFFF,
       {0xFFFFFFFFE0000000, false},
       true},
      {"32-bit memory", 0xFEBF1000, true, 0x1, {0xFEBF1000, false}, false},
      {"32-bit prefetchable", 0xFEBF1008, true, 0x1, {0xFEBF1000, false}, false},
      {"below 1 MiB type", 0x000A0002, true, 0x1, {0x000A0000, false}, false},
      {"reserved type 6", 0xFEBF1006, true, 0x1, {0xFEBF1000, false}, false},
      {"empty register", 0x0, true, 0x1, {0x0, false}, false},
  };
  for (const Case& c : cases) {
    // Registers 0, 2 and 4 sit at 0x10, 0x18 and 0x20, so the one after each is still a base
    // address register, the last at 0x24.
    for (unsigned index : {0u, 2u, 4u}) {
      // A new space per round keeps the read log empty; a shared one would let an earlier round's
      // reads satisfy or break the was_read checks.
      FakeConfig config;
      PciAddress at{0, 3, 0};
      auto offset = static_cast<std::uint8_t>(0x10 + 4 * index);
      config.set(at, offset, c.value);
      if (c.next_present) config.set(at, static_cast<std::uint8_t>(offset + 4), c.next);
      EXPECT_EQ(pci::bar(config, at, index), c.expected) << c.name << ", BAR " << index;
      EXPECT_EQ(config.was_read(at, static_cast<std::uint8_t>(offset + 4)), c.reads_next)
          << c.name << ", BAR " << index;
      EXPECT_TRUE(config.was_read(at, offset)) << c.name;
    }
  }
}

TEST(PciBarDecoding, FailedReadsCountAsAllOnes) {
  FakeConfig config;
  PciAddress at{0, 3, 0};
  config.fail(at, 0x10);
  // The error becomes 0xFFFFFFFF, whose set bit 0 selects I/O, and clearing the low two bits
  // leaves 0xFFFFFFFC.
  EXPECT_EQ(pci::bar(config, at, 0), (PciBar{0xFFFFFFFC, true}));

  // The high dword of a 64-bit register that cannot be read.
  config.set(at, 0x18, 0xFEBF1004);
  config.fail(at, 0x1C);
  // The low dword still decodes to 0xFEBF1000, while the failed high dword supplies 32 one bits
  // above it.
  EXPECT_EQ(pci::bar(config, at, 2), (PciBar{0xFFFFFFFFFEBF1000, false}));

  EXPECT_EQ(pci::read32(config, at, 0x10), 0xFFFFFFFFu);
}

TEST(PciScan, SingleFunctionDeviceReadsNoOtherFunctions) {
  FakeConfig config;
  PciAddress at{0, 3, 0};
  // The multi argument stays false, so bit 23 of the header dword is clear and the scan must stop
  // after function 0.
  config.function(at, 0x10001AF4, 0x02, 0x00);
  // What functions 1 to 7 would answer if they were asked.
  for (std::uint8_t f = 1; f < 8; ++f) config.function(PciAddress{0, 3, f}, 0x11118086, 1, 1);

  std::vector<PciDevice> found = scan(config);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 0x10001AF4u);
  // The vendor is the low half of the identifier dword and the device the high half.
  EXPECT_EQ(found[0].vendor(), 0x1AF4u);
  EXPECT_EQ(found[0].device(), 0x1000u);
  EXPECT_EQ(where(found[0]), "0:3.0");
  EXPECT_EQ(found[0].class_code, 0x02u);
  EXPECT_EQ(found[0].subclass, 0x00u);
  for (std::uint8_t f = 1; f < 8; ++f) {
    EXPECT_FALSE(config.was_read(PciAddress{0, 3, f}, PCI_ID)) << "function " << int{f};
  }
  // Function 0: identifiers, class, header type, and nothing else.
  EXPECT_TRUE(config.was_read(at, PCI_CLASS));
  EXPECT_TRUE(config.was_read(at, PCI_HEADER));
}

TEST(PciScan, MultiFunctionDeviceIsWalkedThroughAllFunctions) {
  FakeConfig config;
  // Only function 0 carries the multi-function bit. The gaps at 2 and 4 to 6 check that an absent
  // function does not end the walk.
  config.function(PciAddress{0, 1, 0}, 0x70008086, 0x06, 0x01, true);
  config.function(PciAddress{0, 1, 1}, 0x70108086, 0x01, 0x01);
  config.function(PciAddress{0, 1, 3}, 0x70208086, 0x0C, 0x03);
  config.function(PciAddress{0, 1, 7}, 0x71138086, 0x06, 0x80);

  std::vector<PciDevice> found = scan(config);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(where(found[0]), "0:1.0");
  EXPECT_EQ(where(found[1]), "0:1.1");
  EXPECT_EQ(where(found[2]), "0:1.3");
  EXPECT_EQ(where(found[3]), "0:1.7");
  EXPECT_EQ(found[2].class_code, 0x0Cu);
  EXPECT_EQ(found[2].subclass, 0x03u);
  // Absent functions in between are read and passed over; functions after 0 need no header.
  for (std::uint8_t f = 1; f < 8; ++f) {
    EXPECT_TRUE(config.was_read(PciAddress{0, 1, f}, PCI_ID)) << "function " << int{f};
    EXPECT_FALSE(config.was_read(PciAddress{0, 1, f}, PCI_HEADER)) << "function " << int{f};
  }
}

TEST(PciScan, AbsentFunctionZeroEndsTheSlot) {
  FakeConfig config;
  config.function(PciAddress{0, 4, 1}, 0x70108086, 0x01, 0x01);
  config.function(PciAddress{0, 4, 2}, 0x70108086, 0x01, 0x01);
  EXPECT_TRUE(scan(config).empty());
  // Functions 1 and 2 would answer, but function 0 reads as all ones, so the slot is given up
  // before they are asked.
  EXPECT_FALSE(config.was_read(PciAddress{0, 4, 1}, PCI_ID));
}

TEST(PciScan, UnreadableHeaderCountsAsMultiFunction) {
  FakeConfig config;
  PciAddress at{0, 6, 0};
  config.function(at, 0x12378086, 0x06, 0x00);
  // Overrides the single-function header set just above. The failed read counts as all ones, bit
  // 23 included, so function 1 is probed and found.
  config.fail(at, PCI_HEADER);
  config.function(PciAddress{0, 6, 1}, 0x70108086, 0x01, 0x01);
  std::vector<PciDevice> found = scan(config);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(where(found[1]), "0:6.1");
}

TEST(PciScan, UnreadableOrAllOnesVendorIsAbsent) {
  FakeConfig config;
  config.function(PciAddress{0, 2, 0}, 0x1234FFFF, 0x01, 0x01);  // vendor 0xFFFF
  config.function(PciAddress{0, 5, 0}, 0x12378086, 0x06, 0x00);
  // The identifier set above is valid, so only the failed read can make this slot look absent.
  config.fail(PciAddress{0, 5, 0}, PCI_ID);
  config.function(PciAddress{0, 7, 0}, 0xFFFF8086, 0x06, 0x00);  // device 0xFFFF is fine
  std::vector<PciDevice> found = scan(config);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(where(found[0]), "0:7.0");
  EXPECT_EQ(found[0].id, 0xFFFF8086u);
}

TEST(PciScan, CoversEveryBusAndSlotInOrder) {
  FakeConfig config;
  // Added from the highest address down, so the expected ascending order has to come from the
  // scan. The entries include the last slot of the last bus.
  config.function(PciAddress{255, 31, 0}, 0x00018086, 0x01, 0x00);
  config.function(PciAddress{17, 0, 0}, 0x00028086, 0x01, 0x00);
  config.function(PciAddress{0, 31, 0}, 0x00038086, 0x01, 0x00);
  std::vector<PciDevice> found = scan(config);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(where(found[0]), "0:31.0");
  EXPECT_EQ(where(found[1]), "17:0.0");
  EXPECT_EQ(where(found[2]), "255:31.0");
}

TEST(PciScan, EmptySpaceCostsOneReadPerSlot) {
  FakeConfig config;
  EXPECT_TRUE(scan(config).empty());
  // 8192 reads: one identifier read for function 0 of each slot. Reading a header or another
  // function of an absent device would raise the count.
  EXPECT_EQ(config.reads.size(), 256u * 32u);
}

// The step behind read_to_string's replacement of invalid sequences.
TEST(Utf8Sequence, LengthsAndInvalidPrefixes) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::size_t invalid;  // checked only when length is 0
  };
  // The invalid length covers only bytes that could still begin a valid sequence. E2 82 can, so it
  // counts as 2; ED allows a second byte only up to 9F, so ED A0 80 stops at 1 and its other two
  // bytes are then invalid by themselves.
  const Case cases[] = {
      {"a", 1, 0},
      {"\xC3\xA9", 2, 0},
      {"\xE2\x82\xAC", 3, 0},
      {"\xF0\x9F\x98\x80", 4, 0},
      {"\xFF", 0, 1},
      {"\x80", 0, 1},
      {"\xC0\x80", 0, 1},  // overlong lead
      {"\xE2\x82"
       "c",
       0, 2},                      // cut short by a non-continuation
      {"\xE2\x82", 0, 2},          // cut short by the end
      {"\xED\xA0\x80", 0, 1},      // surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", 0, 1},  // above U+10FFFF
      {"\xF0\x9F\x98", 0, 3},
      {"\xE0\x80\x80", 0, 1},  // overlong three-byte form
  };
  for (const Case& c : cases) {
    // No case expects 99, so a call that returns 0 without setting the length fails the check
    // below.
    std::size_t invalid = 99;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(utf8_sequence(bytes, c.bytes.size(), invalid), c.length) << c.bytes;
    if (c.length == 0) {
      EXPECT_EQ(invalid, c.invalid) << c.bytes;
    }
    // A valid case is exactly one sequence, so its length equals the size; an invalid one has
    // length 0, which never equals the size of these non-empty strings.
    EXPECT_EQ(is_valid_utf8(bytes, c.bytes.size()), c.length == c.bytes.size()) << c.bytes;
  }
}

}  // namespace
}  // namespace tessel
