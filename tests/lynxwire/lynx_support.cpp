/*
 * Runs the guest client in a sandbox and plays its peers on the host with plain sockets. Both
 * sides compute the same byte pattern, so a transfer is checked by position without keeping a copy
 * of what was sent. Waits for a connection or for data go through poll with a limit, so a silent
 * guest makes a test fail instead of hang. The servers report a failed set-up only by leaving port
 * at 0, which callers have to check.
 */
#include "lynx_support.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace lynx_test {

// The order of words matters: the wire follows "--net", EXTRA comes before the program and so
// belongs to the run command, and ARGS after it go to the client.
guest::Outcome run_client(const std::string& wire, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra, std::uint64_t time_limit_s) {
  guest::Sandbox sandbox;
  std::vector<std::string> command = {wire};
  command.insert(command.end(), extra.begin(), extra.end());
  command.push_back(PROGRAM_SOCK_CLIENT);
  command.insert(command.end(), args.begin(), args.end());
  guest::Options options;
  options.daemons = {PROGRAM_RAVELINK, PROGRAM_LYNXWIRE};
  options.time_limit_s = time_limit_s;
  return sandbox.run("--net", command, options);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a break still counts: in "a\nb" the second search fails, end becomes 3,
    // and at = 4 ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    at = end + 1;
  }
  return found;
}

std::string line_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found = lines_with(text, prefix);
  return found.empty() ? std::string() : found.front();
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1, so a lost or repeated block of 256 shows up.
std::uint8_t pattern_byte(std::uint64_t i) {
  return static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
}

// An empty or cut-off stream also gives -1, so callers compare the size as well.
long first_mismatch(const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != pattern_byte(i)) return static_cast<long>(i);
  return -1;
}

bool send_pattern(int fd, std::size_t total) {
  std::vector<std::uint8_t> bytes(total);
  for (std::size_t i = 0; i < total; ++i) bytes[i] = pattern_byte(i);
  std::size_t sent = 0;
  while (sent < total) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
    // false result instead of a SIGPIPE that would kill the test process.
    ssize_t n = send(fd, bytes.data() + sent, total - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::uint8_t> read_to_end(int fd, int timeout_ms) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    // The limit applies to each wait, not to the whole stream. Silence, an error and a proper end
    // all return what has arrived so far.
    if (poll(&entry, 1, timeout_ms) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

sockaddr_in ipv4(const char* text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

sockaddr_in loopback() {
  return ipv4("127.0.0.1");
}

TcpServer::TcpServer(const sockaddr_in& address) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in bound = address;
  socklen_t length = sizeof bound;
  // With port 0 the kernel picks one, and only getsockname tells which.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0 &&
      listen(fd, 8) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    port = ntohs(bound.sin_port);
}

TcpServer::~TcpServer() {
  close(fd);
}

// The caller owns the returned descriptor and closes it.
int TcpServer::accept_one(int timeout_ms) const {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return -1;
  return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Looks in the current network namespace, so a test enters its own before asking. The port is
// free, not reserved.
std::uint16_t unused_tcp_port() {
  TcpServer probe(loopback());
  return probe.port;  // closed again when the probe goes
}

UdpEcho::UdpEcho(const sockaddr_in& address) {
  fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound = address;
  socklen_t length = sizeof bound;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    port = ntohs(bound.sin_port);
  // Started last, when the socket is bound and port is set.
  thread = std::thread([this] {
    std::uint8_t buffer[65536];
    while (running) {
      pollfd entry{fd, POLLIN, 0};
      // Waking every 100 ms lets the loop notice that running was cleared; a blocking receive
      // could wait forever.
      if (poll(&entry, 1, 100) <= 0) continue;
      sockaddr_in from{};
      socklen_t from_length = sizeof from;
      ssize_t n =
          recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      // An empty datagram (n = 0) is echoed too.
      if (n >= 0)
        sendto(fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
               from_length);
    }
  });
}

// May be called again, as the destructor does after a test's own call: a joined thread is no
// longer joinable.
void UdpEcho::stop() {
  running = false;
  if (thread.joinable()) thread.join();
}

UdpEcho::~UdpEcho() {
  // The thread has to end before its descriptor is closed, and destroying a joinable std::thread
  // would terminate the process.
  stop();
  close(fd);
}

}  // namespace lynx_test
