// A client of lynxwire's socket schemes, run under the host kernel with ravelink and
// lynxwire started first. Its arguments are a script of steps; each step prints one line,
// which the host side checks.
//
//   configured MS        waits until "dns:/config" shows an IPv4 address (at most MS ms),
//                        then prints "waited N" (ms since this client started) and
//                        "config:" with the text, "|" for each line break
//   config-has TEXT MS   the same, waiting until the text (with "|") contains TEXT
//   open SLOT PATH       opens PATH into SLOT (0 to 9): "open PATH: ok" or "... error N"
//   write SLOT TEXT      "write: N" (bytes accepted) or "write: error N"
//   writehex SLOT HEX    the same with the bytes given in hexadecimal
//   read SLOT COUNT      one read: "read: HEX" or "read: error N"
//   readtext SLOT COUNT  one read: "text: TEXT" with "|" for each line break
//   seek SLOT MODE       "seek MODE: VALUE" or "seek MODE: error N"
//   stat SLOT            "stat: MODE" in hexadecimal
//   close SLOT           "close: 0" or "close: error N"
//   send SLOT N          writes N bytes of the test pattern, looping over short writes:
//                        "sent N"
//   expect SLOT N        reads until end of stream, comparing with the test pattern:
//                        "received COUNT, mismatch AT" (AT -1 when every byte agreed)
//   drain SLOT COUNT     reads with COUNT per read until end of stream, comparing with the
//                        test pattern: "drained RECEIVED, mismatch AT, largest L" with L
//                        the most one read returned
//   echo SLOT N          sends N pattern bytes and reads N back alongside:
//                        "echoed COUNT, mismatch AT"
//   accept SLOT LISTENER reads one announcement line from the listener in slot LISTENER
//                        and accepts its token into SLOT: "accepted: ok" or "... error N"
//   timed STEP...        runs the next step, then prints "took MS"
//   sleep MS             waits
#include <cstdint>
#include <string_view>

#include "entry.hpp"
#include "string.hpp"
#include "syscall.hpp"
#include "vec.hpp"

using namespace tessel;

namespace {

constexpr std::uint64_t NO_FD = ~std::uint64_t{0};
constexpr std::uint64_t CHUNK = 4096;

std::uint64_t slots[10] = {NO_FD, NO_FD, NO_FD, NO_FD, NO_FD, NO_FD, NO_FD, NO_FD, NO_FD, NO_FD};

std::uint64_t number(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// Byte i of the test pattern; the host side computes the same.
std::uint8_t pattern_byte(std::uint64_t i) {
  return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

void print_result(std::string_view what, const Result<std::uint64_t>& result) {
  FdWriter out(1);
  if (result) {
    (void)out.print(what, ": ", result.value(), '\n');
  } else {
    (void)out.print(what, ": error ", result.error().number(), '\n');
  }
}

String flattened(Bytes bytes) {
  String text;
  for (std::uint8_t b : bytes) text.push(b == '\n' ? '|' : static_cast<char>(b));
  return text;
}

ByteVec from_hex(std::string_view hex) {
  ByteVec bytes;
  auto digit = [](char c) -> std::uint8_t {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
  return bytes;
}

Result<ByteVec> read_once(std::uint64_t fd, std::uint64_t count) {
  ByteVec buffer = ByteVec::filled(count, 0);
  Result<std::uint64_t> got = read(fd, buffer.as_slice());
  if (!got) return got.error();
  buffer.truncate(got.value());
  return buffer;
}

std::uint64_t started = 0;

// Waits until the configuration text shows an address (`wanted` empty) or contains `wanted`.
void configured(std::string_view wanted, std::uint64_t limit_ms) {
  std::uint64_t start = clock_ms();
  String text;
  for (;;) {
    text.clear();
    Result<std::uint64_t> fd = open("dns:/config", velmora::abi::OPEN_RDONLY);
    if (fd) {
      for (;;) {
        Result<ByteVec> got = read_once(fd.value(), CHUNK);
        if (!got || got.value().empty()) break;
        text.append(std::string_view(reinterpret_cast<const char*>(got.value().data()),
                                     got.value().size()));
      }
      (void)close(fd.value());
    }
    String flat = flattened(text.bytes());
    bool done = wanted.empty() ? text.view().find("address none") == std::string_view::npos
                               : flat.view().find(wanted) != std::string_view::npos;
    done = done && !text.empty();
    if (done || clock_ms() - start > limit_ms) break;
    (void)sleep_ms(50);
  }
  (void)FdWriter(1).print("waited ", clock_ms() - started, '\n');
  (void)FdWriter(1).print("config: ", flattened(text.bytes()), '\n');
}

void send_pattern(std::uint64_t fd, std::uint64_t total) {
  ByteVec chunk;
  std::uint64_t sent = 0;
  while (sent < total) {
    std::uint64_t n = total - sent < CHUNK ? total - sent : CHUNK;
    chunk.clear();
    for (std::uint64_t i = 0; i < n; ++i) chunk.push(pattern_byte(sent + i));
    Result<std::uint64_t> wrote = write(fd, chunk.as_slice());
    if (!wrote || wrote.value() == 0) break;
    sent += wrote.value();
  }
  (void)FdWriter(1).print("sent ", sent, '\n');
}

// Reads until end of stream (or `total` bytes when `stop_at_total`).
void expect_pattern(std::uint64_t fd, std::uint64_t total, bool stop_at_total,
                    std::string_view label) {
  std::uint64_t received = 0;
  std::int64_t mismatch = -1;
  while (!stop_at_total || received < total) {
    Result<ByteVec> got = read_once(fd, CHUNK);
    if (!got || got.value().empty()) break;
    for (std::uint8_t b : got.value()) {
      if (mismatch < 0 && b != pattern_byte(received))
        mismatch = static_cast<std::int64_t>(received);
      ++received;
    }
  }
  (void)FdWriter(1).print(label, ' ', received, ", mismatch ", mismatch, '\n');
}

void drain(std::uint64_t fd, std::uint64_t count) {
  ByteVec buffer = ByteVec::filled(count, 0);
  std::uint64_t received = 0, largest = 0;
  std::int64_t mismatch = -1;
  for (;;) {
    Result<std::uint64_t> got = read(fd, buffer.as_slice());
    if (!got || got.value() == 0) break;
    if (got.value() > largest) largest = got.value();
    for (std::uint64_t i = 0; i < got.value(); ++i) {
      if (mismatch < 0 && buffer[i] != pattern_byte(received))
        mismatch = static_cast<std::int64_t>(received);
      ++received;
    }
  }
  (void)FdWriter(1).print("drained ", received, ", mismatch ", mismatch, ", largest ", largest,
                          '\n');
}

// Sends and reads back in turns, so that neither side's buffers fill up.
void echo_pattern(std::uint64_t fd, std::uint64_t total) {
  std::uint64_t sent = 0, received = 0;
  std::int64_t mismatch = -1;
  ByteVec chunk;
  while (received < total) {
    if (sent < total) {
      std::uint64_t n = total - sent < CHUNK ? total - sent : CHUNK;
      chunk.clear();
      for (std::uint64_t i = 0; i < n; ++i) chunk.push(pattern_byte(sent + i));
      Result<std::uint64_t> wrote = write(fd, chunk.as_slice());
      if (!wrote) break;
      sent += wrote.value();
    }
    Result<ByteVec> got = read_once(fd, CHUNK);
    if (!got || got.value().empty()) break;
    for (std::uint8_t b : got.value()) {
      if (mismatch < 0 && b != pattern_byte(received))
        mismatch = static_cast<std::int64_t>(received);
      ++received;
    }
  }
  (void)FdWriter(1).print("echoed ", received, ", mismatch ", mismatch, '\n');
}

// The token is the announcement's first word.
void accept_into(std::uint64_t& fd, std::uint64_t listener) {
  FdWriter out(1);
  Result<ByteVec> line = read_once(listener, CHUNK);
  if (!line) {
    (void)out.print("accepted: error ", line.error().number(), '\n');
    return;
  }
  String path("tcp:accept/");
  for (std::uint8_t b : line.value()) {
    if (b == ' ') break;
    path.push(static_cast<char>(b));
  }
  Result<std::uint64_t> opened = open(path.view(), velmora::abi::OPEN_RDWR);
  if (!opened) {
    (void)out.print("accepted: error ", opened.error().number(), '\n');
    return;
  }
  fd = opened.value();
  (void)out.print("accepted: ok\n");
}

}  // namespace

int main() {
  started = clock_ms();
  FdWriter out(1);
  std::uint64_t count = process_start().argc;
  for (std::uint64_t i = 1; i < count;) {
    std::string_view step = argument(i++);
    bool timed = step == "timed";
    if (timed) step = argument(i++);
    std::uint64_t step_start = clock_ms();
    auto next = [&]() -> std::string_view {
      return i < count ? argument(i++) : std::string_view();
    };
    if (step == "configured") {
      configured("", number(next()));
    } else if (step == "config-has") {
      std::string_view wanted = next();
      configured(wanted, number(next()));
    } else if (step == "sleep") {
      (void)sleep_ms(number(next()));
    } else {
      std::uint64_t slot = number(next()) % 10;
      std::uint64_t& fd = slots[slot];
      if (step == "open") {
        std::string_view path = next();
        Result<std::uint64_t> opened = open(path, velmora::abi::OPEN_RDWR);
        if (opened) {
          fd = opened.value();
          (void)out.print("open ", path, ": ok\n");
        } else {
          (void)out.print("open ", path, ": error ", opened.error().number(), '\n');
        }
      } else if (step == "write") {
        print_result("write", write(fd, as_bytes(next())));
      } else if (step == "writehex") {
        ByteVec bytes = from_hex(next());
        print_result("write", write(fd, bytes.as_slice()));
      } else if (step == "read" || step == "readtext") {
        Result<ByteVec> got = read_once(fd, number(next()));
        if (!got) {
          (void)out.print(step, ": error ", got.error().number(), '\n');
        } else if (step == "read") {
          (void)out.put("read: ");
          for (std::uint8_t b : got.value()) (void)out.put(Hex{b, 2});
          (void)out.put('\n');
        } else {
          (void)out.print("text: ", flattened(got.value().as_slice()), '\n');
        }
      } else if (step == "seek") {
        std::uint64_t mode = number(next());
        String what;
        what.format("seek ", mode);
        print_result(what.view(), lseek(fd, 0, mode));
      } else if (step == "stat") {
        StatRecord record{};
        Result<std::uint64_t> got = fstat(fd, record);
        if (got) {
          (void)out.print("stat: ", Hex{record.mode, 1}, '\n');
        } else {
          (void)out.print("stat: error ", got.error().number(), '\n');
        }
      } else if (step == "close") {
        print_result("close", close(fd));
      } else if (step == "send") {
        send_pattern(fd, number(next()));
      } else if (step == "expect") {
        expect_pattern(fd, number(next()), false, "received");
      } else if (step == "drain") {
        drain(fd, number(next()));
      } else if (step == "accept") {
        accept_into(fd, slots[number(next()) % 10]);
      } else if (step == "echo") {
        echo_pattern(fd, number(next()));
      } else {
        (void)out.print("unknown step ", step, '\n');
        return 2;
      }
    }
    if (timed) (void)out.print("took ", clock_ms() - step_start, '\n');
  }
  return 0;
}
