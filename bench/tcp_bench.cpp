// TCP bulk transfer through lynxwire and ravelink: a velmora client sends a stream to a
// server of this process, over the user-mode network (the server on the host's loopback,
// reached as 10.0.2.2) and over a TAP device (the Linux stack as the peer), each inside a
// network namespace of its own. The reference is ravelink's raw frame rate, measured in
// the same run by net_bench (full-size frames, streaming): the ratio is the TCP payload
// rate over the raw frame payload rate, what the TCP/IP service keeps of the wire.
//
//   tcp_bench [BYTES]   bytes per transfer (default 4 MiB)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lynx_support.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lynx_test;

constexpr double MIB = 1024.0 * 1024.0;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "tcp_bench: %s\n", why.c_str());
  std::exit(1);
}

// MiB/s of full-size frames streamed through ravelink alone, from net_bench's table.
double raw_frame_rate() {
  std::string command = std::string(BENCH_NET_BENCH) + " 3000";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) fail("cannot run net_bench");
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string size, variant;
    double frames = 0, mib = 0;
    if (fields >> size >> variant >> frames >> mib && size == "1514" && variant == "stream")
      rate = mib;
  }
  if (pclose(pipe) != 0 || rate <= 0) fail("net_bench gave no streaming figure");
  return rate;
}

struct Transfer {
  double mib_per_s = 0;
  std::size_t received = 0;
  long mismatch = -2;
};

// The guest sends BYTES to a server bound at BOUND; the rate runs from the first byte's
// arrival to the last's.
Transfer transfer(const std::string& wire, const sockaddr_in& bound,
                  const std::string& guest_target, std::size_t bytes) {
  TcpServer server(bound);
  if (server.port == 0) fail("cannot listen for the guest");
  Transfer result;
  std::thread peer([&] {
    int fd = server.accept_one(30000);
    if (fd < 0) return;
    std::vector<std::uint8_t> all;
    all.reserve(bytes);
    std::uint8_t buffer[65536];
    Clock::time_point first{}, last{};
    for (;;) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 20000) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (all.empty()) first = Clock::now();
      last = Clock::now();
      all.insert(all.end(), buffer, buffer + n);
    }
    close(fd);
    result.received = all.size();
    result.mismatch = first_mismatch(all);
    double seconds = std::chrono::duration<double>(last - first).count();
    if (seconds > 0) result.mib_per_s = static_cast<double>(all.size()) / MIB / seconds;
  });
  std::string path = "tcp:" + guest_target + ":" + std::to_string(server.port);
  guest::Outcome outcome = run_client(wire, {"configured", "10000", "open", "1", path, "send", "1",
                                             std::to_string(bytes), "close", "1"});
  peer.join();
  if (outcome.status != 0 || result.received != bytes || result.mismatch != -1)
    fail("the transfer over " + wire + " failed:\n" + outcome.out + outcome.err);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4u << 20;
  double raw = raw_frame_rate();
  std::string why;
  if (!guest::enter_own_network(why)) fail("no network namespace here: " + why);
  Transfer slirp = transfer("slirp", loopback(), "10.0.2.2", bytes);
  if (std::system("ip tuntap add dev vtap0 mode tap && ip addr add 10.0.2.2/24 dev vtap0 && "
                  "ip link set vtap0 up") != 0)
    fail("cannot make a TAP device");
  // No DHCP server on this wire: lynxwire takes its static address after four seconds.
  Transfer tap = transfer("tap:vtap0", ipv4("10.0.2.2"), "10.0.2.2", bytes);

  std::printf("TCP bulk transfer, guest client through lynxwire and ravelink to a host server,\n");
  std::printf("%zu bytes each; reference: ravelink's raw frame rate (net_bench, 1514-byte\n",
              bytes);
  std::printf("frames streamed) measured in this run: %.2f MiB/s\n\n", raw);
  std::printf("%-8s %10s %12s %8s\n", "wire", "TCP MiB/s", "raw MiB/s", "ratio");
  std::printf("%-8s %10.2f %12.2f %8.3f\n", "slirp", slirp.mib_per_s, raw, slirp.mib_per_s / raw);
  std::printf("%-8s %10.2f %12.2f %8.3f\n", "tap", tap.mib_per_s, raw, tap.mib_per_s / raw);
  std::printf("\ntarget: ratio 0.5 or better\n");
  return 0;
}
