/*
 * Exercises an emulated two-channel ATA controller from the guest's side, through port reads and
 * writes, and compares the registers, the interrupt line and the image files with what real drives
 * would show. The fixture owns the event queue, interrupt lines and port map, and attach builds a
 * controller on them. A command that is taken stays busy until the test runs its pending event,
 * which lets tests look at the drive before and after completion. The usual order is attach,
 * issue, finish_step, a Status read to acknowledge the interrupt, then a full data block through
 * read_block or write_block.
 */
#include "hw/ide.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "manual_events.hpp"

namespace {

// ATA register bits, written out here so the tests do not borrow the model's.
constexpr std::uint8_t BSY = 0x80;
constexpr std::uint8_t DRDY = 0x40;
constexpr std::uint8_t DRQ = 0x08;
constexpr std::uint8_t ERR = 0x01;
// ABRT and IDNF are bits of the Error register, while NIEN and SRST belong to the Device Control
// register. ABRT and SRST share the value 0x04, so the register being accessed decides which one
// is meant.
constexpr std::uint8_t ABRT = 0x04;
constexpr std::uint8_t IDNF = 0x10;
constexpr std::uint8_t NIEN = 0x02;
constexpr std::uint8_t SRST = 0x04;

constexpr std::uint8_t IDENTIFY = 0xEC;
constexpr std::uint8_t IDENTIFY_PACKET = 0xA1;
constexpr std::uint8_t READ = 0x20;
constexpr std::uint8_t WRITE = 0x30;
constexpr std::uint8_t FLUSH = 0xE7;

constexpr std::uint64_t SECTOR = 512;

// The control port has two roles: reading it gives Alternate Status, writing it sets Device
// Control. It lies apart from the eight command-block ports that start at base.
struct Wiring {
  std::uint16_t base;
  std::uint16_t control;
  int irq;
};
constexpr Wiring PRIMARY{0x1F0, 0x3F6, 14};
constexpr Wiring SECONDARY{0x170, 0x376, 15};

// Offsets in the command block.
constexpr std::uint16_t DATA = 0, ERROR = 1, COUNT = 2, LBA_LOW = 3, LBA_MID = 4, LBA_HIGH = 5,
                        DEVICE = 6, STATUS = 7;

using test_support::ManualEvents;

// Both fault arguments are command ordinals counted from 1, with 0 for no fault. An error_on of 2
// fails just the second command the drive takes; a stuck of 2 hangs the drive from its second
// command on.
hw::DriveSpec disk(const std::string& image, std::uint64_t error_on = 0, std::uint64_t stuck = 0) {
  hw::DriveSpec spec;
  spec.kind = hw::DriveSpec::Disk;
  spec.image = image;
  spec.error_on_command = error_on;
  spec.stuck_from_command = stuck;
  return spec;
}

hw::DriveSpec packet() {
  hw::DriveSpec spec;
  spec.kind = hw::DriveSpec::Packet;
  return spec;
}

// Byte I of sector LBA in the patterned images: unique per sector.
std::uint8_t pattern_byte(std::uint64_t lba, std::size_t i) {
  // The first four bytes hold the LBA with the low byte first, so sector 300 (0x12C) starts 2C 01
  // 00 00. These bytes keep sectors distinct, because the formula for the remaining bytes repeats
  // every 256 sectors.
  if (i < 4) return static_cast<std::uint8_t>(lba >> (8 * i));
  return static_cast<std::uint8_t>(lba * 7 + i * 13);
}

// ATA strings put the first character of each pair in the high byte, so the word 0x5645 gives
// "VE". Both first and count are in words, and a count of 20 yields 40 characters.
std::string ata_string(const std::vector<std::uint16_t>& words, int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += static_cast<char>(words[i] >> 8);
    text += static_cast<char>(words[i] & 0xFF);
  }
  return text;
}

class IdeTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/velmora-ide-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The controller goes away before the directory holding its images is deleted.
    controller_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A sparse image of SIZE bytes, or SECTORS patterned sectors when PATTERNED.
  std::string image(const std::string& name, std::uint64_t size, bool patterned = false) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // Extending a file with ftruncate makes the new range read as zeros without storing it. Tests
    // rely on this both for huge images and for checking that untouched sectors are still zero.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    // The division drops a partial last sector, and without PATTERNED the loop body does not run
    // at all.
    for (std::uint64_t lba = 0; patterned && lba < size / SECTOR; ++lba) {
      std::vector<std::uint8_t> bytes(SECTOR);
      for (std::size_t i = 0; i < SECTOR; ++i) bytes[i] = pattern_byte(lba, i);
      EXPECT_EQ(pwrite(fd, bytes.data(), SECTOR, static_cast<off_t>(lba * SECTOR)),
                static_cast<ssize_t>(SECTOR));
    }
    close(fd);
    return path;
  }

  std::vector<std::uint8_t> file_sector(const std::string& path, std::uint64_t lba) {
    // The 0xEE filler keeps a failed or short read from looking like a sector of zeros, which
    // several tests expect as valid content.
    std::vector<std::uint8_t> bytes(SECTOR, 0xEE);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, bytes.data(), SECTOR, static_cast<off_t>(lba * SECTOR)),
              static_cast<ssize_t>(SECTOR));
    close(fd);
    return bytes;
  }

  void attach(const std::array<hw::DriveSpec, hw::IDE_POSITIONS>& drives) {
    // The old controller is destroyed first. Assigning the new one directly would construct it
    // while the old one still existed on the same port map and interrupt lines.
    controller_.reset();
    controller_ = std::make_unique<hw::IdeController>(events_, irqs_, ports_);
    hw::IdeOptions options;
    options.drives = drives;
    std::string error;
    // ASSERT macros return only from this helper, not from the test that called it. That is also
    // why it must return void.
    ASSERT_TRUE(controller_->attach(options, error)) << error;
  }

  std::uint8_t in8(std::uint32_t port) { return static_cast<std::uint8_t>(ports_.in(port, 1)); }
  std::uint16_t in16(std::uint32_t port) { return static_cast<std::uint16_t>(ports_.in(port, 2)); }
  void out8(std::uint32_t port, std::uint8_t value) { ports_.out(port, 1, value); }

  // This read has a side effect: it clears the selected drive's pending interrupt. Use alt_status
  // to look at the same bits while the interrupt must survive.
  std::uint8_t status(const Wiring& w = PRIMARY) { return in8(w.base + STATUS); }
  std::uint8_t alt_status(const Wiring& w = PRIMARY) { return in8(w.control); }
  std::uint8_t reg(std::uint16_t offset, const Wiring& w = PRIMARY) { return in8(w.base + offset); }
  bool line(const Wiring& w = PRIMARY) { return irqs_.asserted(w.irq); }
  void control(std::uint8_t value, const Wiring& w = PRIMARY) { out8(w.control, value); }

  // LBA addressing, drive UNIT.
  void select(int unit, std::uint32_t lba = 0, const Wiring& w = PRIMARY) {
    // 0xE0 includes the LBA-mode bit 0x40, bit 4 picks the drive, and the low nibble carries LBA
    // bits 24 to 27. Unit 1 with LBA 0x0FFFFFFF gives 0xE0 | 0x10 | 0x0F = 0xFF.
    out8(w.base + DEVICE, static_cast<std::uint8_t>(0xE0 | unit << 4 | ((lba >> 24) & 0x0F)));
  }
  // Loads the registers and then starts a command. The drive is selected first, and the command
  // byte goes last because that write starts execution with whatever the registers hold. A count
  // of 0 asks for 256 sectors.
  void issue(std::uint8_t command, int unit = 0, std::uint32_t lba = 0, std::uint8_t count = 1,
             const Wiring& w = PRIMARY) {
    select(unit, lba, w);
    out8(w.base + COUNT, count);
    out8(w.base + LBA_LOW, static_cast<std::uint8_t>(lba));
    out8(w.base + LBA_MID, static_cast<std::uint8_t>(lba >> 8));
    out8(w.base + LBA_HIGH, static_cast<std::uint8_t>(lba >> 16));
    // The same port is Status when read and Command when written.
    out8(w.base + STATUS, command);
  }
  std::vector<std::uint16_t> read_block(const Wiring& w = PRIMARY) {
    std::vector<std::uint16_t> words;
    // 256 words make one 512-byte sector. Taking the last word ends the data request, and in a
    // read of several sectors it also queues the event for the next sector.
    for (int i = 0; i < 256; ++i) words.push_back(in16(w.base + DATA));
    return words;
  }
  // Width is the size of each port access in bytes and must be 2 or 4. A block that does not
  // divide evenly would index past the end of bytes.
  void write_block(const std::vector<std::uint8_t>& bytes, int width, const Wiring& w = PRIMARY) {
    for (std::size_t i = 0; i < SECTOR; i += width) {
      std::uint32_t value = 0;
      // Assembles the value with the lowest address in the lowest byte, so bytes 11 22 written
      // with width 2 go out as 0x2211.
      for (int b = 0; b < width; ++b) value |= std::uint32_t{bytes[i + b]} << (8 * b);
      ports_.out(w.base + DATA, width, value);
    }
  }
  // Runs the command's one pending event and expects it to leave the drive not busy.
  void finish_step(const Wiring& w = PRIMARY) {
    // Requiring exactly one event also catches a command that scheduled nothing or left a stray
    // event behind. The checks go through alt_status, so callers can still examine the interrupt
    // afterwards.
    ASSERT_EQ(events_.pending(), 1u);
    ASSERT_TRUE(alt_status(w) & BSY);
    events_.run_next();
    ASSERT_FALSE(alt_status(w) & BSY);
  }

  ManualEvents events_;
  hw::InterruptLines irqs_;
  hw::PortMap ports_;
  std::unique_ptr<hw::IdeController> controller_;
  std::string dir_;
};

TEST_F(IdeTest, ChannelWithoutDrivesFloatsHigh) {
  std::string path = image("a.img", 64 * SECTOR);
  struct Case {
    std::array<hw::DriveSpec, hw::IDE_POSITIONS> drives;
    std::vector<Wiring> floating;
  };
  // A value-initialised DriveSpec means an empty position. The first case leaves both channels
  // empty; the second puts a disk on the primary, so just the secondary floats.
  const Case cases[] = {
      {{}, {PRIMARY, SECONDARY}},
      {{disk(path), {}, {}, {}}, {SECONDARY}},
  };
  for (const Case& c : cases) {
    attach(c.drives);
    for (const Wiring& w : c.floating) {
      SCOPED_TRACE(w.base);
      for (std::uint16_t offset = 0; offset < 8; ++offset) EXPECT_EQ(reg(offset, w), 0xFF);
      EXPECT_EQ(alt_status(w), 0xFF);
      EXPECT_EQ(in16(w.base + DATA), 0xFFFF);
      EXPECT_EQ(ports_.in(w.base + DATA, 4), 0xFFFFFFFFu);
      // Neither a command nor a soft reset may schedule work or raise the line on a channel that
      // has no drives.
      issue(IDENTIFY, 0, 0, 1, w);
      control(SRST, w);
      control(0, w);
      EXPECT_EQ(events_.pending(), 0u);
      EXPECT_EQ(status(w), 0xFF);
      EXPECT_FALSE(line(w));
    }
  }
}

TEST_F(IdeTest, PresentDriveAnswersForTheAbsentOne) {
  std::string path = image("a.img", 64 * SECTOR);
  struct Case {
    const char* name;
    std::array<hw::DriveSpec, hw::IDE_POSITIONS> drives;
    int absent;
    bool registers_read_zero;  // a packet device answers 00h everywhere
  };
  const Case cases[] = {
      {"master disk, slave absent", {disk(path), {}, {}, {}}, 1, false},
      {"slave disk, master absent", {hw::DriveSpec{}, disk(path), {}, {}}, 0, false},
      {"master packet, slave absent", {packet(), {}, {}, {}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach(c.drives);
    select(c.absent);
    out8(PRIMARY.base + COUNT, 0x5A);
    out8(PRIMARY.base + LBA_LOW, 0xA5);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(alt_status(), 0);
    // With a disk on the cable the shared registers keep what was written even while the absent
    // drive is selected, so software that probes only these would find a ghost drive. Status
    // reading 0 is what reveals the gap.
    EXPECT_EQ(reg(COUNT), c.registers_read_zero ? 0 : 0x5A);
    EXPECT_EQ(reg(LBA_LOW), c.registers_read_zero ? 0 : 0xA5);
    if (!c.registers_read_zero) {
      EXPECT_EQ(reg(DEVICE) & 0x10, c.absent << 4);
    }
    // A command meant for the absent drive is ignored.
    out8(PRIMARY.base + STATUS, IDENTIFY);
    EXPECT_EQ(events_.pending(), 0u);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(in16(PRIMARY.base + DATA), 0xFFFF);
    EXPECT_FALSE(line());
    // The units are 0 and 1, so this selects the drive that is present and checks that the ignored
    // command left it idle.
    select(1 - c.absent);
    EXPECT_EQ(status() & (BSY | DRQ | ERR), 0);
  }
}

TEST_F(IdeTest, IdentifyReportsModelAndSectorCount) {
  struct Case {
    std::uint64_t image_bytes;
    std::uint32_t sectors;
    int position;
  };
  // The first case is an empty image that still identifies, with zero sectors. In the second,
  // 512100 bytes divide into 1000 whole sectors. The last image is 8 sectors beyond 2^28 and must
  // report 0x0FFFFFFF; it can be created because the file is sparse.
  const Case cases[] = {
      {0, 0, 0},
      {1000 * SECTOR + 100, 1000, 1},  // a trailing partial sector is not part of the disk
      {0x12345 * SECTOR, 0x12345, 2},
      {(0x10000000ull + 8) * SECTOR, 0x0FFFFFFF, 3},  // capped at 28 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::array<hw::DriveSpec, hw::IDE_POSITIONS> drives{};
    drives[c.position] = disk(image("d" + std::to_string(c.position) + ".img", c.image_bytes));
    attach(drives);
    // Positions 0 and 1 are on the primary channel, 2 and 3 on the secondary, with the odd one as
    // slave. Position 3 becomes the secondary channel, unit 1.
    const Wiring& w = c.position < 2 ? PRIMARY : SECONDARY;
    int unit = c.position % 2;
    issue(IDENTIFY, unit, 0, 1, w);
    finish_step(w);
    EXPECT_EQ(alt_status(w) & (DRQ | ERR | DRDY), DRQ | DRDY);
    EXPECT_TRUE(line(w));
    status(w);
    EXPECT_FALSE(line(w));

    std::vector<std::uint16_t> words = read_block(w);
    EXPECT_EQ(words[0] & 0x8000, 0);  // an ATA device
    EXPECT_EQ(ata_string(words, 27, 20), "VELMORA HARDDISK                        ");
    EXPECT_NE(ata_string(words, 10, 10), std::string(20, ' '));  // serial number
    EXPECT_NE(ata_string(words, 23, 4), std::string(8, ' '));    // firmware revision
    EXPECT_TRUE(words[49] & 0x0200);                             // LBA supported
    // The sector count is split with its low half in word 60. For 0x12345, word 60 is 0x2345 and
    // word 61 is 1.
    EXPECT_EQ(words[60] | std::uint32_t{words[61]} << 16, c.sectors);
    EXPECT_EQ(words[255] & 0xFF, 0xA5);
    unsigned sum = 0;
    // The high byte of word 255 is a checksum chosen so that all 512 bytes, the 0xA5 marker
    // included, add up to a multiple of 256.
    for (std::uint16_t word : words) sum += (word & 0xFF) + (word >> 8);
    EXPECT_EQ(sum % 256, 0u);

    // One data block, one interrupt: the command is over.
    EXPECT_EQ(alt_status(w) & (BSY | DRQ | ERR), 0);
    EXPECT_EQ(events_.pending(), 0u);
    EXPECT_FALSE(line(w));
    EXPECT_EQ(in16(w.base + DATA), 0xFFFF);
  }
}

TEST_F(IdeTest, CommandStaysBusyUntilItsEventRuns) {
  attach({disk(image("a.img", 64 * SECTOR)), {}, {}, {}});
  out8(PRIMARY.base + LBA_MID, 0x33);
  issue(IDENTIFY);
  EXPECT_TRUE(status() & BSY);
  EXPECT_TRUE(alt_status() & BSY);
  EXPECT_FALSE(alt_status() & DRQ);
  // While busy, every command-block register reads as Status.
  EXPECT_EQ(reg(LBA_MID), status());
  EXPECT_EQ(in16(PRIMARY.base + DATA), 0xFFFF);
  EXPECT_FALSE(line());
  EXPECT_EQ(events_.pending(), 1u);
  events_.run_next();
  EXPECT_EQ(alt_status() & (BSY | DRQ), DRQ);
  EXPECT_TRUE(line());
}

TEST_F(IdeTest, StatusReadClearsTheInterruptAlternateStatusDoesNot) {
  attach({disk(image("a.img", 64 * SECTOR)), {}, {}, {}});
  issue(IDENTIFY);
  finish_step();
  EXPECT_TRUE(line());
  for (int i = 0; i < 3; ++i) alt_status();
  EXPECT_TRUE(line());
  EXPECT_TRUE(status() & DRQ);
  EXPECT_FALSE(line());
  status();
  EXPECT_FALSE(line());

  // Writing the Command register clears a pending interrupt too.
  read_block();
  issue(FLUSH);
  finish_step();
  EXPECT_TRUE(line());
  // The first flush has not been acknowledged, so the line is still raised here. It must drop on
  // the command write itself, before the new command's event runs.
  issue(FLUSH);
  EXPECT_FALSE(line());
}

TEST_F(IdeTest, NienAndSelectionGateTheLine) {
  attach({disk(image("a.img", 64 * SECTOR)), {}, {}, {}});
  control(NIEN);
  issue(FLUSH);
  finish_step();
  EXPECT_FALSE(line());
  // nIEN only masks the line. The interrupt raised while it was set stays pending and shows as
  // soon as the mask is lifted.
  control(0);
  EXPECT_TRUE(line());
  control(NIEN);
  EXPECT_FALSE(line());
  control(0);
  EXPECT_TRUE(line());
  // Only the selected drive drives INTRQ; its interrupt stays pending meanwhile.
  select(1);
  EXPECT_FALSE(line());
  select(0);
  EXPECT_TRUE(line());
  status();
  EXPECT_FALSE(line());
  // After the Status read nothing is pending, so writing Device Control again must not bring the
  // line back.
  control(0);
  EXPECT_FALSE(line());
}

TEST_F(IdeTest, ReadGivesOneBlockAndOneInterruptPerSector) {
  constexpr std::uint64_t SECTORS = 300;
  attach({disk(image("a.img", SECTORS * SECTOR, true)), {}, {}, {}});
  struct Case {
    std::uint32_t lba;
    std::uint8_t count;
    std::uint32_t sectors;
  };
  // The 300-sector image leaves room for a count of 0, which means 256 sectors. The last case
  // covers sectors 298 and 299, ending exactly at the end of the disk.
  const Case cases[] = {{5, 3, 3}, {0, 1, 1}, {0, 0, 256}, {SECTORS - 2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    issue(READ, 0, c.lba, c.count);
    for (std::uint32_t k = 0; k < c.sectors; ++k) {
      SCOPED_TRACE(k);
      EXPECT_FALSE(line());
      EXPECT_FALSE(alt_status() & DRQ);
      finish_step();
      EXPECT_TRUE(line());
      EXPECT_EQ(status() & (DRQ | ERR), DRQ);
      EXPECT_FALSE(line());
      std::vector<std::uint16_t> words = read_block();
      // Collects the comparison into one flag, so a bad sector gives one failure instead of up to
      // 256.
      bool same = true;
      for (std::size_t i = 0; i < 256; ++i) {
        // The byte at the even offset is the low half of the word. Word 0 of sector 5 combines
        // bytes 05 and 00 into 0x0005.
        std::uint16_t expected = static_cast<std::uint16_t>(
            pattern_byte(c.lba + k, 2 * i) | pattern_byte(c.lba + k, 2 * i + 1) << 8);
        same = same && words[i] == expected;
      }
      EXPECT_TRUE(same);
    }
    EXPECT_EQ(alt_status() & (BSY | DRQ | ERR | DRDY), DRDY);
    EXPECT_EQ(events_.pending(), 0u);
    EXPECT_FALSE(line());
  }
}

TEST_F(IdeTest, WriteLandsInTheImageByteForByte) {
  for (int width : {2, 4}) {
    SCOPED_TRACE(width);
    std::string path = image("w" + std::to_string(width) + ".img", 64 * SECTOR);
    attach({disk(path), {}, {}, {}});
    constexpr std::uint32_t FIRST = 10, WRITTEN = 3;
    issue(WRITE, 0, FIRST, WRITTEN);
    finish_step();
    // PIO data-out: the first block is asked for without an interrupt.
    EXPECT_EQ(alt_status() & (DRQ | ERR), DRQ);
    EXPECT_FALSE(line());
    for (std::uint32_t k = 0; k < WRITTEN; ++k) {
      SCOPED_TRACE(k);
      std::vector<std::uint8_t> bytes(SECTOR);
      // The pattern number is 1000 + k and not the target LBA, so the content is neither zero nor
      // tied to where it should land.
      for (std::size_t i = 0; i < SECTOR; ++i) bytes[i] = pattern_byte(1000 + k, i);
      write_block(bytes, width);
      EXPECT_TRUE(alt_status() & BSY);
      EXPECT_EQ(file_sector(path, FIRST + k), bytes);  // written as the sector completes
      finish_step();
      EXPECT_TRUE(line());
      std::uint8_t after = status();
      EXPECT_EQ(after & ERR, 0);
      // DRQ asks for the next block, so with three sectors it is set after blocks 0 and 1 and
      // clear after block 2.
      EXPECT_EQ(after & DRQ, k + 1 < WRITTEN ? DRQ : 0);
    }
    EXPECT_EQ(events_.pending(), 0u);
    // Rereads every sector after the command has ended, to show that later blocks did not disturb
    // earlier ones. The neighbours on both sides must still be zero.
    for (std::uint32_t k = 0; k < WRITTEN; ++k) {
      std::vector<std::uint8_t> bytes(SECTOR);
      for (std::size_t i = 0; i < SECTOR; ++i) bytes[i] = pattern_byte(1000 + k, i);
      EXPECT_EQ(file_sector(path, FIRST + k), bytes);
    }
    EXPECT_EQ(file_sector(path, FIRST - 1), std::vector<std::uint8_t>(SECTOR, 0));
    EXPECT_EQ(file_sector(path, FIRST + WRITTEN), std::vector<std::uint8_t>(SECTOR, 0));
  }
}

TEST_F(IdeTest, AddressesOutsideTheImageFail) {
  struct Case {
    std::uint8_t command;
    std::uint64_t image_sectors;
    std::uint32_t lba;
    std::uint8_t count;
    bool fails;
  };
  // The whole range must fit: LBA 99 with count 1 ends at 100 and passes, while count 2 ends at
  // 101 and fails at once, before sector 99 is offered. A count of 0 means 256 sectors and
  // overruns a 100-sector image.
  const Case cases[] = {
      {READ, 100, 99, 1, false},  {READ, 100, 100, 1, true},  {READ, 100, 99, 2, true},
      {READ, 100, 0, 0, true},    {WRITE, 100, 100, 1, true}, {WRITE, 100, 0x0FFFFFFF, 1, true},
      {WRITE, 100, 99, 1, false}, {READ, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.command) << " lba " << c.lba << " count "
                                    << int(c.count) << " of " << c.image_sectors);
    attach({disk(image("r.img", c.image_sectors * SECTOR)), {}, {}, {}});
    issue(c.command, 0, c.lba, c.count);
    finish_step();
    // Read through Alternate Status so that the interrupt checked below is still pending.
    std::uint8_t after = alt_status();
    if (c.fails) {
      EXPECT_EQ(after & (ERR | DRQ), ERR);
      EXPECT_NE(reg(ERROR) & (IDNF | ABRT), 0);
      EXPECT_TRUE(line());
      EXPECT_EQ(in16(PRIMARY.base + DATA), 0xFFFF);
    } else {
      EXPECT_EQ(after & (ERR | DRQ), DRQ);
    }
  }
}

TEST_F(IdeTest, FlushEndsWithAnInterrupt) {
  std::string path = image("a.img", 8 * SECTOR);
  attach({disk(path), {}, {}, {}});
  issue(WRITE, 0, 2, 1);
  finish_step();
  write_block(std::vector<std::uint8_t>(SECTOR, 0x77), 2);
  finish_step();
  status();
  issue(FLUSH);
  EXPECT_FALSE(line());
  finish_step();
  EXPECT_TRUE(line());
  EXPECT_EQ(status() & (BSY | DRDY | DRQ | ERR), DRDY);
  EXPECT_EQ(file_sector(path, 2), std::vector<std::uint8_t>(SECTOR, 0x77));
}

TEST_F(IdeTest, PacketDeviceRefusesIdentifyWithItsSignature) {
  attach({disk(image("a.img", 8 * SECTOR)), packet(), {}, {}});
  issue(IDENTIFY, 1);
  finish_step();
  EXPECT_TRUE(line());
  EXPECT_EQ(status() & (ERR | DRQ), ERR);
  EXPECT_TRUE(reg(ERROR) & ABRT);
  EXPECT_EQ(reg(LBA_MID), 0x14);
  EXPECT_EQ(reg(LBA_HIGH), 0xEB);

  issue(IDENTIFY_PACKET, 1);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), DRQ);
  std::vector<std::uint16_t> words = read_block();
  // The top two bits of word 0 are binary 10 for a packet device, hence 2 after the shift.
  EXPECT_EQ(words[0] >> 14, 2);  // a packet device
  EXPECT_EQ(alt_status() & (BSY | DRQ), 0);

  issue(READ, 1, 0, 1);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), ERR);
  EXPECT_TRUE(reg(ERROR) & ABRT);
  // The disk on the same cable still identifies as a disk.
  issue(IDENTIFY, 0);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), DRQ);
  EXPECT_EQ(read_block()[0] & 0x8000, 0);
}

TEST_F(IdeTest, ErrorFaultFailsExactlyThatCommand) {
  std::string path = image("a.img", 8 * SECTOR);
  const std::uint8_t sequence[] = {IDENTIFY, READ, FLUSH};
  for (std::uint64_t faulty = 1; faulty <= 3; ++faulty) {
    SCOPED_TRACE(faulty);
    // Attaching again restarts the command count, so the fault ordinal refers to this round's
    // sequence.
    attach({disk(path, faulty), {}, {}, {}});
    for (std::uint64_t n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      std::uint8_t command = sequence[n - 1];
      issue(command, 0, 0, 1);
      finish_step();
      EXPECT_TRUE(line());
      std::uint8_t after = status();
      if (n == faulty) {
        EXPECT_EQ(after & (ERR | DRQ), ERR);
        EXPECT_TRUE(reg(ERROR) & ABRT);
      } else {
        EXPECT_EQ(after & ERR, 0);
        // IDENTIFY and READ leave a block waiting, which is drained so the next command starts on
        // an idle drive. FLUSH has no data.
        if (after & DRQ) read_block();
      }
    }
  }
}

TEST_F(IdeTest, StuckDriveStaysBusyForEver) {
  attach({disk(image("a.img", 8 * SECTOR), 0, 2), disk(image("b.img", 8 * SECTOR)), {}, {}});
  issue(IDENTIFY);
  finish_step();
  status();
  read_block();

  issue(READ, 0, 0, 1);
  // Zero events ran, so the hung command never scheduled a completion. The drive cannot recover
  // just because time passes.
  EXPECT_EQ(events_.run_all(), 0);
  EXPECT_TRUE(status() & BSY);
  EXPECT_FALSE(line());
  issue(FLUSH);  // not taken while busy
  control(SRST);
  control(0);
  events_.run_all();
  select(0);
  EXPECT_TRUE(status() & BSY);
  EXPECT_TRUE(alt_status() & BSY);

  // The other drive on the cable is still reachable.
  issue(IDENTIFY, 1);
  // The hung drive must have left no event of its own, since finish_step accepts exactly one.
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), DRQ);
  EXPECT_EQ(ata_string(read_block(), 27, 4), "VELMORA ");
}

TEST_F(IdeTest, SoftResetAbortsAndLeavesTheSignatures) {
  attach({disk(image("a.img", 8 * SECTOR, true)), packet(), {}, {}});
  issue(READ, 0, 0, 2);
  finish_step();
  EXPECT_TRUE(line());
  // Stops after 100 of the 256 words, so the reset hits a transfer that is in the middle of its
  // first sector with a second still to come.
  for (int i = 0; i < 100; ++i) in16(PRIMARY.base + DATA);

  control(SRST);
  EXPECT_FALSE(line());
  EXPECT_TRUE(alt_status() & BSY);
  // While SRST is held the drive is busy with nothing scheduled. Clearing the bit is what lets the
  // reset run to its end through events.
  EXPECT_EQ(events_.pending(), 0u);
  control(0);
  EXPECT_TRUE(alt_status() & BSY);
  EXPECT_GT(events_.run_all(), 0);
  EXPECT_FALSE(line());  // a soft reset ends without an interrupt

  struct Expected {
    int unit;
    std::uint8_t mid, high;
    std::uint8_t ready;
  };
  // Both drives get the same count and sector values. The cylinder bytes tell them apart, and the
  // packet device does not report DRDY after a reset.
  const Expected drives[] = {{0, 0x00, 0x00, DRDY}, {1, 0x14, 0xEB, 0}};
  for (const Expected& e : drives) {
    SCOPED_TRACE(e.unit);
    select(e.unit);
    EXPECT_EQ(status() & (BSY | DRDY | DRQ | ERR), e.ready);
    // After a reset this register holds a diagnostic code, where 0x01 means passed. It is not a
    // set of error bits here.
    EXPECT_EQ(reg(ERROR), 0x01);
    EXPECT_EQ(reg(COUNT), 0x01);
    EXPECT_EQ(reg(LBA_LOW), 0x01);
    EXPECT_EQ(reg(LBA_MID), e.mid);
    EXPECT_EQ(reg(LBA_HIGH), e.high);
    EXPECT_EQ(in16(PRIMARY.base + DATA), 0xFFFF);
  }
  // The interrupted transfer is gone; the disk takes new commands.
  issue(READ, 0, 1, 1);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), DRQ);
  // Word 0 of patterned sector 1 is its LBA, so the value 1 proves the data is fresh and not left
  // over from the aborted read of sector 0.
  EXPECT_EQ(read_block()[0], 1);
}

TEST_F(IdeTest, CommandWrittenWhileBusyIsNotTaken) {
  attach({disk(image("a.img", 8 * SECTOR, true), 2), {}, {}, {}});
  issue(IDENTIFY);
  issue(READ, 0, 3, 1);
  // Still one event: the READ written during IDENTIFY was dropped, not queued. The block that
  // follows is therefore the identify data.
  EXPECT_EQ(events_.pending(), 1u);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), DRQ);
  EXPECT_EQ(ata_string(read_block(), 27, 4), "VELMORA ");
  // The ignored command did not count: the second command taken is the faulty one.
  issue(READ, 0, 3, 1);
  finish_step();
  EXPECT_EQ(status() & (ERR | DRQ), ERR);
}

TEST_F(IdeTest, CommandsTheDiskDoesNotOfferAbort) {
  attach({disk(image("a.img", 8 * SECTOR)), {}, {}, {}});
  struct Case {
    std::uint8_t command;
    std::uint8_t device;
  };
  // The device byte is given raw because select always sets the LBA bit. 0xA0 lacks 0x40, which
  // turns the same READ and WRITE codes into CHS requests that the disk aborts.
  const Case cases[] = {
      {0x00, 0xE0},             // NOP
      {0xC8, 0xE0},             // READ DMA
      {0x24, 0xE0},             // READ SECTORS EXT
      {IDENTIFY_PACKET, 0xE0},  // a disk is not a packet device
      {0xFF, 0xE0},
      {READ, 0xA0},  // CHS addressing
      {WRITE, 0xA0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.command));
    out8(PRIMARY.base + DEVICE, c.device);
    out8(PRIMARY.base + COUNT, 1);
    out8(PRIMARY.base + LBA_LOW, 1);
    out8(PRIMARY.base + STATUS, c.command);
    finish_step();
    EXPECT_TRUE(line());
    EXPECT_EQ(status() & (ERR | DRQ), ERR);
    EXPECT_TRUE(reg(ERROR) & ABRT);
  }
}

TEST_F(IdeTest, OddDataAccessesMoveWholeWords) {
  attach({disk(image("a.img", 8 * SECTOR)), {}, {}, {}});
  // Without a data request the data port gives nothing and takes nothing.
  EXPECT_EQ(in8(PRIMARY.base + DATA), 0xFF);
  EXPECT_EQ(ports_.in(PRIMARY.base + DATA, 4), 0xFFFFFFFFu);
  ports_.out(PRIMARY.base + DATA, 2, 0x1234);
  EXPECT_EQ(status() & (BSY | DRQ | ERR), 0);

  issue(IDENTIFY);
  finish_step();
  std::vector<std::uint16_t> plain = read_block();
  issue(IDENTIFY);
  finish_step();
  std::uint32_t pair = ports_.in(PRIMARY.base + DATA, 4);
  EXPECT_EQ(pair, plain[0] | std::uint32_t{plain[1]} << 16);
  EXPECT_EQ(in8(PRIMARY.base + DATA), plain[2] & 0xFF);  // a byte read still takes word 2
  // The 4-byte read took words 0 and 1 and the byte read took word 2. These 252 reads bring the
  // total to 255, leaving one word, so DRQ must stay set until it is taken.
  for (int i = 3; i < 255; ++i) in16(PRIMARY.base + DATA);
  EXPECT_TRUE(alt_status() & DRQ);
  EXPECT_EQ(in16(PRIMARY.base + DATA), plain[255]);
  EXPECT_FALSE(alt_status() & DRQ);
}

TEST_F(IdeTest, WideRegisterAccessesSplitIntoBytes) {
  attach({disk(image("a.img", 8 * SECTOR)), {}, {}, {}});
  select(0);
  // The low byte goes to the addressed port and the high byte to the next one, so 0x12 lands in
  // COUNT and 0x34 in LBA_LOW.
  ports_.out(PRIMARY.base + COUNT, 2, 0x3412);
  EXPECT_EQ(reg(COUNT), 0x12);
  EXPECT_EQ(reg(LBA_LOW), 0x34);
  EXPECT_EQ(in16(PRIMARY.base + COUNT), 0x3412);
  // Beyond the Status register and the control port the lanes float.
  EXPECT_EQ(in16(PRIMARY.base + STATUS) & 0xFF00, 0xFF00);
  EXPECT_EQ(in16(PRIMARY.control), 0xFF00 | alt_status());
}

TEST_F(IdeTest, AttachRefusesImagesItCannotOpenReadWrite) {
  std::string dir = dir_ + "/adir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::vector<std::string> paths = {dir_ + "/missing.img", dir};
  if (geteuid() != 0) {  // root opens a read-only file for writing anyway
    std::string read_only = image("ro.img", SECTOR);
    chmod(read_only.c_str(), 0444);
    paths.push_back(read_only);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // A local controller is used and the fixture's own is never attached in this test, so a
    // claimed secondary port could come only from the failed attach.
    hw::IdeController controller(events_, irqs_, ports_);
    hw::IdeOptions options;
    // Index 2 is the secondary master, and the error text must name that position as well as the
    // path.
    options.drives[2] = disk(path);
    std::string error;
    EXPECT_FALSE(controller.attach(options, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("secondary-master"), std::string::npos) << error;
    EXPECT_EQ(ports_.in(SECONDARY.base + STATUS, 1), 0xFFu);  // nothing was claimed
  }
}

TEST_F(IdeTest, PositionNames) {
  const std::pair<const char*, int> cases[] = {{"primary-master", 0},   {"primary-slave", 1},
                                               {"secondary-master", 2}, {"secondary-slave", 3},
                                               {"tertiary-master", -1}, {"", -1}};
  for (const auto& [name, position] : cases) {
    EXPECT_EQ(hw::ide_position_by_name(name), position) << name;
    // Unknown names map to -1, which is not a position, so only valid results are turned back into
    // a name.
    if (position >= 0) {
      EXPECT_STREQ(hw::ide_position_name(position), name);
    }
  }
}

}  // namespace
