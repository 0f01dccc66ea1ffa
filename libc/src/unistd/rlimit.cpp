// Resource limits. The data limit is the kernel's break limit; the descriptor limit is
// the kernel's table size; core files are never written; nothing else is limited.
#include <errno.h>
#include <sys/resource.h>

#include "internal/syscall.hpp"

namespace abi = libc::abi;

namespace {

// The kernel's descriptor table holds this many.
constexpr rlim_t kDescriptorLimit = 1024;

bool known(int resource) {
  return resource >= 0 && resource < RLIM_NLIMITS;
}

}  // namespace

extern "C" {

int getrlimit(int resource, struct rlimit* limit) {
  if (!known(resource)) return libc::fail_with(EINVAL);
  if (resource == RLIMIT_DATA) {
    abi::ResourceLimit old;
    long r = libc::syscall3(abi::SYS_RLIMIT, abi::RESOURCE_DATA, 0, libc::word(&old));
    if (r < 0) return libc::fail(r);
    limit->rlim_cur = old.soft;
    limit->rlim_max = old.hard;
    return 0;
  }
  rlim_t value = RLIM_INFINITY;
  if (resource == RLIMIT_NOFILE) value = kDescriptorLimit;
  if (resource == RLIMIT_CORE) value = 0;  // no core files are ever written
  limit->rlim_cur = value;
  limit->rlim_max = value;
  return 0;
}

int setrlimit(int resource, const struct rlimit* limit) {
  if (!known(resource) || limit->rlim_cur > limit->rlim_max) return libc::fail_with(EINVAL);
  if (resource == RLIMIT_DATA) {
    abi::ResourceLimit want{limit->rlim_cur, limit->rlim_max};
    return static_cast<int>(
        libc::result(libc::syscall3(abi::SYS_RLIMIT, abi::RESOURCE_DATA, libc::word(&want), 0)));
  }
  // Limits the system does not enforce cannot be set: saying yes would be a lie.
  struct rlimit current;
  getrlimit(resource, &current);
  if (limit->rlim_cur == current.rlim_cur && limit->rlim_max == current.rlim_max) return 0;
  return libc::fail_with(EINVAL);
}

}  // extern "C"
