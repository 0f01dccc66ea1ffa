// Calls answered without a stop. A guest runs under a seccomp filter that
// hands the calls named "quick" to the host kernel as user notifications: the
// calling thread waits inside Linux while the kernel reads its arguments and
// memory and sends the result, with no ptrace stop, no register access and no
// wait for the thread. Every other call still stops the thread for ptrace
// (a seccomp trace stop), where its registers can be read and changed. No
// call is ever let through to Linux except the ones the host kernel injects.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/unique_fd.hpp"
#include "platform.hpp"

namespace trap {

// The filter program for QUICK call numbers; it lives as long as the vector.
std::vector<sock_filter> call_filter_program(const std::vector<std::uint32_t>& quick);

// In a child about to exec, after it is traced: installs PROGRAM. The child
// makes no call the filter would hand out as a notification until its exec,
// since nobody would answer it. False (errno set) when Linux refuses.
bool install_call_filter(const std::vector<sock_filter>& program);

// The notification descriptor of the filter that process PID installed, taken
// over from it while it is stopped; invalid with ERROR when it cannot be had.
base::UniqueFd take_call_listener(pid_t pid, std::string& error);

// Whether host thread TID runs under a call filter.
bool runs_filtered(pid_t tid);

// Calls waiting for an answer, by the host thread that made them.
class Notices {
 public:
  struct Notice {
    std::uint64_t id = 0;
    int listener = -1;
    SyscallEntry entry{};
    std::int64_t result = 0;
  };

  // The numbers the filters hand out.
  void set_quick(const std::vector<std::uint32_t>& quick) { quick_ = quick; }
  bool is_quick(std::uint64_t number) const;

  void add_listener(base::UniqueFd listener);
  // The descriptors to poll: readable while a notification waits.
  std::vector<int> listeners() const;
  // Takes the notification waiting on LISTENER, of which a poll reported
  // REVENTS, into the table; the thread that made it, or -1 when none was
  // there (its thread died first) or the listener has no guest left (it is
  // then dropped).
  pid_t receive(int listener, short revents);
  // The call TID waits in, if any.
  Notice* find(pid_t tid);
  // Sends TID's answer and forgets the call; false when nothing was waiting.
  bool answer(pid_t tid);
  // Forgets TID's call and that it runs (it stopped, or died).
  void forget(pid_t tid) {
    waiting_.erase(tid);
    running_.erase(tid);
  }
  // TID runs, and may make a quick call; or runs with every call stopping.
  void running(pid_t tid, bool quick) {
    if (quick)
      running_.insert(tid);
    else
      running_.erase(tid);
  }
  // Whether a quick call can come at all.
  bool any_running() const { return !running_.empty(); }

 private:
  std::vector<std::uint32_t> quick_;
  std::vector<base::UniqueFd> listeners_;
  std::unordered_map<pid_t, Notice> waiting_;
  std::unordered_set<pid_t> running_;
};

}  // namespace trap
