// The device adapter: Ethernet frames between the stack and the network device scheme, and
// the interface's hardware address. The only code that touches "network:".
#pragma once

#include <cstdint>
#include <string_view>

#include "result.hpp"
#include "stack/stack.hpp"
#include "string.hpp"

namespace lynxwire {

class FrameDevice final : public stack::Link {
 public:
  // Opens the frame channel "network:" read-write.
  static tessel::Result<FrameDevice> open();

  std::uint64_t fd() const { return fd_; }
  tessel::Optional<tessel::ByteVec> receive_frame() override;
  void send_frame(std::size_t length, void (*fill)(void* context, std::uint8_t* frame),
                  void* context) override;

 private:
  explicit FrameDevice(std::uint64_t fd) : fd_(fd) {}
  std::uint64_t fd_;
};

struct HardwareAddress {
  std::uint8_t bytes[6] = {};
  tessel::String text;  // trimmed, as read
};

// Reads "network:mac"; an unreadable text reads as empty.
HardwareAddress read_hardware_address();

}  // namespace lynxwire
