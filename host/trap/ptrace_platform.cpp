// Guests as traced Linux processes: the platform the host kernel runs on.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>

#include "tracee.hpp"

namespace trap {

namespace {

class PtracePlatform : public Platform {
 public:
  GuestRef spawn(const std::string& path, const std::vector<std::string>& argv, std::string& error,
                 const std::vector<InheritedFd>& inherit) override {
    pid_t pid = spawn_traced(path, argv, error, inherit);
    if (pid < 0) return nullptr;
    return std::make_shared<Tracee>(pid);
  }

  GuestRef adopt(pid_t host_tid) override {
    if (!wait_forked_child(host_tid)) return nullptr;
    return std::make_shared<Tracee>(host_tid);
  }

  GuestRef thread(pid_t host_tid) override { return std::make_shared<Tracee>(host_tid); }

  void discard(const GuestThread& guest) override {
    guest.kill();
    waitpid(guest.pid(), nullptr, __WALL);
  }

  Waited next_event(bool block, Event& event) override {
    int status = 0;
    pid_t host_tid = waitpid(-1, &status, __WALL | (block ? 0 : WNOHANG));
    if (host_tid > 0) {
      event = {host_tid, decode_stop(status)};
      return Waited::Event;
    }
    return host_tid < 0 && errno == EINTR ? Waited::Interrupted : Waited::Nothing;
  }
};

}  // namespace

std::optional<std::uint64_t> Tracee::fault_address() const {
  siginfo_t info{};
  if (ptrace(PTRACE_GETSIGINFO, pid_, nullptr, &info) != 0) return std::nullopt;
  if (info.si_signo != SIGSEGV && info.si_signo != SIGBUS) return std::nullopt;
  return reinterpret_cast<std::uint64_t>(info.si_addr);
}

Platform& ptrace_platform() {
  static PtracePlatform platform;
  return platform;
}

}  // namespace trap
