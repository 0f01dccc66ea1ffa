#include "socket_backend.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace net {

bool SocketBackend::open(const std::string& path, std::string& error) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  if (path.size() >= sizeof peer.sun_path) {
    error = "network socket path too long: " + path;
    return false;
  }
  std::memcpy(peer.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("network socket: ") + std::strerror(errno);
    return false;
  }
  adopt(fd);
  // Binding only the family autobinds a unique abstract name, so the peer
  // has an address to answer to and no file is left behind. Connected, only
  // the peer's datagrams arrive.
  sa_family_t family = AF_UNIX;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&family), sizeof family) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = "cannot connect to the network socket " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace net
