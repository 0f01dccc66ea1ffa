// Guests as traced Linux processes: the platform the host kernel runs on.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <tuple>

#include "call_filter.hpp"
#include "doorbell.hpp"
#include "tracee.hpp"

namespace trap {

namespace {

class PtracePlatform : public Platform {
 public:
  GuestRef spawn(const std::string& path, const std::vector<std::string>& argv, std::string& error,
                 const std::vector<InheritedFd>& inherit,
                 const std::vector<std::uint32_t>& quick) override {
    int listener = -1;
    const std::vector<std::uint32_t> none;
    const std::vector<std::uint32_t>& filtered = quick_broken_ ? none : quick;
    pid_t pid = spawn_traced(path, argv, error, inherit, filtered, &listener);
    if (pid < 0 && !filtered.empty()) {
      // A filter whose listener cannot be taken over (a sandbox that forbids
      // pidfd_getfd, no /proc) would leave its quick calls unanswered: the guest
      // starts again without one, and so do all after it.
      std::string again;
      pid = spawn_traced(path, argv, again, inherit, none, &listener);
      if (pid >= 0) quick_broken_ = true;
    }
    if (pid < 0) return nullptr;
    // Without a listener the guest runs unfiltered (its Linux lacks the features).
    if (listener < 0) return std::make_shared<Tracee>(pid, nullptr, &stops_);
    notices_.set_quick(quick);
    notices_.add_listener(base::UniqueFd(listener));
    return std::make_shared<Tracee>(pid, &notices_, &stops_);
  }

  GuestRef adopt(pid_t host_tid) override {
    if (!wait_forked_child(host_tid)) return nullptr;
    return make_thread(host_tid);
  }

  GuestRef thread(pid_t host_tid) override { return make_thread(host_tid); }

  void discard(const GuestThread& guest) override {
    guest.kill();
    waitpid(guest.pid(), nullptr, __WALL);
  }

  Waited next_event(bool block, Event& event) override {
    int status = 0;
    pid_t host_tid = -1;
    if (block && bell_held_ && stops_.empty()) {
      bell_held_ = false;
      if (!bell_.rearm()) ringing_ = false;
    }
    if (!stops_.empty()) {
      // Stops a thread's own wait took come first, in their order.
      std::tie(host_tid, status) = stops_.front();
      stops_.pop_front();
    } else {
      host_tid = waitpid(-1, &status, __WALL | (block ? 0 : WNOHANG));
    }
    if (host_tid > 0 && host_tid == bell_.pid()) {
      // The bell rang (or was killed from outside, after which nothing rings).
      Stop stop = decode_stop(status);
      bool gone = stop.kind == Stop::Exited || stop.kind == Stop::Killed;
      if (gone) {
        bell_.lost();
        ringing_ = false;
      } else {
        // It rings again only once it goes on, and it goes on only before a
        // blocking wait: a loop that polls the descriptors itself meanwhile
        // pays nothing for their data (held rings are one pending signal).
        bell_held_ = true;
      }
      return Waited::Readable;
    }
    if (host_tid > 0) {
      event = {host_tid, decode_stop(status)};
      // A thread that stops or ends is in no quick call any more.
      notices_.forget(host_tid);
      return Waited::Event;
    }
    return host_tid < 0 && errno == EINTR ? Waited::Interrupted : Waited::Nothing;
  }

  // A traced child whose stops stand for the descriptors' data: the wait for
  // guests then takes that too, at no extra host call per stop.
  bool wake_on_readable(const std::vector<int>& fds) override {
    std::string error;
    if (bell_.pid() < 0 && !bell_.open(error)) return false;
    for (int fd : fds)
      if (!bell_.watch(fd)) return false;
    ringing_ = true;
    return true;
  }

  bool wakes_on_readable() const override { return ringing_; }

  bool stops_waiting() const override { return !stops_.empty(); }

  std::vector<int> quick_call_fds() const override {
    if (!notices_.any_running()) return {};
    return notices_.listeners();
  }

  bool take_quick_call(int fd, short revents, Event& event) override {
    pid_t tid = notices_.receive(fd, revents);
    if (tid < 0) return false;
    event = {tid, {Stop::Syscall, 0}};
    return true;
  }

 private:
  // Forks and threads of a filtered guest are filtered too; its exec keeps the filter.
  GuestRef make_thread(pid_t host_tid) {
    notices_.forget(host_tid);  // a number used before by a thread now gone
    if (!runs_filtered(host_tid)) return std::make_shared<Tracee>(host_tid, nullptr, &stops_);
    return std::make_shared<Tracee>(host_tid, &notices_, &stops_);
  }

  Notices notices_;
  StopQueue stops_;  // taken by a thread's own wait, not yet handed out
  bool quick_broken_ = false;
  Doorbell bell_;
  bool ringing_ = false;
  bool bell_held_ = false;  // stopped at its last ring, not yet let go on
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
