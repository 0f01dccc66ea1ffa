// A client of the "network" scheme, run under the host kernel with ravelink started first.
// The first argument names what it does; the host side is the wire behind the device.
//
//   scheme MAC         open rules, MAC reads, write limits and the other operations
//   as-user            opening the frame path as a user other than the superuser
//   send SIZE...       transmits one patterned frame of each SIZE, in order
//   echo COUNT         transmits "ready", then sends every received frame back, COUNT
//                      times, waiting for each with poll
//   hold               with completions held: 32 writes go out, the 33rd fails
//   fill               transmits "ready"; on each "s" from standard input transmits
//                      "synced"; on "r" reads every waiting frame and transmits "got N"
//                      with N the number read, then the frames' first two bytes in order
//                      and on "p" waits with poll for one frame, reads it and sends it back
//   exchange MS HEX...   transmits each frame given in hexadecimal, then for MS milliseconds
//                      prints every frame received as a line "frame HEX"
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "entry.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

constexpr std::uint64_t NO_FD = 4000;
constexpr std::uint64_t MAX_FRAME = 2038;
const std::uint8_t NOTHING[1] = {0};

std::uint64_t number_argument(std::uint64_t index) {
  std::uint64_t value = 0;
  for (char c : argument(index)) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// Byte i of the test frame of `size` bytes; the wire side computes the same.
std::uint8_t pattern_byte(std::uint64_t size, std::uint64_t i) {
  return static_cast<std::uint8_t>(i * 7 + size * 13 + 1);
}

ByteVec pattern(std::uint64_t size) {
  ByteVec frame;
  for (std::uint64_t i = 0; i < size; ++i) frame.push(pattern_byte(size, i));
  return frame;
}

std::uint64_t open_frames() {
  Result<std::uint64_t> fd = open("network:", abi::OPEN_RDWR);
  CHECK(fd.is_ok());
  return fd.value_or(NO_FD);
}

Result<std::uint64_t> send_text(std::uint64_t fd, std::string_view text) {
  return write(fd, as_bytes(text));
}

std::uint64_t error_of(const Result<std::uint64_t>& result) {
  return result.is_ok() ? 0 : result.error().number();
}

// ---------------------------------------------------------------------------------------

void check_open_rules() {
  struct Case {
    std::string_view path;
    std::uint64_t error;  // 0: opens
  };
  // A path that is not UTF-8 counts as the empty one.
  const Case cases[] = {
      {"network:", 0},      {"network:/", 0},    {"network://", 0},      {"network:mac", 0},
      {"network:/mac/", 0}, {"network:mac/", 0}, {"network:foo", 2},     {"network:MAC", 2},
      {"network:mac/x", 2}, {"network:ma", 2},   {"network:mac\xff", 0},
  };
  for (const Case& c : cases) {
    Result<std::uint64_t> fd = open(c.path, abi::OPEN_RDWR);
    if (!CHECK_EQ(error_of(fd), c.error)) (void)FdWriter(1).print("  path ", c.path, '\n');
    if (fd) (void)close(fd.value());
  }
}

void check_mac_reads(std::string_view mac) {
  String line(mac);
  line.push('\n');
  for (int round = 0; round < 2; ++round) {
    Result<std::uint64_t> fd = open("network:mac", abi::OPEN_RDONLY);
    CHECK(fd.is_ok());
    std::uint8_t buffer[64] = {};
    Result<std::uint64_t> got = read(fd.value_or(NO_FD), MutBytes(buffer));
    CHECK_EQ(got.value_or(99), 18u);
    CHECK(as_text(Bytes(buffer, 18)) == line.view());
    CHECK_EQ(read(fd.value_or(NO_FD), MutBytes(buffer)).value_or(99), 0u);
    (void)close(fd.value_or(NO_FD));
  }
  // A small buffer loses nothing: the text continues on the next read.
  Result<std::uint64_t> fd = open("network:mac", abi::OPEN_RDONLY);
  String joined;
  std::uint8_t small[5] = {};
  for (int i = 0; i < 10; ++i) {
    Result<std::uint64_t> got = read(fd.value_or(NO_FD), MutBytes(small));
    if (!got || got.value() == 0) break;
    CHECK(got.value() <= 5);
    joined.append(as_text(Bytes(small, got.value())));
  }
  CHECK(joined.view() == line.view());
  (void)close(fd.value_or(NO_FD));
}

void check_frame_operations() {
  std::uint64_t fd = open_frames();
  std::uint8_t buffer[4096] = {};
  CHECK_EQ(error_of(read(fd, MutBytes(buffer))), std::uint64_t{abi::ERR_AGAIN});

  ByteVec largest = pattern(MAX_FRAME);
  CHECK_EQ(write(fd, largest).value_or(0), MAX_FRAME);
  ByteVec too_long = pattern(MAX_FRAME + 1);
  CHECK_EQ(error_of(write(fd, too_long)), std::uint64_t{abi::ERR_INVAL});
  CHECK_EQ(write(fd, Bytes(NOTHING, 0)).value_or(99), 0u);

  CHECK_EQ(error_of(lseek(fd, 0, abi::SEEK_START)), std::uint64_t{abi::ERR_BADF});
  StatRecord record{};
  record.mode = 0xFFFF;
  record.size = 77;
  record.ino = 5;
  CHECK(fstat(fd, record).is_ok());
  CHECK_EQ(record.mode, 0u);
  CHECK_EQ(record.size, 0u);
  CHECK_EQ(record.ino, 0u);

  Result<std::uint64_t> mac = open("network:mac", abi::OPEN_RDWR);
  CHECK_EQ(error_of(send_text(mac.value_or(NO_FD), "x")), std::uint64_t{abi::ERR_BADF});
  CHECK(fstat(mac.value_or(NO_FD), record).is_ok());
  CHECK_EQ(error_of(lseek(mac.value_or(NO_FD), 0, abi::SEEK_START)), std::uint64_t{abi::ERR_BADF});
  (void)close(mac.value_or(NO_FD));

  // Closing the frame path changes nothing for the others.
  std::uint64_t second = open_frames();
  CHECK(close(second).is_ok());
  CHECK_EQ(write(fd, pattern(60)).value_or(0), 60u);
  CHECK_EQ(error_of(read(fd, MutBytes(buffer))), std::uint64_t{abi::ERR_AGAIN});
}

void run_send(std::uint64_t first_size_argument) {
  std::uint64_t fd = open_frames();
  for (std::uint64_t i = first_size_argument; !argument(i).empty(); ++i) {
    std::uint64_t size = number_argument(i);
    CHECK_EQ(write(fd, pattern(size)).value_or(99999), size);
  }
}

// Waits until the frame handle is readable; the time-out only keeps a broken driver from
// hanging the run.
bool wait_readable(std::uint64_t fd) {
  PollEntry entry{static_cast<std::int32_t>(fd), abi::POLL_READABLE, 0};
  Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), std::uint64_t{20000});
  return ready.is_ok() && ready.value() == 1 && (entry.revents & abi::POLL_READABLE) != 0;
}

void run_echo(std::uint64_t count) {
  std::uint64_t fd = open_frames();
  CHECK(send_text(fd, "ready").is_ok());
  std::uint8_t buffer[4096];
  for (std::uint64_t i = 0; i < count; ++i) {
    bool readable = wait_readable(fd);
    CHECK(readable);
    Result<std::uint64_t> got = read(fd, MutBytes(buffer));
    CHECK(got.is_ok());
    if (!readable || !got) return;
    CHECK(write(fd, Bytes(buffer, got.value())).is_ok());
  }
}

void run_hold() {
  std::uint64_t fd = open_frames();
  // Sizes vary, the empty frame included: each takes a slot whatever its length.
  for (std::uint64_t i = 0; i < 32; ++i) {
    std::uint64_t size = (i * 61) % (MAX_FRAME + 1);
    CHECK_EQ(write(fd, pattern(size)).value_or(99999), size);
  }
  CHECK_EQ(error_of(write(fd, pattern(60))), std::uint64_t{abi::ERR_AGAIN});
  CHECK_EQ(error_of(write(fd, Bytes(NOTHING, 0))), std::uint64_t{abi::ERR_AGAIN});
  // Reads and the MAC path are not held up.
  std::uint8_t buffer[64];
  CHECK_EQ(error_of(read(fd, MutBytes(buffer))), std::uint64_t{abi::ERR_AGAIN});
  Result<std::uint64_t> mac = open("network:mac", abi::OPEN_RDONLY);
  CHECK_EQ(read(mac.value_or(NO_FD), MutBytes(buffer)).value_or(0), 18u);
}

void run_fill() {
  std::uint64_t fd = open_frames();
  CHECK(send_text(fd, "ready").is_ok());
  std::uint8_t command = 0;
  std::uint8_t buffer[4096];
  while (read(0, MutBytes(&command, 1)).value_or(0) == 1) {
    if (command == 's') {
      CHECK(send_text(fd, "synced").is_ok());
    } else if (command == 'p') {
      bool readable = wait_readable(fd);
      CHECK(readable);
      Result<std::uint64_t> got = read(fd, MutBytes(buffer));
      CHECK(got.is_ok());
      if (!readable || !got) return;
      CHECK(write(fd, Bytes(buffer, got.value())).is_ok());
    } else if (command == 'r') {
      ByteVec firsts;
      while (Result<std::uint64_t> got = read(fd, MutBytes(buffer))) {
        firsts.push(got.value() > 0 ? buffer[0] : 0);
        firsts.push(got.value() > 1 ? buffer[1] : 0);
      }
      String report("got ");
      report.format(firsts.size() / 2);
      CHECK(write(fd, report.bytes()).is_ok());
      // The first two bytes of the frames, in the order they were read.
      CHECK(write(fd, firsts).is_ok());
      return;
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ByteVec from_hex(std::string_view text) {
  ByteVec bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int high = hex_value(text[i]), low = hex_value(text[i + 1]);
    CHECK(high >= 0 && low >= 0);
    bytes.push(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

void print_frame(Bytes frame) {
  constexpr char DIGITS[] = "0123456789abcdef";
  String line("frame ");
  for (std::uint8_t byte : frame) {
    line.push(DIGITS[byte >> 4]);
    line.push(DIGITS[byte & 15]);
  }
  line.push('\n');
  (void)write(1, line.bytes());
}

void run_exchange(std::uint64_t wait_ms) {
  std::uint64_t fd = open_frames();
  for (std::uint64_t i = 3; !argument(i).empty(); ++i) {
    ByteVec frame = from_hex(argument(i));
    CHECK_EQ(write(fd, frame).value_or(99999), frame.size());
  }
  std::uint64_t end = clock_ms() + wait_ms;
  std::uint8_t buffer[4096];
  for (std::uint64_t now = clock_ms(); now < end; now = clock_ms()) {
    PollEntry entry{static_cast<std::int32_t>(fd), abi::POLL_READABLE, 0};
    Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), end - now);
    if (!ready || ready.value() == 0) continue;
    while (Result<std::uint64_t> got = read(fd, MutBytes(buffer)))
      print_frame(Bytes(buffer, got.value()));
  }
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  if (mode == "scheme") {
    check_open_rules();
    check_mac_reads(argument(2));
    check_frame_operations();
  } else if (mode == "as-user") {
    CHECK_EQ(error_of(open("network:", abi::OPEN_RDWR)), std::uint64_t{abi::ERR_PERM});
    Result<std::uint64_t> mac = open("network:mac", abi::OPEN_RDONLY);
    std::uint8_t buffer[64];
    CHECK_EQ(read(mac.value_or(NO_FD), MutBytes(buffer)).value_or(0), 18u);
  } else if (mode == "send") {
    run_send(2);
  } else if (mode == "echo") {
    run_echo(number_argument(2));
  } else if (mode == "hold") {
    run_hold();
  } else if (mode == "fill") {
    run_fill();
  } else if (mode == "exchange") {
    run_exchange(number_argument(2));
  } else {
    CHECK(false);
  }
  return check::finish();
}
