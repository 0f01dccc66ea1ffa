#include "net_options.hpp"

#include <cctype>
#include <string_view>

namespace net {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_backend(const std::string& text, NetOptions& options, std::string& error) {
  constexpr std::string_view socket_prefix = "socket:";
  constexpr std::string_view tap_prefix = "tap:";
  if (text == "none") {
    options.backend = NetOptions::Backend::None;
    return true;
  }
  if (text == "slirp") {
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
  MacAddress parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    int high = hex_digit(text[3 * i]);
    int low = hex_digit(text[3 * i + 1]);
    if (high < 0 || low < 0) return false;
    if (i < 5 && text[3 * i + 2] != ':') return false;
    parsed[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  mac = parsed;
  return true;
}

bool valid_queue_size(std::uint64_t size) {
  return size >= 1 && size <= MAX_QUEUE_SIZE && (size & (size - 1)) == 0;
}

}  // namespace net
