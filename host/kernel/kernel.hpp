// The kernel: processes, schemes, and the one event loop that owns every
// ptrace request.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hw/events.hpp"
#include "hw/machine.hpp"
#include "namespace.hpp"
#include "process.hpp"
#include "scheme.hpp"

namespace kernel {

// The descriptor number of the DMA memory file inside every guest.
constexpr int GUEST_MEMORY_FD = 200;

struct KernelOptions {
  std::string root_dir;
  std::string initfs_dir;
  std::uint64_t brk_limit = 0;  // 0: no limit beyond the host's
  bool trace = false;           // print every system call on standard error
  std::uint64_t max_processes = 1024;  // processes of one run, ended ones not waited for included
  hw::MachineOptions machine;
};

class Kernel : public hw::EventQueue {
 public:
  explicit Kernel(KernelOptions options);
  ~Kernel();

  // Opens the name space and the event sources; false with ERROR if not.
  bool start(std::string& error);

  // Starts a velmora executable as user UID. Returns the process or null with ERROR.
  Process* spawn(const std::string& path, const std::vector<std::string>& argv, std::uint32_t uid,
                 std::string& error);

  // Runs the event loop until DONE holds or no process is left.
  void run_until(const std::function<bool()>& done);
  // Ends every process and waits until the host has reaped them.
  void shut_down();
  // True once a terminating signal asked the host kernel to stop.
  bool interrupted() const { return interrupted_; }

  // --- services for system calls and kernel objects ---
  const KernelOptions& options() const { return options_; }
  const Namespace& names() const { return names_; }
  std::uint64_t now_ms() const;
  Process* process(std::uint64_t pid);
  // Processes of this run that have not been waited for.
  std::uint64_t process_count() const;

  // A copy of PARENT running as host process HOST_PID, which the parent's
  // host fork left stopped; it starts running at once.
  Process* adopt_fork(Process& parent, pid_t host_pid);
  // Forgets the ended process PID for good (its parent has waited for it).
  void reap(std::uint64_t pid);
  // The children of PARENT that match PID (0: any).
  std::vector<Process*> children(std::uint64_t parent, std::uint64_t pid);
  // Wakes up to COUNT processes of P's address space waiting on ADDRESS.
  std::uint64_t futex_wake(Process& p, std::uint64_t address, std::uint64_t count);

  // Ends P with kernel STATUS (exit code, or negated signal number).
  void terminate(Process& p, std::int64_t status);
  // A write to a pipe without readers: ends P by signal 13 unless it has
  // asked for something else.
  void raise_broken_pipe(Process& p);

  std::shared_ptr<Scheme> find_scheme(const std::string& name);
  // Registers NAME for P; the negated error when it cannot be.
  std::int64_t register_scheme(Process& p, const std::string& name,
                               std::shared_ptr<Scheme>& scheme);

  FileRef stdio(int fd) const { return stdio_[fd]; }
  hw::Machine& machine() { return *machine_; }

  // Timed events of the device models, run from the loop.
  std::uint64_t now_us() const override;
  std::uint64_t schedule(std::uint64_t delay_us, std::function<void()> action) override;
  void cancel(std::uint64_t id) override;

 private:
  void reap_stops();
  void on_host_stop(pid_t host_pid, int status);
  void on_stop(Process& p, int status);
  void on_syscall(Process& p);
  // Runs P's pending call once; true when it finished.
  bool attempt(Process& p);
  void finish(Process& p, std::int64_t result);
  bool retry_blocked();
  void wait_for_events();
  void drain_signals();
  void forget_host_pid(pid_t host_pid);
  bool run_due_events();
  // Emulates the port I/O instruction P faulted on; false if it was none.
  bool emulate_port_io(Process& p);

  KernelOptions options_;
  Namespace names_;
  int signal_fd_ = -1;
  bool interrupted_ = false;
  std::uint64_t next_pid_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Process>> processes_;
  std::map<pid_t, std::uint64_t> by_host_pid_;
  std::map<std::string, std::shared_ptr<Scheme>> schemes_;
  std::map<std::string, std::uint32_t> scheme_holders_;  // name -> user of its last daemon
  std::vector<std::uint64_t> reaped_;
  FileRef stdio_[3];
  std::unique_ptr<hw::Machine> machine_;
  std::uint64_t next_event_id_ = 1;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;  // (due, id)
  std::map<std::uint64_t, std::uint64_t> event_due_;                                  // id -> due
};

}  // namespace kernel
