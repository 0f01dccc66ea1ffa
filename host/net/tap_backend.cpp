/*
 * Makes a named TAP interface the wire: open() checks the name, opens the tun device, hands the
 * descriptor to the base class and then ties it to the interface with TUNSETIFF.
 */
#include "tap_backend.hpp"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace net {

bool TapBackend::open(const std::string& ifname, std::string& error) {
  ifreq request{};
  // The name must leave room for its closing NUL, which the zeroed request supplies: a 16-byte
  // field takes at most 15 characters.
  if (ifname.empty() || ifname.size() >= sizeof request.ifr_name) {
    error =
        "tap: the interface name must have 1 to " + std::to_string(IFNAMSIZ - 1) + " characters";
    return false;
  }
  int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("tap: cannot open /dev/net/tun: ") + std::strerror(errno);
    return false;
  }
  adopt(fd);
  // Plain Ethernet frames both ways: no packet-information prefix.
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::memcpy(request.ifr_name, ifname.c_str(), ifname.size());
  if (ioctl(fd, TUNSETIFF, &request) != 0) {
    error = "tap: cannot attach to " + ifname + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace net
