#include "cpu_placement.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace trap {

namespace {

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

bool set_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The claims live in a directory only this user can write, so no one else can
// plant links there or take the locks away.
int claims_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st {};
  if (fstat(dir, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 022) != 0) {
    close(dir);
    return -1;
  }
  return dir;
}

// Takes the lock of `cpu`'s claim file and moves there. The descriptor stays
// open until the process ends, and the claim with it.
bool claim_and_move(int dir, int cpu) {
  std::string name = std::to_string(cpu);
  int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && set_cpu(cpu)) return true;
  close(fd);
  return false;
}

}  // namespace

std::string default_claims_path() {
  return "/tmp/velmora-cpus-" + std::to_string(getuid());
}

std::optional<CpuPlacement> pin_to_one_cpu(std::optional<int> wanted, std::string& error,
                                           const std::string& claims_path) {
  std::vector<int> cpus = allowed_cpus();
  if (cpus.empty()) {
    error = std::string("cannot read the allowed CPUs: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (wanted) {
    if (!set_cpu(*wanted)) {
      error = "CPU " + std::to_string(*wanted) + " cannot be used: " + std::strerror(errno);
      return std::nullopt;
    }
    return CpuPlacement{*wanted, false};
  }
  // Start the search at a place that differs between processes, so that
  // instances starting together do not all race for the first CPU.
  std::size_t first = static_cast<std::size_t>(getpid()) % cpus.size();
  int dir = claims_dir(claims_path);
  if (dir >= 0) {
    for (std::size_t i = 0; i < cpus.size(); ++i) {
      int cpu = cpus[(first + i) % cpus.size()];
      if (claim_and_move(dir, cpu)) {
        close(dir);
        return CpuPlacement{cpu, false};
      }
    }
    close(dir);
  }
  int cpu = cpus[first];
  if (!set_cpu(cpu)) {
    error = "CPU " + std::to_string(cpu) + " cannot be used: " + std::strerror(errno);
    return std::nullopt;
  }
  return CpuPlacement{cpu, true};
}

}  // namespace trap
