/*
 * Parses command-line text that sets up the network device and checks queue sizes. parse_backend
 * picks the back end by its prefix; for slirp it walks the comma-separated items and passes each
 * hostfwd value to parse_host_forward. The back end field changes only after the rest of the text
 * has been accepted, so a failed parse leaves the earlier choice standing.
 */
#include "net_options.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <string_view>

namespace net {

namespace {

// Gives 0 to 15, or -1, so that a bad character differs from the digit 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dotted IPv4 into network byte order.
bool parse_ipv4(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

// Five digits at most keep the value at or below 99999, so it cannot overflow before the range
// check. Signs and spaces are refused, and port is written only on success.
bool parse_port(const std::string& text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool parse_slirp_options(std::string_view rest, NetOptions& options, std::string& error) {
  constexpr std::string_view hostfwd = "hostfwd=";
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    // With no comma left, npos as the length takes the whole remainder, and rest then becomes
    // empty, which ends the loop.
    std::string item(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!item.starts_with(hostfwd)) {
      error = "unknown slirp option " + item + " (hostfwd=...)";
      return false;
    }
    HostForward forward;
    if (!parse_host_forward(item.substr(hostfwd.size()), forward, error)) return false;
    options.forwards.push_back(forward);
  }
  return true;
}

}  // namespace

bool parse_host_forward(const std::string& text, HostForward& forward, std::string& error) {
  // Set before any check, so that each failure below only appends its reason; success clears it.
  error = "hostfwd " + text + ": ";
  std::size_t colon = text.find(':');
  std::string protocol = text.substr(0, colon);
  if (colon == std::string::npos || (protocol != "tcp" && protocol != "udp")) {
    error += "begins with tcp: or udp:";
    return false;
  }
  forward.udp = protocol == "udp";
  std::string rest = text.substr(colon + 1);
  std::size_t dash = rest.find('-');
  if (dash == std::string::npos) {
    error += "needs HOSTADDR:HOSTPORT-GUESTADDR:GUESTPORT";
    return false;
  }
  std::string host = rest.substr(0, dash), guest = rest.substr(dash + 1);
  std::size_t host_colon = host.rfind(':'), guest_colon = guest.rfind(':');
  if (host_colon == std::string::npos || guest_colon == std::string::npos) {
    error += "needs HOSTADDR:HOSTPORT-GUESTADDR:GUESTPORT";
    return false;
  }
  // Only the host's own loopback: a forward must not open the guest to other machines.
  if (!parse_ipv4(host.substr(0, host_colon), forward.host) || (ntohl(forward.host) >> 24) != 127) {
    error += "the host address must be on the loopback, 127.0.0.1 for example";
    return false;
  }
  std::string guest_address = guest.substr(0, guest_colon);
  if (guest_address.empty()) guest_address = "10.0.2.15";
  if (!parse_ipv4(guest_address, forward.guest)) {
    error += "bad guest address " + guest_address;
    return false;
  }
  if (!parse_port(host.substr(host_colon + 1), forward.host_port) ||
      !parse_port(guest.substr(guest_colon + 1), forward.guest_port)) {
    error += "ports are numbers from 1 to 65535";
    return false;
  }
  error.clear();
  return true;
}

bool parse_backend(const std::string& text, NetOptions& options, std::string& error) {
  constexpr std::string_view socket_prefix = "socket:";
  constexpr std::string_view tap_prefix = "tap:";
  if (text == "none") {
    options.backend = NetOptions::Backend::None;
    return true;
  }
  if (text == "slirp" || text.starts_with("slirp,")) {
    // Skips "slirp". What remains is empty or starts with the comma, which is removed next.
    std::string_view rest = std::string_view(text).substr(5);
    if (!rest.empty()) rest.remove_prefix(1);
    if (!parse_slirp_options(rest, options, error)) return false;
    options.backend = NetOptions::Backend::Slirp;
    return true;
  }
  if (text.starts_with(tap_prefix)) {
    std::string name = text.substr(tap_prefix.size());
    if (name.empty()) {
      error = "tap: needs the name of the interface";
      return false;
    }
    options.backend = NetOptions::Backend::Tap;
    options.tap_name = name;
    return true;
  }
  if (text.starts_with(socket_prefix)) {
    std::string path = text.substr(socket_prefix.size());
    if (path.empty()) {
      error = "socket: needs the path of a bound datagram socket";
      return false;
    }
    options.backend = NetOptions::Backend::Socket;
    options.socket_path = path;
    return true;
  }
  error = "unknown network back end " + text + " (slirp, tap:IFNAME, socket:PATH or none)";
  return false;
}

bool parse_mac(const std::string& text, MacAddress& mac) {
  // "xx:xx:xx:xx:xx:xx": 17 characters, a colon after each of the first five pairs.
  if (text.size() != 17) return false;
  // Filled apart from mac, so that a bad later pair leaves the caller's address untouched.
  MacAddress parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // Pair i starts at character 3 * i: the last one, i = 5, takes characters 15 and 16, so no
    // colon follows it. The digits '5' and '2' give 5 << 4 | 2 = 0x52.
    int high = hex_digit(text[3 * i]);
    int low = hex_digit(text[3 * i + 1]);
    if (high < 0 || low < 0) return false;
    if (i < 5 && text[3 * i + 2] != ':') return false;
    parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  mac = parsed;
  return true;
}

// A power of two has a single bit set, so clearing the lowest one leaves 0: 256 & 255 is 0, but
// 300 & 299 is 296. Zero would pass that test too, hence the lower bound.
bool valid_queue_size(std::uint64_t size) {
  return size >= 1 && size <= MAX_QUEUE_SIZE && (size & (size - 1)) == 0;
}

}  // namespace net
