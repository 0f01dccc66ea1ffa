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
#include "syscall_table.hpp"

namespace kernel {

class Debugger;

// The descriptor number of the DMA memory file inside every guest.
constexpr int GUEST_MEMORY_FD = 200;

// The host signal that stops a running guest thread so that the kernel can deliver a
// signal to it (a real-time one: nothing else sends it).
constexpr int INTERRUPT_SIGNAL = 40;

// Signals whose default action is to do nothing.
bool ignored_by_default(std::uint64_t sig);

struct KernelOptions {
  std::string root_dir;
  std::string initfs_dir;
  std::uint64_t brk_limit = 0;         // 0: no limit beyond the host's
  std::uint64_t max_processes = 1024;  // processes of one run, ended ones not waited for included
  hw::MachineOptions machine;
};

class Kernel : public hw::EventQueue {
 public:
  // SYSCALLS: the handlers the kernel's processes can call; PLATFORM runs them.
  explicit Kernel(KernelOptions options, SyscallTable syscalls = {},
                  trap::Platform& platform = trap::ptrace_platform());
  ~Kernel();

  // Opens the name space and the event sources; false with ERROR if not.
  bool start(std::string& error);

  // Starts a velmora executable as user UID. Returns the process or null with ERROR.
  // HELD: it stays stopped before its first instruction, for a debugger.
  Process* spawn(const std::string& path, const std::vector<std::string>& argv, std::uint32_t uid,
                 std::string& error, bool held = false);

  // Runs the event loop until DONE holds or no process is left.
  void run_until(const std::function<bool()>& done);
  // Ends every process and waits until the host has reaped them.
  void shut_down();
  // True once a terminating signal asked the host kernel to stop.
  bool interrupted() const { return interrupted_; }
  // The host signal that asked the run to stop, once one did.
  int stop_signal() const;

  // --- services for system calls and kernel objects ---
  const KernelOptions& options() const { return options_; }
  trap::Platform& platform() { return platform_; }
  const Namespace& names() const { return names_; }
  std::uint64_t now_ms() const;
  Process* process(std::uint64_t pid);
  // Processes of this run that have not been waited for.
  std::uint64_t process_count() const;

  // A copy of PARENT running as GUEST, which CALLER's host fork left
  // stopped; it starts running at once.
  Process* adopt_fork(Process& parent, const Thread& caller, trap::GuestRef guest);
  // A new thread of P, GUEST, which a host clone left stopped; it does not run until
  // resumed.
  Thread& adopt_thread(Process& p, trap::GuestRef guest);
  // Ends thread T of P (its own thread_exit); the last one ends the process.
  void end_thread(Process& p, Thread& t);
  // Lets a stopped thread run on.
  void resume_thread(Process& p, Thread& t);
  // After an exec: T is the only thread left, now the host thread group's leader.
  void keep_only_thread(Process& p, Thread& t);
  // Forgets the ended process PID for good (its parent has waited for it).
  void reap(std::uint64_t pid);
  // The children of PARENT that match PID (0: any).
  std::vector<Process*> children(std::uint64_t parent, std::uint64_t pid);
  // Wakes up to COUNT threads of P waiting on ADDRESS.
  std::uint64_t futex_wake(Process& p, std::uint64_t address, std::uint64_t count);

  // Ends P with kernel STATUS (exit code, or negated signal number).
  void terminate(Process& p, std::int64_t status);
  // A write to a pipe without readers: ends P by signal 13 unless it has
  // asked for something else.
  void raise_broken_pipe(Process& p);

  // --- signals ---
  // Sends SIG to process P, or to thread T of it alone.
  // SENDER, a thread of P that does not block SIG, takes it itself: its handler has run
  // by the time the sending call returns, as raise promises.
  void post_signal(Process& p, std::uint64_t sig, Thread* sender = nullptr);
  void post_thread_signal(Process& p, Thread& t, std::uint64_t sig);
  // Acts on whatever P has pending that some thread can take now.
  void dispatch_signals(Process& p);
  // True when T could take a signal P or T has pending now.
  bool signal_deliverable(const Process& p, const Thread& t) const;
  // At a stop of T: delivers one pending signal (a handler frame, or the default
  // action). False when that ended the process.
  bool deliver_signal(Process& p, Thread& t);
  // sigreturn: restores what the frame at the stack pointer saved; the call's result
  // is the restored rax, or a negated error.
  std::int64_t return_from_signal(Process& p, Thread& t);

  // --- the debugger ---
  // Serves the debugger that connects to LISTEN_FD (which it takes) for the first
  // thread of P, which spawn has left held.
  void debug(Process& p, int listen_fd);
  // Lets T, held for the debugger, go on as though host signal SIG (0: none) had
  // stopped it: a fault is then delivered or ends P as it would have at once.
  void release_from_debugger(Process& p, Thread& t, int sig);

  std::shared_ptr<Scheme> find_scheme(const std::string& name);
  // Registers NAME for P; the negated error when it cannot be.
  std::int64_t register_scheme(Process& p, const std::string& name,
                               std::shared_ptr<Scheme>& scheme);

  FileRef stdio(int fd) const { return stdio_[fd]; }
  LockTable& locks() { return locks_; }
  hw::Machine& machine() { return *machine_; }

  // Timed events of the device models, run from the loop.
  std::uint64_t now_us() const override;
  std::uint64_t schedule(std::uint64_t delay_us, std::function<void()> action) override;
  void cancel(std::uint64_t id) override;

 private:
  void reap_stops();
  void on_host_stop(const trap::Event& event);
  void wires_readable();
  void on_stop(Process& p, Thread& t, const trap::Stop& stop);
  void on_signal_stop(Process& p, Thread& t, int sig);
  // What a host signal stop means for the guest: a kick, a fault, or nothing.
  void take_host_signal(Process& p, Thread& t, int sig);
  void on_syscall(Process& p, Thread& t);
  // Runs T's pending call once; true when it finished.
  bool attempt(Process& p, Thread& t);
  void finish(Process& p, Thread& t, std::int64_t result);
  // Ends T's blocked call early for a signal it is to take.
  void interrupt_call(Process& p, Thread& t);
  void drop_joined_threads();
  bool retry_blocked();
  void wait_for_events();
  void drain_signals();
  void forget_host_pid(pid_t host_pid);
  bool run_due_events();
  // Emulates the port I/O instruction P faulted on; false if it was none.
  bool emulate_port_io(Process& p, Thread& t);
  // One line on standard error when a signal ended P.
  void report_death(const Process& p) const;

  KernelOptions options_;
  SyscallTable syscalls_;
  trap::Platform& platform_;
  Namespace names_;
  int signal_fd_ = -1;
  // Stops may wait uncollected: the signal descriptor was read since the last wait.
  bool stops_may_wait_ = true;
  // The platform's wait for guests also ends when the devices' descriptors have data.
  bool devices_wake_ = false;
  bool interrupted_ = false;
  bool shutting_down_ = false;
  std::uint64_t next_pid_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Process>> processes_;
  struct HostThread {
    std::uint64_t pid;
    std::uint64_t tid;
  };
  std::map<pid_t, HostThread> by_host_pid_;
  std::map<std::string, std::shared_ptr<Scheme>> schemes_;
  std::map<std::string, std::uint32_t> scheme_holders_;  // name -> user of its last daemon
  std::vector<std::uint64_t> reaped_;
  FileRef stdio_[3];
  LockTable locks_;
  std::unique_ptr<hw::Machine> machine_;
  std::uint64_t next_event_id_ = 1;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::function<void()>> events_;  // (due, id)
  std::map<std::uint64_t, std::uint64_t> event_due_;                                 // id -> due
  std::unique_ptr<Debugger> debugger_;
};

}  // namespace kernel
