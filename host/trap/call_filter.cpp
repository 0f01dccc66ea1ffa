#include "call_filter.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace trap {

namespace {

// Older headers lack the flag that makes an answer switch straight to the
// waiting thread on this CPU rather than waking it through the scheduler.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif
#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif

constexpr std::uint32_t NUMBER_AT = offsetof(seccomp_data, nr);
constexpr std::uint32_t ARCH_AT = offsetof(seccomp_data, arch);

sock_filter statement(std::uint16_t code, std::uint32_t k) {
  return sock_filter{code, 0, 0, k};
}

sock_filter jump_if_equal(std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
  return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, if_true, if_false, k};
}

}  // namespace

std::vector<sock_filter> call_filter_program(const std::vector<std::uint32_t>& quick) {
  std::vector<sock_filter> program;
  // A 32-bit entry is never quick: it stops, and the kernel refuses it.
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, ARCH_AT));
  program.push_back(jump_if_equal(AUDIT_ARCH_X86_64, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, NUMBER_AT));
  // One test per quick number; a match jumps over the rest to the last statement.
  std::size_t count = quick.size();
  for (std::size_t i = 0; i < count; ++i)
    program.push_back(jump_if_equal(quick[i], static_cast<std::uint8_t>(count - i), 0));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  return program;
}

bool install_call_filter(const std::vector<sock_filter>& program) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  sock_fprog fprog{static_cast<unsigned short>(program.size()),
                   const_cast<sock_filter*>(program.data())};
  // Once the kernel has taken a call, only a fatal signal ends its wait: a
  // host signal sent to stop the thread must not withdraw a call that is
  // being served (it would run again on its restart).
  unsigned long flags = SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV;
  // The listener is opened close-on-exec: the exec that follows drops it.
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &fprog) >= 0;
}

base::UniqueFd take_call_listener(pid_t pid, std::string& error) {
  base::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) {
    error = std::string("pidfd_open: ") + std::strerror(errno);
    return {};
  }
  std::error_code failed;
  std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, failed)) {
    std::filesystem::path target = std::filesystem::read_symlink(entry.path(), failed);
    if (failed || target.string() != "anon_inode:seccomp notify") continue;
    int number = std::atoi(entry.path().filename().c_str());
    base::UniqueFd listener(static_cast<int>(syscall(SYS_pidfd_getfd, pidfd.get(), number, 0)));
    if (!listener.valid()) {
      error = std::string("pidfd_getfd: ") + std::strerror(errno);
      return {};
    }
    // Not every Linux has it; without it answers only wake the thread.
    ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP, 0);
    return listener;
  }
  error = "the call filter's listener was not found";
  return {};
}

bool runs_filtered(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Seccomp:", 0) == 0) return line.find('2') != std::string::npos;
  return false;
}

bool Notices::is_quick(std::uint64_t number) const {
  // The filter compares the low 32 bits.
  return std::find(quick_.begin(), quick_.end(), static_cast<std::uint32_t>(number)) !=
         quick_.end();
}

void Notices::add_listener(base::UniqueFd listener) {
  listeners_.push_back(std::move(listener));
}

std::vector<int> Notices::listeners() const {
  std::vector<int> fds;
  for (const base::UniqueFd& fd : listeners_) fds.push_back(fd.get());
  return fds;
}

pid_t Notices::receive(int listener, short revents) {
  // A filter whose guests have all gone hangs up; it would be reported ready
  // on every poll from then on.
  if (!(revents & POLLIN)) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL))
      std::erase_if(listeners_, [&](const base::UniqueFd& fd) { return fd.get() == listener; });
    return -1;
  }
  seccomp_notif notif;
  std::memset(&notif, 0, sizeof notif);
  // A thread killed since the poll took its call with it.
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notif) != 0) return -1;
  Notice notice;
  notice.id = notif.id;
  notice.listener = listener;
  // The filter sees the low 32 bits of the number register, as Linux does.
  notice.entry.number = static_cast<std::uint32_t>(notif.data.nr);
  for (int i = 0; i < 6; ++i) notice.entry.args[i] = notif.data.args[i];
  notice.entry.ip = notif.data.instruction_pointer;
  notice.entry.native = true;
  pid_t tid = static_cast<pid_t>(notif.pid);
  running_.erase(tid);
  waiting_[tid] = notice;
  return tid;
}

Notices::Notice* Notices::find(pid_t tid) {
  auto it = waiting_.find(tid);
  return it == waiting_.end() ? nullptr : &it->second;
}

bool Notices::answer(pid_t tid) {
  auto it = waiting_.find(tid);
  if (it == waiting_.end()) return false;
  seccomp_notif_resp resp;
  std::memset(&resp, 0, sizeof resp);
  resp.id = it->second.id;
  resp.val = it->second.result;
  resp.error = 0;
  int listener = it->second.listener;
  waiting_.erase(it);
  // A thread killed meanwhile takes no answer; its end is reported as a stop.
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
  return true;
}

}  // namespace trap
