// The guest side of the network benchmark: frames through "network:" to the wire, which
// sends each one back.
//
//   pingpong SIZE COUNT          writes a frame and reads it back, COUNT times
//   stream SIZE COUNT WINDOW     keeps up to WINDOW frames out, reading as they return
//
// Every frame carries its sequence number; each one read must be the next expected, of
// SIZE bytes. Exit status: 0 when all COUNT came back in order, else the step that failed.
#include <cstdint>
#include <string_view>

#include "entry.hpp"
#include "syscall.hpp"

using namespace tessel;
namespace abi = velmora::abi;

namespace {

enum Status : std::int32_t {
  OK = 0,
  BAD_ARGUMENTS = 1,
  NO_DEVICE = 2,
  WRITE_FAILED = 3,
  READ_FAILED = 4,
  TIMED_OUT = 5,
  WRONG_FRAME = 6,
};

constexpr std::uint64_t MAX_FRAME = 2038;
constexpr std::uint64_t HEADER = 14;  // destination, source, type
constexpr std::uint64_t SEQUENCE_END = HEADER + 8;
// Only there so that a lost frame ends the run instead of hanging it.
constexpr std::uint64_t HANG_GUARD_MS = 10000;

std::uint8_t out_frame[MAX_FRAME];
std::uint8_t in_frame[4096];

Optional<std::uint64_t> number_argument(std::uint64_t index) {
  std::string_view text = argument(index);
  if (text.empty()) return {};
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A broadcast frame of a locally administered sender and the local experimental type,
// so that it is a sound Ethernet frame whatever the wire does with it.
void build_frame(std::uint64_t size) {
  const std::uint8_t header[HEADER] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
                                       0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xB5};
  for (std::uint64_t i = 0; i < HEADER; ++i) out_frame[i] = header[i];
  for (std::uint64_t i = SEQUENCE_END; i < size; ++i)
    out_frame[i] = static_cast<std::uint8_t>(i * 7 + 1);
}

void stamp(std::uint64_t sequence) {
  for (std::uint64_t i = 0; i < 8; ++i)
    out_frame[HEADER + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
}

std::uint64_t sequence_of(const std::uint8_t* frame) {
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(frame[HEADER + i]) << (8 * i);
  return value;
}

bool is_again(const Result<std::uint64_t>& result) {
  return !result.is_ok() && result.error().number() == abi::ERR_AGAIN;
}

bool wait_readable(std::uint64_t fd) {
  PollEntry entry{static_cast<std::int32_t>(fd), abi::POLL_READABLE, 0};
  Result<std::uint64_t> ready = poll(Slice<PollEntry>(&entry, 1), std::uint64_t{HANG_GUARD_MS});
  return ready.is_ok() && ready.value() == 1;
}

// One frame written; error 11 (every transmit slot busy) means try again.
Result<std::uint64_t> send(std::uint64_t fd, std::uint64_t size, std::uint64_t sequence) {
  stamp(sequence);
  return write(fd, Bytes(out_frame, size));
}

class Receiver {
 public:
  Receiver(std::uint64_t fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t received() const { return received_; }

  // Takes one waiting frame: true when there was one; a failure sets the status.
  bool take(Status& status) {
    Result<std::uint64_t> got = read(fd_, MutBytes(in_frame, sizeof in_frame));
    if (is_again(got)) return false;
    if (!got.is_ok()) {
      status = READ_FAILED;
      return false;
    }
    if (got.value() != size_ || sequence_of(in_frame) != received_) {
      status = WRONG_FRAME;
      return false;
    }
    ++received_;
    return true;
  }

 private:
  std::uint64_t fd_;
  std::uint64_t size_;
  std::uint64_t received_ = 0;
};

Status ping_pong(std::uint64_t fd, std::uint64_t size, std::uint64_t count) {
  Receiver receiver(fd, size);
  for (std::uint64_t i = 0; i < count; ++i) {
    Result<std::uint64_t> sent = send(fd, size, i);
    while (is_again(sent)) {
      (void)sched_yield();
      sent = send(fd, size, i);
    }
    if (!sent.is_ok()) return WRITE_FAILED;
    Status status = OK;
    // A readable event can be left over from a frame already read: wait again then.
    while (receiver.received() == i) {
      if (!wait_readable(fd)) return TIMED_OUT;
      if (!receiver.take(status) && status != OK) return status;
    }
  }
  return OK;
}

Status stream(std::uint64_t fd, std::uint64_t size, std::uint64_t count, std::uint64_t window) {
  Receiver receiver(fd, size);
  std::uint64_t sent = 0;
  while (receiver.received() < count) {
    bool refused = false;
    while (sent < count && sent - receiver.received() < window) {
      Result<std::uint64_t> result = send(fd, size, sent);
      if (is_again(result)) {
        refused = true;
        break;
      }
      if (!result.is_ok()) return WRITE_FAILED;
      ++sent;
    }
    Status status = OK;
    bool took = false;
    while (receiver.take(status)) took = true;
    if (status != OK) return status;
    if (took) continue;
    if (sent == receiver.received()) {
      // Refused with nothing out: the slots come back as the device finishes.
      if (refused) (void)sched_yield();
      continue;
    }
    if (!wait_readable(fd)) return TIMED_OUT;
  }
  return OK;
}

}  // namespace

int main() {
  std::string_view mode = argument(1);
  std::uint64_t size = number_argument(2).value_or(0);
  std::uint64_t count = number_argument(3).value_or(0);
  std::uint64_t window = number_argument(4).value_or(0);
  if (size < SEQUENCE_END || size > MAX_FRAME) return BAD_ARGUMENTS;
  Result<std::uint64_t> fd = open("network:", abi::OPEN_RDWR);
  if (!fd.is_ok()) return NO_DEVICE;
  build_frame(size);
  if (mode == "pingpong") return ping_pong(fd.value(), size, count);
  if (mode == "stream" && window > 0) return stream(fd.value(), size, count, window);
  return BAD_ARGUMENTS;
}
