// Helpers of lynxwire's system tests: the guest client's runs, and real peers on the host
// side (TCP servers, a UDP echo) bound to addresses of this machine only.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "guest_run.hpp"
#include "network_namespace.hpp"

namespace lynx_test {

// Leaves this process in a fresh network namespace with only its loopback, up.
// `velmora run --net WIRE [EXTRA...] --start ravelink --start lynxwire sock_client ARGS`.
guest::Outcome run_client(const std::string& wire, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra = {},
                          std::uint64_t time_limit_s = 120);

// The first line of TEXT that starts with PREFIX (without its line break), or "".
std::string line_with(const std::string& text, const std::string& prefix);
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix);

// Byte I of the test pattern; the guest client computes the same.
std::uint8_t pattern_byte(std::uint64_t i);
// The first index where BYTES differ from the pattern, -1 when none.
long first_mismatch(const std::vector<std::uint8_t>& bytes);
bool send_pattern(int fd, std::size_t total);
// Everything until the peer's end of stream or TIMEOUT_MS of silence.
std::vector<std::uint8_t> read_to_end(int fd, int timeout_ms);

sockaddr_in loopback();
sockaddr_in ipv4(const char* text, std::uint16_t port = 0);

// A TCP listener bound to ADDRESS (port 0: any free one).
struct TcpServer {
  int fd = -1;
  std::uint16_t port = 0;
  explicit TcpServer(const sockaddr_in& address);
  ~TcpServer();
  // One connection within TIMEOUT_MS, or -1.
  int accept_one(int timeout_ms) const;
};

// A port on the host's loopback where nothing listens.
std::uint16_t unused_tcp_port();

// Sends every datagram back to its sender, on a thread of its own.
struct UdpEcho {
  int fd = -1;
  std::uint16_t port = 0;
  std::atomic<bool> running{true};
  std::thread thread;
  explicit UdpEcho(const sockaddr_in& address);
  ~UdpEcho();
  void stop();
};

}  // namespace lynx_test
