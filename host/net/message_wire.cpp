#include "message_wire.hpp"

#include <unistd.h>

#include <cerrno>

namespace net {

namespace {

// Larger than any frame a network device carries; a longer message is cut
// and therefore dropped.
constexpr std::size_t MAX_MESSAGE = 65536;
// A flood of frames must not starve the guests: the rest waits for the
// loop's next turn.
constexpr int MAX_PER_TURN = 256;

bool would_block(int error) {
  return error == EAGAIN || error == ENOBUFS || error == EINTR;
}

}  // namespace

MessageWire::~MessageWire() {
  if (fd_ >= 0) close(fd_);
}

// A frame the far end has no room for waits here, in order, and goes out
// with a later flush. Only a peer that falls thousands of frames behind
// loses any.
bool MessageWire::send(std::span<const std::uint8_t> frame) {
  if (waiting_.empty()) {
    ssize_t sent = ::write(fd_, frame.data(), frame.size());
    if (sent == static_cast<ssize_t>(frame.size())) return true;
    if (sent >= 0 || !would_block(errno)) return false;
  }
  if (waiting_.size() >= MAX_WAITING) return false;
  waiting_.emplace_back(frame.begin(), frame.end());
  return true;
}

bool MessageWire::flush() {
  while (!waiting_.empty()) {
    const std::vector<std::uint8_t>& frame = waiting_.front();
    ssize_t sent = ::write(fd_, frame.data(), frame.size());
    if (sent < 0 && would_block(errno)) return false;
    // Sent, or refused for good: either way it leaves the queue.
    waiting_.pop_front();
  }
  return true;
}

void MessageWire::receive(const FrameSink& sink) {
  // The loop calls this often; the buffer is made once.
  if (buffer_.empty()) buffer_.resize(MAX_MESSAGE + 1);
  for (int turn = 0; turn < MAX_PER_TURN; ++turn) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // An empty message is no frame; an overlong one was cut.
    if (n == 0 || static_cast<std::size_t>(n) > MAX_MESSAGE) continue;
    sink(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace net
