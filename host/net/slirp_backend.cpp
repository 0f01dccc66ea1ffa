#include "slirp_backend.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outside_guard.hpp"
#include "slirp_network.hpp"

namespace net {

namespace {

// Room for a burst of full-sized frames in each direction of the pair.
constexpr int PAIR_BUFFER_BYTES = 4 << 20;
constexpr std::size_t MAX_REPORTED = 64;

}  // namespace

SlirpBackend::SlirpBackend() = default;

// The network's thread stops before the pair's kernel end closes.
SlirpBackend::~SlirpBackend() {
  network_.reset();
}

bool SlirpBackend::open(const NetOptions& options, std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("network: cannot make a socket pair: ") + std::strerror(errno);
    return false;
  }
  for (int fd : pair) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &PAIR_BUFFER_BYTES, sizeof(int));
  adopt(pair[0]);
  guarded_ = !options.allow_outside;
  SlirpSettings settings;
  settings.dns_forwarder = options.allow_outside;
  settings.forwards = options.forwards;
  network_ = std::make_unique<SlirpNetwork>();
  return network_->start(pair[1], settings, error);
}

bool SlirpBackend::send(std::span<const std::uint8_t> frame) {
  if (guarded_) {
    GuardVerdict verdict = inspect_outgoing(frame);
    if (!verdict.allowed) {
      report_dropped(verdict.why);
      // Dropped as a cable to nowhere would: the guest's send succeeded.
      return true;
    }
  }
  return MessageWire::send(frame);
}

void SlirpBackend::report_dropped(const std::string& why) {
  if (reported_.size() >= MAX_REPORTED || !reported_.insert(why).second) return;
  std::fprintf(stderr,
               "velmora: network: dropped a frame %s: only the host's loopback "
               "(10.0.2.2) is reachable without --net-outside\n",
               why.c_str());
}

}  // namespace net
