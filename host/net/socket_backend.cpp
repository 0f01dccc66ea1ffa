#include "socket_backend.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

namespace {

// Larger than any frame a network device carries; longer datagrams are cut
// and therefore dropped.
constexpr std::size_t MAX_DATAGRAM = 65536;
// A flood of datagrams must not starve the guests: the rest waits for the
// loop's next turn.
constexpr int MAX_PER_TURN = 256;

}  // namespace

SocketBackend::~SocketBackend() {
  if (fd_ >= 0) close(fd_);
}

bool SocketBackend::open(const std::string& path, std::string& error) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  if (path.size() >= sizeof peer.sun_path) {
    error = "network socket path too long: " + path;
    return false;
  }
  std::memcpy(peer.sun_path, path.c_str(), path.size() + 1);
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = std::string("network socket: ") + std::strerror(errno);
    return false;
  }
  // Binding only the family autobinds a unique abstract name, so the peer
  // has an address to answer to and no file is left behind.
  sa_family_t family = AF_UNIX;
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&family), sizeof family) != 0 ||
      connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = "cannot connect to the network socket " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The kernel loop never waits for the peer: a frame its queue has no room
// for waits here, in order, and goes out with a later flush. Only a peer
// that falls thousands of frames behind loses any.
bool SocketBackend::send(std::span<const std::uint8_t> frame) {
  if (waiting_.empty()) {
    ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(frame.size())) return true;
    if (sent >= 0 || (errno != EAGAIN && errno != ENOBUFS && errno != EINTR)) return false;
  }
  if (waiting_.size() >= MAX_WAITING) return false;
  waiting_.emplace_back(frame.begin(), frame.end());
  return true;
}

bool SocketBackend::flush() {
  while (!waiting_.empty()) {
    const std::vector<std::uint8_t>& frame = waiting_.front();
    ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == ENOBUFS || errno == EINTR)) return false;
    // Sent, or refused for good: either way it leaves the queue.
    waiting_.pop_front();
  }
  return true;
}

void SocketBackend::receive(const FrameSink& sink) {
  // The loop calls this often; the buffer is made once.
  if (buffer_.empty()) buffer_.resize(MAX_DATAGRAM);
  for (int turn = 0; turn < MAX_PER_TURN; ++turn) {
    // Connected: only datagrams from the peer arrive here.
    ssize_t n = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (n == 0 || static_cast<std::size_t>(n) > buffer_.size()) continue;
    sink(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace net
