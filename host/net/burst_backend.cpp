/*
 * Copies each arriving frame and hands the held ones on, in order, once their number reaches the
 * burst size.
 */
#include "burst_backend.hpp"

#include <utility>

namespace net {

BurstBackend::BurstBackend(std::unique_ptr<FrameBackend> wire, std::uint32_t burst)
    : wire_(std::move(wire)), burst_(burst) {}

void BurstBackend::receive(const FrameSink& sink) {
  wire_->receive([this](std::span<const std::uint8_t> frame) {
    held_.emplace_back(frame.begin(), frame.end());
  });
  // One call can overshoot: with a burst of 4, 3 held and 5 new, all 8 go on.
  if (held_.size() < burst_) return;
  std::vector<std::vector<std::uint8_t>> burst = std::move(held_);
  held_.clear();
  for (const auto& frame : burst) sink(frame);
}

}  // namespace net
