/*
 * Moves the calling process into its own network namespace and probes for TAP support. The
 * namespace is first requested directly; only a refusal with EPERM leads through a user namespace,
 * after which the request is repeated. The loopback is raised last, in the namespace just entered.
 * A failure part way does not undo the steps before it.
 */
#include "network_namespace.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace guest {

namespace {

bool write_file(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Becomes user and group 0 of a new user namespace, mapped to the caller's own ids.
bool enter_own_user_namespace(std::string& why) {
  // Read before unshare: inside the new namespace, ids without a map read as the overflow ids.
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER) != 0) {
    why = std::string("unprivileged user namespaces are off: ") + std::strerror(errno);
    return false;
  }
  // Without privilege, gid_map can be written only after setgroups is denied, so the order
  // matters. For uid 1000 the map line is "0 1000 1".
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    why = std::string("cannot map ids in a user namespace: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool loopback_up(std::string& why) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // Added to the flags just read, because SIOCSIFFLAGS sets the whole flag word.
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  if (!up) why = std::string("cannot bring up the loopback: ") + std::strerror(errno);
  if (fd >= 0) close(fd);
  return up;
}

}  // namespace

bool enter_own_network(std::string& why) {
  if (unshare(CLONE_NEWNET) != 0) {
    if (errno != EPERM || !enter_own_user_namespace(why)) {
      if (why.empty()) why = std::strerror(errno);
      return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
      why = std::string("no network namespace in a user namespace: ") + std::strerror(errno);
      return false;
    }
  }
  return loopback_up(why);
}

bool tap_available(std::string& why) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("/dev/net/tun: ") + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace guest
