// The wire behind the emulated network device: where transmitted frames go
// and received frames come from. Back ends never block the kernel loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "net_options.hpp"

namespace net {

using FrameSink = std::function<void(std::span<const std::uint8_t> frame)>;

class FrameBackend {
 public:
  virtual ~FrameBackend() = default;
  // Puts one Ethernet frame on the wire; false when the wire did not take it.
  virtual bool send(std::span<const std::uint8_t> frame) = 0;
  // The host descriptor that becomes readable when frames arrive; -1: none.
  virtual int poll_fd() const = 0;
  // Hands every frame that has arrived so far to SINK, without waiting.
  virtual void receive(const FrameSink& sink) = 0;
  // Sends what the wire could not take at once; true when nothing waits.
  virtual bool flush() { return true; }
  virtual bool output_waiting() const { return false; }
};

// The back end OPTIONS choose (with its receive burst); null with ERROR when
// it cannot be opened.
std::unique_ptr<FrameBackend> open_backend(const NetOptions& options, std::string& error);

}  // namespace net
