// How the machine's network device is wired, as the command line sets it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace net {

using MacAddress = std::array<std::uint8_t, 6>;

constexpr MacAddress DEFAULT_MAC{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr int DEFAULT_IRQ = 11;
constexpr std::uint16_t DEFAULT_QUEUE_SIZE = 256;
constexpr std::uint32_t MAX_QUEUE_SIZE = 32768;

struct NetOptions {
  enum class Backend {
    Absent,  // no network device at all
    None,    // a device with nothing on the wire
    Socket,  // frames as datagrams to and from a Unix datagram socket
    Slirp,   // the user-mode network
    Tap,     // a Linux TAP device
  };
  Backend backend = Backend::Absent;
  std::string socket_path;
  std::string tap_name;
  // The user-mode network may reach every address and use the host's
  // resolver; otherwise only the host's loopback.
  bool allow_outside = false;
  MacAddress mac = DEFAULT_MAC;
  int irq = DEFAULT_IRQ;
  std::uint16_t rx_queue_size = DEFAULT_QUEUE_SIZE;
  std::uint16_t tx_queue_size = DEFAULT_QUEUE_SIZE;
  // Transmitted frames leave, but their buffers never come back to the driver.
  bool hold_tx = false;
  // Received frames are held back until this many have arrived, then all
  // delivered at once; 0 or 1: each as it arrives.
  std::uint32_t rx_burst = 0;
};

// "slirp", "tap:IFNAME", "socket:PATH" or "none"; false with ERROR for anything else.
bool parse_backend(const std::string& text, NetOptions& options, std::string& error);
// Six two-digit hexadecimal bytes joined by ":".
bool parse_mac(const std::string& text, MacAddress& mac);
// A queue size the device can offer: a power of two from 1 to 32768.
bool valid_queue_size(std::uint64_t size);

}  // namespace net
