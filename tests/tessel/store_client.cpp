// A client of the "store" scheme: every file operation goes through the host kernel to the
// daemon's serve loop and back.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "string.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// A failed open is recorded by CHECK, and the test then goes on with descriptor 4000, since there
// is no value to take from the result.
std::uint64_t open_rw(std::string_view path) {
  Result<std::uint64_t> fd = open(path, abi::OPEN_RDWR);
  CHECK(fd.is_ok());
  return fd.value_or(4000);
}

// Makes a single read call of at most 512 bytes and does not loop, so the callers see exactly what
// one request returned.
String read_text(std::uint64_t fd, std::size_t most) {
  std::uint8_t buffer[512];
  if (most > sizeof buffer) most = sizeof buffer;
  Result<std::uint64_t> got = read(fd, MutBytes(buffer, most));
  CHECK(got.is_ok());
  return String(as_text(Bytes(buffer, got.value_or(0))));
}

// The file holds 15 bytes. Reading 5 and skipping 2 lands on 7, the "v"; 3 bytes before the end is
// 12, the "r". The last read leaves the position at 15, so moving back by 100 would give -85 and
// is refused.
void read_and_seek() {
  std::uint64_t fd = open_rw("store:hello");
  CHECK_EQ(read_text(fd, 512).view(), "hello, velmora\n");
  CHECK_EQ(read_text(fd, 512).view(), "");
  // The fallback 99 is no expected position, so a failed seek cannot pass as a right one.
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).value_or(99), 0u);
  CHECK_EQ(read_text(fd, 5).view(), "hello");
  CHECK_EQ(lseek(fd, 2, abi::SEEK_CURRENT).value_or(99), 7u);
  CHECK_EQ(read_text(fd, 3).view(), "vel");
  CHECK_EQ(lseek(fd, -3, abi::SEEK_FROM_END).value_or(99), 12u);
  CHECK_EQ(read_text(fd, 512).view(), "ra\n");
  CHECK_EQ(lseek(fd, -100, abi::SEEK_CURRENT).error(), Errno(abi::ERR_INVAL));
  CHECK(close(fd).is_ok());
}

void write_and_stat() {
  std::uint64_t fd = open_rw("store:/notes/");
  CHECK_EQ(write(fd, as_bytes("abc")).value_or(0), 3u);
  StatRecord record{};
  CHECK(fstat(fd, record).is_ok());
  CHECK_EQ(record.mode, abi::MODE_FILE | 0644);
  CHECK_EQ(record.size, 3u);
  // After "abc" the position is 3. Going back to 1 makes the "X" replace the "b" without cutting
  // off the "c".
  CHECK_EQ(lseek(fd, 1, abi::SEEK_START).value_or(99), 1u);
  CHECK(write_all(fd, "X").is_ok());

  // A second handle on the same file sees the data.
  std::uint64_t other = open_rw("store:notes");
  CHECK_EQ(read_text(other, 512).view(), "aXc");
  CHECK(close(other).is_ok());
  CHECK(close(fd).is_ok());
}

// Needs write_and_stat to have run first, because opening "notes" there is what created the second
// entry.
void directory_listing() {
  std::uint64_t dir = open_rw("store:");
  CHECK_EQ(read_text(dir, 512).view(), "hello\nnotes\n");
  StatRecord record{};
  CHECK(fstat(dir, record).is_ok());
  CHECK_EQ(record.mode & abi::MODE_TYPE, abi::MODE_DIR);
  CHECK_EQ(write(dir, as_bytes("x")).error(), Errno(abi::ERR_ISDIR));
  CHECK(close(dir).is_ok());
}

void errors() {
  CHECK_EQ(open("store:sub/file", abi::OPEN_RDWR).error(), Errno(abi::ERR_NOENT));
  std::uint64_t fd = open_rw("store:hello");
  CHECK(close(fd).is_ok());
  // The descriptor is gone once closed.
  std::uint8_t buffer[4];
  CHECK_EQ(read(fd, buffer).error(), Errno(abi::ERR_BADF));
}

void requester_uid(std::string_view expected) {
  std::uint64_t fd = open_rw("store:whoami");
  CHECK_EQ(read_text(fd, 512).view(), expected);
  (void)close(fd);
}

}  // namespace

// The order matters: read_and_seek needs the initial text of hello, and the listing needs the file
// made by write_and_stat.
int main() {
  read_and_seek();
  write_and_stat();
  directory_listing();
  errors();
  // The driver runs us with a --uid and passes the same number as our argument.
  String expected(argument(1));
  expected.push('\n');
  requester_uid(expected.view());
  return check::finish();
}
