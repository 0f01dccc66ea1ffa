// String port I/O (ins and outs) against the plain forms, on the host kernel's IDE drive:
//   string_io_checks forms        sectors of a disk patterned with seed 3 read with
//                                 rep insw, going down, with 0x67 and with rcx 0, and
//                                 sector 7 written with an FS-based rep outsw from
//                                 pattern seed 9; transfers of several traps' worth
//   string_io_checks unwritable   rep insw into a read-only page: SIGSEGV
//   string_io_checks unreadable   rep outsb from two pages, the second one unreadable:
//                                 SIGSEGV, whose handler finds that the port saw none
//                                 of it, and ends the program
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "io.hpp"
#include "pattern.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;
using corvask_test::pattern_byte;

namespace {

constexpr std::uint16_t DATA = 0x1F0;
constexpr std::uint16_t LBA_LOW = 0x1F3;
constexpr std::uint16_t STATUS = 0x1F7;
constexpr std::uint16_t NOTHING = 0x2F8;  // no device: reads float high
constexpr std::uint8_t BUSY = 0x80, DRQ = 0x08, ERROR = 0x01;
constexpr std::uint64_t WORDS = 256;
constexpr std::uint64_t PAGE = 4096;
constexpr std::uint8_t SEED_READ = 3, SEED_WRITTEN = 9;
constexpr std::uint64_t WRITTEN_SECTOR = 7;

// The busy, data-request and error bits once the drive is no longer busy.
std::uint8_t settled() {
  for (int i = 0; i < 1000000; ++i) {
    std::uint8_t status = inb(STATUS);
    if ((status & BUSY) == 0) return status & (DRQ | ERROR);
  }
  return BUSY;
}

// Starts a one-sector READ (0x20) or WRITE SECTORS (0x30) at LBA on the primary master.
bool start(std::uint8_t command, std::uint32_t lba) {
  if (!CHECK_EQ(settled(), 0)) return false;
  outb(DATA + 6, static_cast<std::uint8_t>(0xE0 | ((lba >> 24) & 0x0F)));
  outb(DATA + 2, 1);
  outb(DATA + 3, static_cast<std::uint8_t>(lba));
  outb(DATA + 4, static_cast<std::uint8_t>(lba >> 8));
  outb(DATA + 5, static_cast<std::uint8_t>(lba >> 16));
  outb(STATUS, command);
  return CHECK_EQ(settled(), DRQ);
}

void read_plain(std::uint32_t lba, std::uint16_t (&words)[WORDS]) {
  if (!start(0x20, lba)) return;
  for (std::uint16_t& w : words) w = inw(DATA);
}

bool holds_pattern(const std::uint8_t* bytes, std::uint64_t lba, std::uint8_t seed) {
  for (std::uint64_t i = 0; i < 512; ++i)
    if (bytes[i] != pattern_byte(lba * 512 + i, seed)) return false;
  return true;
}

std::uint16_t plain[WORDS];
std::uint16_t words[WORDS + 2];  // one guard word either side

void fill_words(std::uint16_t value) {
  for (std::uint16_t& w : words) w = value;
}

// rep insw as tessel does it gives the bytes of 256 inw, which are the image's.
void forward() {
  for (std::uint32_t lba : {0u, 5u}) {
    read_plain(lba, plain);
    CHECK(holds_pattern(reinterpret_cast<const std::uint8_t*>(plain), lba, SEED_READ));
    fill_words(0xEEEE);
    if (!start(0x20, lba)) continue;
    insw(DATA, words + 1, WORDS);
    bool same = true;
    for (std::uint64_t i = 0; i < WORDS; ++i) same = same && words[1 + i] == plain[i];
    CHECK(same);
    CHECK_EQ(words[0], 0xEEEEu);
    CHECK_EQ(words[WORDS + 1], 0xEEEEu);
    // The sector is over: no data is offered any more.
    CHECK_EQ(inb(STATUS) & DRQ, 0);
  }
}

// With the direction flag set, the first word goes to the top and rdi moves down.
void backward() {
  read_plain(2, plain);
  fill_words(0xEEEE);
  if (!start(0x20, 2)) return;
  std::uint16_t* at = words + WORDS;
  std::uint64_t count = WORDS;
  asm volatile("std; rep insw; cld" : "+D"(at), "+c"(count) : "d"(DATA) : "memory");
  CHECK(at == words);  // one word below the lowest one stored
  CHECK_EQ(count, 0u);
  bool reversed = true;
  for (std::uint64_t i = 0; i < WORDS; ++i) reversed = reversed && words[WORDS - i] == plain[i];
  CHECK(reversed);
  CHECK_EQ(words[0], 0xEEEEu);
  CHECK_EQ(words[WORDS + 1], 0xEEEEu);
}

// Address size 32: ecx counts and edi addresses, and both are written back zero-extended.
void address32() {
  read_plain(4, plain);
  fill_words(0xEEEE);
  std::uint64_t low = reinterpret_cast<std::uint64_t>(words + 1);
  if (!CHECK_EQ(low < (std::uint64_t{1} << 32), true) || !start(0x20, 4)) return;
  std::uint64_t at = (std::uint64_t{0x77} << 32) | low;
  std::uint64_t count = (std::uint64_t{0xAB} << 32) | WORDS;
  // addr32 rep insw
  asm volatile(".byte 0x67, 0xF3, 0x66, 0x6D" : "+D"(at), "+c"(count) : "d"(DATA) : "memory");
  CHECK_EQ(at, low + 2 * WORDS);
  CHECK_EQ(count, 0u);
  bool same = true;
  for (std::uint64_t i = 0; i < WORDS; ++i) same = same && words[1 + i] == plain[i];
  CHECK(same);
}

// rep with rcx 0 moves nothing: the drive still offers the whole sector.
void zero_count() {
  read_plain(6, plain);
  fill_words(0xEEEE);
  if (!start(0x20, 6)) return;
  std::uint16_t* at = words + 1;
  std::uint64_t count = 0;
  asm volatile("rep insw" : "+D"(at), "+c"(count) : "d"(DATA) : "memory");
  CHECK(at == words + 1);
  CHECK_EQ(words[1], 0xEEEEu);
  insw(DATA, words + 1, WORDS);
  CHECK_EQ(words[1], plain[0]);
  CHECK_EQ(words[WORDS], plain[WORDS - 1]);
}

std::uint8_t source[2 * 512];

// rep outsw through FS: the sector written reads back, and the host checks the image.
void written_through_fs() {
  for (std::uint64_t i = 0; i < 512; ++i)
    source[512 + i] = pattern_byte(WRITTEN_SECTOR * 512 + i, SEED_WRITTEN);
  std::uint64_t base = reinterpret_cast<std::uint64_t>(source);
  if (!CHECK_EQ(syscall1(abi::SYS_SET_THREAD_POINTER, base), 0)) return;
  if (!start(0x30, WRITTEN_SECTOR)) return;
  std::uint64_t offset = 512;
  std::uint64_t count = WORDS;
  // rep outsw %fs:(%rsi), (%dx)
  asm volatile(".byte 0x64, 0xF3, 0x66, 0x6F" : "+S"(offset), "+c"(count) : "d"(DATA) : "memory");
  (void)syscall1(abi::SYS_SET_THREAD_POINTER, 0);
  CHECK_EQ(offset, 1024u);
  CHECK_EQ(count, 0u);
  CHECK_EQ(settled(), 0);
  read_plain(WRITTEN_SECTOR, plain);
  CHECK(holds_pattern(reinterpret_cast<const std::uint8_t*>(plain), WRITTEN_SECTOR, SEED_WRITTEN));
}

// Far more than one trap moves: each trap carries on where the last one stopped.
constexpr std::uint64_t LONG = 150000;
std::uint8_t long_bytes[LONG + 8];

void long_transfers() {
  // The LBA low register keeps the last byte written to it: the last element sent.
  for (std::uint64_t i = 0; i < LONG; ++i) long_bytes[i] = static_cast<std::uint8_t>(i * 31 + 5);
  long_bytes[LONG - 1] = 0xA7;
  long_bytes[0] = 0x3C;
  const std::uint8_t* from = long_bytes;
  std::uint64_t count = LONG;
  CHECK_EQ(settled(), 0);
  asm volatile("rep outsb" : "+S"(from), "+c"(count) : "d"(LBA_LOW) : "memory");
  CHECK(from == long_bytes + LONG);
  CHECK_EQ(count, 0u);
  CHECK_EQ(inb(LBA_LOW), 0xA7);
  from = long_bytes + LONG - 1;
  count = LONG;
  asm volatile("std; rep outsb; cld" : "+S"(from), "+c"(count) : "d"(LBA_LOW) : "memory");
  // One byte below the array.
  CHECK_EQ(reinterpret_cast<std::uint64_t>(from), reinterpret_cast<std::uint64_t>(long_bytes) - 1);
  CHECK_EQ(inb(LBA_LOW), 0x3C);

  // Dwords from a port nobody owns: all ones, up to the end and not beyond.
  for (std::uint8_t& b : long_bytes) b = 0;
  std::uint8_t* to = long_bytes;
  count = LONG / 4;
  asm volatile("rep insl" : "+D"(to), "+c"(count) : "d"(NOTHING) : "memory");
  CHECK(to == long_bytes + LONG);
  bool ones = true;
  for (std::uint64_t i = 0; i < LONG; ++i) ones = ones && long_bytes[i] == 0xFF;
  CHECK(ones);
  CHECK_EQ(long_bytes[LONG], 0u);
}

void forms() {
  CHECK(iopl().is_ok());
  forward();
  backward();
  address32();
  zero_count();
  written_through_fs();
  long_transfers();
}

// Two fresh pages, the second one with PROTECTION.
std::uint8_t* two_pages(std::uint64_t protection) {
  std::int64_t at = syscall1(abi::SYS_MAP_ANON, 2 * PAGE);
  if (!CHECK_EQ(at > 0, true)) exit(check::finish());
  auto* pages = reinterpret_cast<std::uint8_t*>(at);
  CHECK_EQ(syscall3(abi::SYS_MPROTECT, static_cast<std::uint64_t>(at) + PAGE, PAGE, protection), 0);
  return pages;
}

// The fault's handler: the process ends here, with the checks so far.
std::uint8_t lba_before_fault = 0;
void faulted(int) {
  // Nothing of the data reached the port.
  CHECK_EQ(inb(LBA_LOW), lba_before_fault);
  exit(check::finish());
}

void unwritable() {
  CHECK(iopl().is_ok());
  std::uint8_t* pages = two_pages(abi::PROTECT_READ);
  insw(NOTHING, pages + PAGE, 4);
  CHECK(false);  // never here
}

void unreadable() {
  CHECK(iopl().is_ok());
  std::uint8_t* pages = two_pages(0);
  for (std::uint64_t i = 0; i < PAGE; ++i) pages[i] = 0x42;
  outb(DATA + 6, 0xE0);
  outb(LBA_LOW, 0x11);
  lba_before_fault = inb(LBA_LOW);
  CHECK_EQ(lba_before_fault, 0x11);
  CHECK(sigaction(abi::SIGNAL_SEGV, SignalDisposition::Handler(faulted)).is_ok());
  outsb(LBA_LOW, pages, 2 * PAGE);
  CHECK(false);  // never here
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "forms") {
    forms();
  } else if (mode == "unwritable") {
    unwritable();
  } else if (mode == "unreadable") {
    unreadable();
  } else {
    (void)FdWriter(2).print("string_io_checks: unknown mode ", mode, "\n");
    return 2;
  }
  return check::finish();
}
