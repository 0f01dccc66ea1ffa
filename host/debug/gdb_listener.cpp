#include "gdb_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace debug {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

// Five digits at most keep the value at or below 99999, so it cannot overflow before the range
// check: "70000" fails there, while "00080" gives 80. PORT is written only on success.
bool parse_port(const std::string& text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool parse_gdb_endpoint(const std::string& text, std::uint16_t& port, std::string& error) {
  std::size_t colon = text.rfind(':');
  std::string port_text = text;
  if (colon != std::string::npos) {
    std::string host = text.substr(0, colon);
    // The host is compared as text, with no name lookup, so "localhost:1234" and ":1234" are both
    // refused.
    if (host != LOOPBACK) {
      error = "only the loopback address " + std::string(LOOPBACK) + " is served, not " + host;
      return false;
    }
    port_text = text.substr(colon + 1);
  }
  if (!parse_port(port_text, port)) {
    error = "not a port: " + port_text;
    return false;
  }
  return true;
}

int listen_loopback(std::uint16_t port, std::string& error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot open a socket: ") + std::strerror(errno);
    return -1;
  }
  int on = 1;
  // Lets a restarted host bind the same port while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    // The message is built before close, which may overwrite errno.
    error = std::string("cannot listen on ") + LOOPBACK + ":" + std::to_string(port) + ": " +
            std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace debug
