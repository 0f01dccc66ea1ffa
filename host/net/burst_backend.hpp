// Holds received frames back until a burst of them has arrived, then hands
// them on together: a test can so fill a receive queue at one stroke.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame_backend.hpp"

namespace net {

class BurstBackend : public FrameBackend {
 public:
  BurstBackend(std::unique_ptr<FrameBackend> wire, std::uint32_t burst);

  bool send(std::span<const std::uint8_t> frame) override { return wire_->send(frame); }
  int poll_fd() const override { return wire_->poll_fd(); }
  void receive(const FrameSink& sink) override;

 private:
  std::unique_ptr<FrameBackend> wire_;
  std::uint32_t burst_;
  std::vector<std::vector<std::uint8_t>> held_;
};

}  // namespace net
