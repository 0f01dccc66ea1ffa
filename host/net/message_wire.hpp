// A wire on one non-blocking host descriptor that carries one frame per
// message: a datagram socket, one end of a sequenced-packet pair, or a TAP
// device. The kernel loop never waits for the far end.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "frame_backend.hpp"

namespace net {

class MessageWire : public FrameBackend {
 public:
  ~MessageWire() override;

  bool send(std::span<const std::uint8_t> frame) override;
  int poll_fd() const override { return fd_; }
  void receive(const FrameSink& sink) override;
  bool flush() override;
  bool output_waiting() const override { return !waiting_.empty(); }

 protected:
  // Takes ownership of FD, which must be non-blocking.
  void adopt(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

 private:
  // Frames the far end had no room for yet, in order.
  static constexpr std::size_t MAX_WAITING = 4096;
  std::deque<std::vector<std::uint8_t>> waiting_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;  // one message, kept between calls
};

}  // namespace net
