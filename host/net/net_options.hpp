// How the machine's network device is wired, as the command line sets it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

using MacAddress = std::array<std::uint8_t, 6>;

constexpr MacAddress DEFAULT_MAC{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr int DEFAULT_IRQ = 11;
constexpr std::uint16_t DEFAULT_QUEUE_SIZE = 256;
constexpr std::uint32_t MAX_QUEUE_SIZE = 32768;

// A user-mode network port forward: connections (or datagrams) to HOST:HOST_PORT on the
// host reach GUEST:GUEST_PORT inside. Addresses are IPv4 in network byte order.
struct HostForward {
  bool udp = false;
  std::uint32_t host = 0;
  std::uint16_t host_port = 0;
  std::uint32_t guest = 0;
  std::uint16_t guest_port = 0;
};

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
  // slirp's forwards from the host's loopback into the guest.
  std::vector<HostForward> forwards;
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
// slirp takes options after commas: hostfwd=tcp:HOSTADDR:HOSTPORT-[GUESTADDR]:GUESTPORT
// (or udp:), repeatable, with HOSTADDR on the host's loopback (127.0.0.0/8).
bool parse_backend(const std::string& text, NetOptions& options, std::string& error);
// Six two-digit hexadecimal bytes joined by ":".
// One hostfwd value, "tcp:127.0.0.1:8080-:80"; false with ERROR.
bool parse_host_forward(const std::string& text, HostForward& forward, std::string& error);
bool parse_mac(const std::string& text, MacAddress& mac);
// A queue size the device can offer: a power of two from 1 to 32768.
bool valid_queue_size(std::uint64_t size);

}  // namespace net
