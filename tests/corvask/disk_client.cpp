// A client of the "disk" scheme, run under the host kernel with corvask started first.
// The first argument names the checks to run; the host side sets up the disks they expect
// (images filled with the shared pattern) and inspects the images afterwards.
//
//   listing COUNT             the directory of COUNT disks
//   open-rules COUNT          which paths open a disk
//   as-user                   opening as a user other than the superuser
//   transfers SECTORS         reads and writes on disk 0 of SECTORS sectors, pattern seed 0
//   seek SECTORS              seek rules on disk 0
//   stat SECTORS              status records
//   closed                    calls on a descriptor after its close
//   empty                     disk 0 has no sectors
//   fill DISK FIRST COUNT SEED...    writes the pattern over sectors [FIRST, FIRST + COUNT)
//                                    of each disk named, in turn
//   verify DISK FIRST COUNT SEED...  reads them back and compares
//   read-fault POSITION       the read at POSITION fails with error 5, the position stays;
//                             transfers outside the disk are still refused with 22
//   write-fault POSITION      the same for a write
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "pattern.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
using corvask_test::pattern_byte;
using corvask_test::SECTOR;
namespace abi = velmora::abi;

namespace {

constexpr std::uint64_t NO_FD = 4000;
constexpr std::int64_t MAX_OFFSET = 0x7FFFFFFFFFFFFFFF;
// An empty write, from a real address.
const std::uint8_t NOTHING[1] = {0};
const Bytes NO_BYTES(NOTHING, 0);

std::uint64_t number_argument(std::uint64_t index) {
  std::uint64_t value = 0;
  for (char c : argument(index)) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

String disk_path(std::uint64_t disk) {
  String path("disk:");
  path.format(disk);
  return path;
}

std::uint64_t open_disk(std::uint64_t disk) {
  Result<std::uint64_t> fd = open(disk_path(disk).view(), abi::OPEN_RDWR);
  CHECK(fd.is_ok());
  return fd.value_or(NO_FD);
}

std::uint64_t position_of(std::uint64_t fd) {
  return lseek(fd, 0, abi::SEEK_CURRENT).value_or(~std::uint64_t{0});
}

// `count` bytes of the pattern starting at byte `offset`.
ByteVec pattern(std::uint64_t offset, std::uint64_t count, std::uint8_t seed) {
  ByteVec bytes = ByteVec::with_capacity(count);
  for (std::uint64_t i = 0; i < count; ++i) bytes.push(pattern_byte(offset + i, seed));
  return bytes;
}

// Reads with `count` and returns what came, or the error.
Result<ByteVec> read_some(std::uint64_t fd, std::uint64_t count) {
  ByteVec buffer = ByteVec::filled(count, 0xEE);
  Result<std::uint64_t> got = read(fd, buffer.as_slice());
  if (!got) return got.error();
  buffer.truncate(got.value());
  return buffer;
}

bool same(const ByteVec& a, const ByteVec& b) {
  return equal(a.as_slice(), b.as_slice());
}

Errno error_of(const Result<std::uint64_t>& result) {
  return result.is_ok() ? Errno(0) : result.error();
}
Errno error_of(const Result<ByteVec>& result) {
  return result.is_ok() ? Errno(0) : result.error();
}

void listing(std::uint64_t disks) {
  Result<std::uint64_t> dir = open("disk:", abi::OPEN_RDWR);
  CHECK(dir.is_ok());
  std::uint64_t fd = dir.value_or(NO_FD);
  String expected;
  for (std::uint64_t i = 0; i < disks; ++i) expected.format(i, '\n');

  Result<ByteVec> first = read_some(fd, 100);
  CHECK_EQ(as_text(first.value_or(ByteVec()).as_slice()), expected.view());
  CHECK_EQ(read_some(fd, 100).value_or(ByteVec::filled(1, 0)).size(), 0u);

  // Small reads walk through the text; a position past it reads nothing and moves back.
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).value_or(99), 0u);
  String pieces;
  for (;;) {
    Result<ByteVec> piece = read_some(fd, 1);
    if (!piece.is_ok() || piece.value().empty()) break;
    pieces.append(as_text(piece.value().as_slice()));
  }
  CHECK_EQ(pieces.view(), expected.view());
  CHECK_EQ(lseek(fd, 1000, abi::SEEK_START).value_or(0), 1000u);
  CHECK_EQ(read_some(fd, 10).value_or(ByteVec::filled(1, 0)).size(), 0u);
  CHECK_EQ(position_of(fd), expected.size());

  // The directory's size is 0.
  CHECK_EQ(lseek(fd, 0, abi::SEEK_FROM_END).value_or(99), 0u);
  CHECK_EQ(error_of(write(fd, as_bytes("x"))), Errno(abi::ERR_ISDIR));
  CHECK_EQ(error_of(write(fd, pattern(0, 512, 0).as_slice())), Errno(abi::ERR_ISDIR));
  CHECK(close(fd).is_ok());

  // A slash on either side names the root too.
  Result<std::uint64_t> slashed = open("disk:/", abi::OPEN_RDWR);
  CHECK(slashed.is_ok());
  CHECK_EQ(as_text(read_some(slashed.value_or(NO_FD), 100).value_or(ByteVec()).as_slice()),
           expected.view());
  (void)close(slashed.value_or(NO_FD));
}

struct OpenCase {
  std::string_view path;
  std::uint64_t disk;  // the disk it opens, when error is 0
  std::uint64_t error;
};

// Which disk a descriptor is on, told by its size: the host gives each disk a different one.
std::uint64_t size_of(std::uint64_t fd) {
  StatRecord record{};
  if (!fstat(fd, record).is_ok()) return 0;
  return record.size;
}

void open_rules(std::uint64_t disks) {
  const OpenCase cases[] = {
      {"disk:0", 0, 0},
      {"disk:+0", 0, 0},
      {"disk:00", 0, 0},
      {"disk:1", 1, 0},
      {"disk:+01", 1, 0},
      {"disk:/1/", 1, 0},
      {"disk:0000000000000000000000000001", 1, 0},
      {"disk:-0", 0, abi::ERR_NOENT},
      {"disk:+", 0, abi::ERR_NOENT},
      {"disk:-", 0, abi::ERR_NOENT},
      {"disk:0x0", 0, abi::ERR_NOENT},
      {"disk:00a", 0, abi::ERR_NOENT},
      {"disk: 0", 0, abi::ERR_NOENT},
      {"disk:0 ", 0, abi::ERR_NOENT},
      {"disk:++0", 0, abi::ERR_NOENT},
      {"disk:0/0", 0, abi::ERR_NOENT},
      {"disk:2", 0, abi::ERR_NOENT},
      {"disk:3", 0, abi::ERR_NOENT},
      {"disk:18446744073709551615", 0, abi::ERR_NOENT},
      {"disk:18446744073709551616", 0, abi::ERR_NOENT},
      {"disk:99999999999999999999999", 0, abi::ERR_NOENT},
  };
  CHECK_EQ(disks, 2u);
  std::uint64_t sizes[2] = {};
  for (std::uint64_t i = 0; i < 2; ++i) {
    std::uint64_t fd = open_disk(i);
    sizes[i] = size_of(fd);
    (void)close(fd);
  }
  CHECK(sizes[0] != sizes[1]);
  for (const OpenCase& c : cases) {
    Result<std::uint64_t> fd = open(c.path, abi::OPEN_RDWR);
    if (c.error != 0) {
      if (!CHECK_EQ(error_of(fd), Errno(c.error))) (void)FdWriter(1).print("  path ", c.path, "\n");
      continue;
    }
    if (!CHECK_EQ(fd.is_ok(), true)) {
      (void)FdWriter(1).print("  path ", c.path, "\n");
      continue;
    }
    CHECK_EQ(size_of(fd.value()), sizes[c.disk]);
    (void)close(fd.value());
  }
}

void as_user() {
  CHECK_EQ(error_of(open("disk:0", abi::OPEN_RDWR)), Errno(abi::ERR_PERM));
  // The user check comes before the path is looked at.
  CHECK_EQ(error_of(open("disk:7", abi::OPEN_RDWR)), Errno(abi::ERR_PERM));
  CHECK_EQ(error_of(open("disk:x", abi::OPEN_RDWR)), Errno(abi::ERR_PERM));
  Result<std::uint64_t> dir = open("disk:", abi::OPEN_RDWR);
  CHECK(dir.is_ok());
  CHECK_EQ(as_text(read_some(dir.value_or(NO_FD), 100).value_or(ByteVec()).as_slice()),
           std::string_view("0\n"));
}

void reads(std::uint64_t fd, std::uint64_t size) {
  // A read gives whole sectors only.
  Result<ByteVec> got = read_some(fd, 1000);
  CHECK(same(got.value_or(ByteVec()), pattern(0, 512, 0)));
  CHECK_EQ(position_of(fd), 512u);
  CHECK_EQ(read_some(fd, 100).value_or(ByteVec::filled(1, 0)).size(), 0u);
  CHECK_EQ(position_of(fd), 512u);
  CHECK_EQ(read_some(fd, 511).value_or(ByteVec::filled(1, 0)).size(), 0u);

  // At most 4096 bytes per read.
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).value_or(99), 0u);
  got = read_some(fd, 8192);
  CHECK(same(got.value_or(ByteVec()), pattern(0, 4096, 0)));
  CHECK_EQ(position_of(fd), 4096u);
  got = read_some(fd, 3000);
  CHECK(same(got.value_or(ByteVec()), pattern(4096, 2560, 0)));
  CHECK_EQ(position_of(fd), 6656u);

  // A position inside a sector is refused and kept.
  CHECK_EQ(lseek(fd, 256, abi::SEEK_START).value_or(0), 256u);
  CHECK_EQ(error_of(read_some(fd, 512)), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), 256u);

  // Near and past the end.
  CHECK_EQ(lseek(fd, -1024, abi::SEEK_FROM_END).value_or(0), size - 1024);
  got = read_some(fd, 4096);
  CHECK(same(got.value_or(ByteVec()), pattern(size - 1024, 1024, 0)));
  CHECK_EQ(position_of(fd), size);
  CHECK_EQ(read_some(fd, 4096).value_or(ByteVec::filled(1, 0)).size(), 0u);
  CHECK_EQ(lseek(fd, 512, abi::SEEK_FROM_END).value_or(0), size + 512);
  CHECK_EQ(read_some(fd, 512).value_or(ByteVec::filled(1, 0)).size(), 0u);
  CHECK_EQ(position_of(fd), size + 512);
}

void writes(std::uint64_t fd, std::uint64_t size) {
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).value_or(99), 0u);
  CHECK_EQ(error_of(write(fd, pattern(0, 100, 1).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(error_of(write(fd, pattern(0, 513, 1).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), 0u);
  // The alignment rule comes first, then an empty write does nothing: past the end of the
  // disk, or past 28-bit addressing, it still succeeds.
  CHECK_EQ(lseek(fd, 7, abi::SEEK_START).value_or(0), 7u);
  CHECK_EQ(error_of(write(fd, NO_BYTES)), Errno(abi::ERR_INVAL));
  CHECK_EQ(error_of(write(fd, pattern(0, 512, 1).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), 7u);
  const std::uint64_t empty_at[] = {0, 512, size, size + 4096, std::uint64_t{0x10000000} * SECTOR};
  for (std::uint64_t position : empty_at) {
    CHECK_EQ(lseek(fd, static_cast<std::int64_t>(position), abi::SEEK_START).value_or(1), position);
    CHECK_EQ(write(fd, NO_BYTES).value_or(99), 0u);
    CHECK_EQ(position_of(fd), position);
  }

  // Eight sectors in one write, read back through a second handle.
  CHECK_EQ(lseek(fd, 1024, abi::SEEK_START).value_or(0), 1024u);
  CHECK_EQ(write(fd, pattern(1024, 4096, 1).as_slice()).value_or(0), 4096u);
  CHECK_EQ(position_of(fd), 5120u);
  std::uint64_t other = open_disk(0);
  CHECK_EQ(lseek(other, 512, abi::SEEK_START).value_or(0), 512u);
  Result<ByteVec> got = read_some(other, 4096);
  ByteVec expected = pattern(512, 512, 0);
  expected.extend(pattern(1024, 3584, 1).as_slice());
  CHECK(same(got.value_or(ByteVec()), expected));
  (void)close(other);

  // The last sector takes one sector and no more; the refused write leaves it alone.
  CHECK_EQ(lseek(fd, -512, abi::SEEK_FROM_END).value_or(0), size - 512);
  CHECK_EQ(write(fd, pattern(size - 512, 512, 2).as_slice()).value_or(0), 512u);
  CHECK_EQ(position_of(fd), size);
  CHECK_EQ(lseek(fd, -512, abi::SEEK_FROM_END).value_or(0), size - 512);
  CHECK_EQ(error_of(write(fd, pattern(size - 512, 1024, 3).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), size - 512);
  CHECK(same(read_some(fd, 4096).value_or(ByteVec()), pattern(size - 512, 512, 2)));
  CHECK_EQ(error_of(write(fd, pattern(size, 512, 3).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), size);

  // Past 28-bit addressing.
  std::int64_t beyond = static_cast<std::int64_t>(std::uint64_t{0x10000000} * SECTOR);
  CHECK_EQ(lseek(fd, beyond, abi::SEEK_START).value_or(0), static_cast<std::uint64_t>(beyond));
  CHECK_EQ(error_of(write(fd, pattern(0, 512, 3).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(read_some(fd, 512).value_or(ByteVec::filled(1, 0)).size(), 0u);
}

void transfers(std::uint64_t sectors) {
  std::uint64_t fd = open_disk(0);
  reads(fd, sectors * SECTOR);
  writes(fd, sectors * SECTOR);
  (void)close(fd);
}

void seek_rules(std::uint64_t sectors) {
  std::uint64_t size = sectors * SECTOR;
  std::uint64_t fd = open_disk(0);
  CHECK_EQ(lseek(fd, 0, abi::SEEK_FROM_END).value_or(0), size);
  CHECK_EQ(lseek(fd, 1024, abi::SEEK_START).value_or(0), 1024u);
  CHECK_EQ(lseek(fd, -512, abi::SEEK_CURRENT).value_or(0), 512u);

  struct Refused {
    std::int64_t offset;
    std::uint64_t whence;
  };
  const Refused refused[] = {
      {-1, abi::SEEK_START},
      {-513, abi::SEEK_CURRENT},
      {-static_cast<std::int64_t>(size) - 1, abi::SEEK_FROM_END},
      {0, 3},
      {0, 100},
      // Past the largest position: the sum would wrap.
      {MAX_OFFSET, abi::SEEK_CURRENT},
      {MAX_OFFSET, abi::SEEK_FROM_END},
      {-MAX_OFFSET - 1, abi::SEEK_START},
  };
  for (const Refused& r : refused) {
    CHECK_EQ(error_of(lseek(fd, r.offset, r.whence)), Errno(abi::ERR_INVAL));
    CHECK_EQ(position_of(fd), 512u);
  }

  // No upper limit and no alignment rule for the position itself.
  CHECK_EQ(lseek(fd, 3, abi::SEEK_CURRENT).value_or(0), 515u);
  CHECK_EQ(lseek(fd, -static_cast<std::int64_t>(size), abi::SEEK_FROM_END).value_or(9), 0u);
  CHECK_EQ(lseek(fd, MAX_OFFSET, abi::SEEK_START).value_or(0),
           static_cast<std::uint64_t>(MAX_OFFSET));
  CHECK_EQ(error_of(lseek(fd, 1, abi::SEEK_CURRENT)), Errno(abi::ERR_INVAL));
  CHECK_EQ(position_of(fd), static_cast<std::uint64_t>(MAX_OFFSET));
  CHECK_EQ(lseek(fd, -MAX_OFFSET, abi::SEEK_CURRENT).value_or(9), 0u);
  (void)close(fd);
}

void stat_records(std::uint64_t sectors) {
  std::uint64_t fd = open_disk(0);
  StatRecord record{};
  record.uid = 77;
  record.ino = 77;
  CHECK(fstat(fd, record).is_ok());
  CHECK_EQ(record.mode, 0x8180u);
  CHECK_EQ(record.size, sectors * SECTOR);
  CHECK_EQ(record.uid, 0u);
  CHECK_EQ(record.mtime, 0u);
  CHECK_EQ(record.ino, 0u);
  (void)close(fd);

  Result<std::uint64_t> dir = open("disk:", abi::OPEN_RDWR);
  CHECK(dir.is_ok());
  StatRecord listing{};
  listing.size = 77;
  CHECK(fstat(dir.value_or(NO_FD), listing).is_ok());
  CHECK_EQ(listing.mode, 0x41EDu);
  CHECK_EQ(listing.size, 0u);
  (void)close(dir.value_or(NO_FD));
}

void closed() {
  std::uint64_t fd = open_disk(0);
  CHECK(close(fd).is_ok());
  std::uint8_t buffer[512];
  StatRecord record{};
  CHECK_EQ(error_of(read(fd, buffer)), Errno(abi::ERR_BADF));
  CHECK_EQ(error_of(write(fd, buffer)), Errno(abi::ERR_BADF));
  CHECK_EQ(error_of(lseek(fd, 0, abi::SEEK_START)), Errno(abi::ERR_BADF));
  CHECK_EQ(error_of(fstat(fd, record)), Errno(abi::ERR_BADF));
  CHECK_EQ(error_of(close(fd)), Errno(abi::ERR_BADF));
  // Handles already closed do not disturb the ones opened later.
  std::uint64_t again = open_disk(0);
  CHECK(same(read_some(again, 512).value_or(ByteVec()), pattern(0, 512, 0)));
  CHECK(close(again).is_ok());
}

void empty() {
  std::uint64_t fd = open_disk(0);
  CHECK_EQ(read_some(fd, 512).value_or(ByteVec::filled(1, 0)).size(), 0u);
  CHECK_EQ(position_of(fd), 0u);
  CHECK_EQ(lseek(fd, 0, abi::SEEK_FROM_END).value_or(99), 0u);
  CHECK_EQ(lseek(fd, 1024, abi::SEEK_FROM_END).value_or(0), 1024u);
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).value_or(99), 0u);
  CHECK_EQ(error_of(write(fd, pattern(0, 512, 1).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(error_of(write(fd, pattern(0, 4096, 1).as_slice())), Errno(abi::ERR_INVAL));
  CHECK_EQ(write(fd, NO_BYTES).value_or(99), 0u);
  CHECK_EQ(position_of(fd), 0u);
  StatRecord record{};
  record.size = 77;
  CHECK(fstat(fd, record).is_ok());
  CHECK_EQ(record.size, 0u);
  (void)close(fd);
}

void fill(std::uint64_t disk, std::uint64_t first, std::uint64_t count, std::uint8_t seed) {
  std::uint64_t fd = open_disk(disk);
  CHECK_EQ(lseek(fd, static_cast<std::int64_t>(first * SECTOR), abi::SEEK_START).value_or(0),
           first * SECTOR);
  std::uint64_t done = 0;
  while (done < count) {
    std::uint64_t batch = count - done < 8 ? count - done : 8;
    std::uint64_t offset = (first + done) * SECTOR;
    Result<std::uint64_t> wrote = write(fd, pattern(offset, batch * SECTOR, seed).as_slice());
    if (!CHECK_EQ(wrote.value_or(0), batch * SECTOR)) break;
    done += batch;
  }
  (void)close(fd);
}

void verify(std::uint64_t disk, std::uint64_t first, std::uint64_t count, std::uint8_t seed) {
  std::uint64_t fd = open_disk(disk);
  CHECK_EQ(lseek(fd, static_cast<std::int64_t>(first * SECTOR), abi::SEEK_START).value_or(0),
           first * SECTOR);
  std::uint64_t done = 0;
  while (done < count) {
    std::uint64_t batch = count - done < 8 ? count - done : 8;
    std::uint64_t offset = (first + done) * SECTOR;
    Result<ByteVec> got = read_some(fd, batch * SECTOR);
    if (!CHECK_EQ(same(got.value_or(ByteVec()), pattern(offset, batch * SECTOR, seed)), true))
      break;
    done += batch;
  }
  (void)close(fd);
}

// A drive left with its error bit set fails every command at its first status wait; a
// transfer outside the disk or past 28-bit addressing is refused with 22 before that.
void refused_outside(std::uint64_t fd) {
  std::uint64_t size = size_of(fd);
  CHECK_EQ(lseek(fd, -512, abi::SEEK_FROM_END).value_or(0), size - 512);
  CHECK_EQ(error_of(write(fd, pattern(size - 512, 1024, 3).as_slice())), Errno(abi::ERR_INVAL));
  std::int64_t beyond = static_cast<std::int64_t>(std::uint64_t{0x10000000} * SECTOR);
  CHECK_EQ(lseek(fd, beyond, abi::SEEK_START).value_or(0), static_cast<std::uint64_t>(beyond));
  CHECK_EQ(error_of(write(fd, pattern(0, 512, 3).as_slice())), Errno(abi::ERR_INVAL));
}

void read_fault(std::uint64_t position) {
  std::uint64_t fd = open_disk(0);
  CHECK_EQ(lseek(fd, static_cast<std::int64_t>(position), abi::SEEK_START).value_or(0), position);
  CHECK_EQ(error_of(read_some(fd, 1024)), Errno(abi::ERR_IO));
  CHECK_EQ(position_of(fd), position);
  refused_outside(fd);
  (void)close(fd);
}

void write_fault(std::uint64_t position) {
  std::uint64_t fd = open_disk(0);
  CHECK_EQ(lseek(fd, static_cast<std::int64_t>(position), abi::SEEK_START).value_or(0), position);
  CHECK_EQ(error_of(write(fd, pattern(position, 1024, 1).as_slice())), Errno(abi::ERR_IO));
  CHECK_EQ(position_of(fd), position);
  refused_outside(fd);
  (void)close(fd);
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "listing") {
    listing(number_argument(2));
  } else if (mode == "open-rules") {
    open_rules(number_argument(2));
  } else if (mode == "as-user") {
    as_user();
  } else if (mode == "transfers") {
    transfers(number_argument(2));
  } else if (mode == "seek") {
    seek_rules(number_argument(2));
  } else if (mode == "stat") {
    stat_records(number_argument(2));
  } else if (mode == "closed") {
    closed();
  } else if (mode == "empty") {
    empty();
  } else if (mode == "fill" || mode == "verify") {
    for (std::uint64_t at = 2; at + 3 < process_start().argc; at += 4) {
      std::uint64_t disk = number_argument(at);
      std::uint64_t first = number_argument(at + 1);
      std::uint64_t count = number_argument(at + 2);
      auto seed = static_cast<std::uint8_t>(number_argument(at + 3));
      if (mode == "fill") {
        fill(disk, first, count, seed);
      } else {
        verify(disk, first, count, seed);
      }
    }
  } else if (mode == "read-fault") {
    read_fault(number_argument(2));
  } else if (mode == "write-fault") {
    write_fault(number_argument(2));
  } else {
    (void)FdWriter(2).print("disk_client: unknown mode ", mode, "\n");
    return 2;
  }
  return check::finish();
}
