// A Unix datagram socket as the wire: every transmitted frame is one datagram
// to the socket bound at a path, and every datagram that socket sends back to
// ours is one received frame. Tests use it to see and inject frames.
#pragma once

#include <cstdint>
#include <string>
#include <deque>
#include <vector>

#include "frame_backend.hpp"

namespace net {

class SocketBackend : public FrameBackend {
 public:
  ~SocketBackend() override;
  // Connects a socket of our own (an autobound abstract name) to PATH.
  bool open(const std::string& path, std::string& error);

  bool send(std::span<const std::uint8_t> frame) override;
  int poll_fd() const override { return fd_; }
  void receive(const FrameSink& sink) override;
  bool flush() override;
  bool output_waiting() const override { return !waiting_.empty(); }

 private:
  // Frames the peer's queue had no room for yet, in order.
  static constexpr std::size_t MAX_WAITING = 4096;
  std::deque<std::vector<std::uint8_t>> waiting_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;  // one datagram, kept between calls
};

}  // namespace net
