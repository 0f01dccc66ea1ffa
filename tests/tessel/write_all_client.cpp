// write_all and FdWriter against a peer that takes short and zero writes, and read_file
// against one that counts its reads.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "fs.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

// A failed open is recorded by the check and the case goes on with 4000 as its descriptor.
std::uint64_t open_sink(std::string_view path) {
  Result<std::uint64_t> fd = open(path, abi::OPEN_RDWR);
  CHECK(fd.is_ok());
  return fd.value_or(4000);
}

// "writes:bytes" as the peer saw them.
bool report_is(std::uint64_t fd, std::string_view expected) {
  // Reading the descriptor returns the peer's report. A failed read counts as 0 bytes, which
  // cannot match since each expected report has text.
  std::uint8_t buffer[256];
  Result<std::uint64_t> got = read(fd, buffer);
  return CHECK_EQ(as_text(Bytes(buffer, got.value_or(0))), expected);
}

void short_writes() {
  std::uint64_t fd = open_sink("shortw:short");
  CHECK(write_all(fd, "hello, world").is_ok());
  // 12 bytes at 3 per write.
  report_is(fd, "4:hello, world");
  CHECK(close(fd).is_ok());
}

void zero_writes() {
  std::uint64_t fd = open_sink("shortw:zero");
  // A write that takes 0 bytes makes no progress, so write_all has to give up with ERR_IO;
  // retrying would never end against this peer.
  Result<void> outcome = write_all(fd, "abc");
  CHECK(!outcome.is_ok());
  CHECK_EQ(outcome.error(), Errno(abi::ERR_IO));
  // One attempt only.
  report_is(fd, "1:");
  CHECK(close(fd).is_ok());
}

void empty_needs_no_write() {
  std::uint64_t fd = open_sink("shortw:whole");
  // Empty input succeeds without reaching the peer: no writes, no bytes.
  CHECK(write_all(fd, "").is_ok());
  report_is(fd, "0:");
  CHECK(close(fd).is_ok());
}

void writer_is_unbuffered() {
  std::uint64_t whole = open_sink("shortw:whole");
  CHECK(FdWriter(whole).print("a", 42, "b").is_ok());
  // One write per fragment.
  report_is(whole, "3:a42b");

  // The count starts from zero again, though short_writes used the same name. "abcdef" takes two
  // writes of 3 bytes and "7" takes the third.
  std::uint64_t short_fd = open_sink("shortw:short");
  CHECK(FdWriter(short_fd).print("abcdef", 7).is_ok());
  report_is(short_fd, "3:abcdef7");

  // The first failing fragment ends the message.
  std::uint64_t zero = open_sink("shortw:zero");
  // "x" uses the single write; "y" and "z" are never sent.
  CHECK_EQ(FdWriter(zero).print("x", "y", "z").error(), Errno(abi::ERR_IO));
  report_is(zero, "1:");
  (void)close(whole);
  (void)close(short_fd);
  (void)close(zero);
}

void stat_through_scheme() {
  std::uint64_t fd = open_sink("shortw:whole");
  StatRecord record{};
  CHECK(fstat(fd, record).is_ok());
  CHECK_EQ(record.mode, abi::MODE_CHAR | 0666);
  // The peer's descriptor has no position, so seeking fails even to offset 0.
  CHECK_EQ(lseek(fd, 0, abi::SEEK_START).error(), Errno(abi::ERR_SPIPE));
  (void)close(fd);
  CHECK_EQ(open("shortw:other", abi::OPEN_RDWR).error(), Errno(abi::ERR_NOENT));
}

// A file of exactly one chunk takes a second read, the one that returns 0.
void read_file_of_one_chunk() {
  Result<ByteVec> page = read_file("shortw:page");
  CHECK(page.is_ok());
  ByteVec bytes = page.is_ok() ? page.value() : ByteVec();
  CHECK_EQ(bytes.size(), 4096u);
  bool all_p = true;
  for (std::uint8_t b : bytes.as_slice()) all_p = all_p && b == 'p';
  CHECK(all_p);
  std::uint64_t reads = open_sink("shortw:page-reads");
  report_is(reads, "2");
  (void)close(reads);
}

}  // namespace

int main() {
  short_writes();
  zero_writes();
  empty_needs_no_write();
  writer_is_unbuffered();
  stat_through_scheme();
  read_file_of_one_chunk();
  return check::finish();
}
