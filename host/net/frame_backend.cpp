/*
 * Turns the parsed options into one open wire, wrapped in a burst holder when they ask for bursts.
 * A null result means failure, with the reason left in the error string; otherwise the caller owns
 * the wire.
 */
#include "frame_backend.hpp"

#include "burst_backend.hpp"
#include "slirp_backend.hpp"
#include "socket_backend.hpp"
#include "tap_backend.hpp"

namespace net {

namespace {

// An unplugged cable: frames sent go nowhere and none ever arrive.
class NoWire : public FrameBackend {
 public:
  // Reports success, so a sender does not see the frame as refused.
  bool send(std::span<const std::uint8_t>) override { return true; }
  int poll_fd() const override { return -1; }
  void receive(const FrameSink&) override {}
};

std::unique_ptr<FrameBackend> open_wire(const NetOptions& options, std::string& error) {
  switch (options.backend) {
    case NetOptions::Backend::None:
      return std::make_unique<NoWire>();
    case NetOptions::Backend::Socket: {
      auto socket = std::make_unique<SocketBackend>();
      if (!socket->open(options.socket_path, error)) return nullptr;
      return socket;
    }
    case NetOptions::Backend::Slirp: {
      auto slirp = std::make_unique<SlirpBackend>();
      if (!slirp->open(options, error)) return nullptr;
      return slirp;
    }
    case NetOptions::Backend::Tap: {
      auto tap = std::make_unique<TapBackend>();
      if (!tap->open(options.tap_name, error)) return nullptr;
      return tap;
    }
    // Absent ends in the error below, unlike None, which succeeds with an idle wire.
    case NetOptions::Backend::Absent:
      break;
  }
  error = "no network back end configured";
  return nullptr;
}

}  // namespace

std::unique_ptr<FrameBackend> open_backend(const NetOptions& options, std::string& error) {
  std::unique_ptr<FrameBackend> wire = open_wire(options, error);
  // A burst of 0 or 1 holds nothing back. A null wire must stop here, since the wrapper calls its
  // wire unchecked.
  if (!wire || options.rx_burst <= 1) return wire;
  return std::make_unique<BurstBackend>(std::move(wire), options.rx_burst);
}

}  // namespace net
