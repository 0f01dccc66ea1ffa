// The kernel's side of a debugger: one guest thread that a debugger connected
// over the loopback may stop, read, change, step and let go. The thread is
// "held" while the debugger has it: stopped in the kernel, resumed by nothing
// else, while every other thread, process and device of the machine runs on.
// Everything here runs from the kernel's loop and never blocks.
#pragma once

#include <poll.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "debug/gdb_packet.hpp"
#include "debug/gdb_session.hpp"

namespace kernel {

class Kernel;
struct Process;
struct Thread;

class Debugger {
 public:
  // Serves the debugger that connects to LISTEN_FD (which it takes) for the first
  // thread of process PID, which must be stopped in the kernel: it stays so until
  // the debugger lets it run.
  Debugger(Kernel& kernel, std::uint64_t pid, int listen_fd);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // The descriptors the loop waits on for it.
  void add_poll_fds(std::vector<pollfd>& fds) const;
  // Accepts, reads and answers what has arrived, sends what is waiting, and
  // tells the debugger when the process has ended.
  void service();

  // At a signal stop of T: true when the debugger takes the stop (a breakpoint,
  // a finished step, a fault), leaving T held.
  bool takes_signal_stop(Process& p, Thread& t, int sig);
  // Where the kernel would let T run on: true when the debugger decides instead
  // (T is held, or runs the way the debugger asked).
  bool takes_resume(Process& p, Thread& t);
  // P has replaced its image, and T is its only thread: the breakpoints went with
  // the old image, and a debugger that waits is told once T is at the new entry.
  void new_image(Process& p, Thread& t);

 private:
  enum class Mode {
    Held,      // stopped for the debugger
    Running,   // continued: runs until it stops for the debugger
    Stepping,  // runs one instruction
    Detached,  // runs without a debugger
    Ended,     // the process has ended and the debugger has been told
  };

  // The guest thread the debugger sees, while it is held.
  class Target : public debug::DebugTarget {
   public:
    explicit Target(Debugger& owner) : owner_(owner) {}
    bool get_registers(user_regs_struct& regs) override;
    bool set_registers(const user_regs_struct& regs) override;
    std::string read_memory(std::uint64_t address, std::size_t count) override;
    bool write_memory(std::uint64_t address, std::string_view bytes) override;

   private:
    Debugger& owner_;
  };

  bool mine(const Process& p, const Thread& t) const;
  // Another thread of the process ran into a breakpoint: it runs the program's own
  // instruction there in one step, and the int3 goes back after it.
  bool step_over_breakpoint(Process& p, Thread& t);
  void end_step_over(Thread& t);
  Process* process() const;
  Thread* thread() const;

  void accept_connection();
  void read_connection();
  void handle_events();
  void handle_packet(const std::string& payload);
  void interrupt();
  void close_connection();
  // The connection is gone: breakpoints out, and the thread runs on alone.
  void drop_debugger();
  void report_end();

  // Stops for the debugger with REPLY as the stop it is told.
  void hold(std::string reply);
  // Lets the held thread go on as ACTION says, delivering host signal SIG.
  void release(debug::DebugAction action, int sig);

  void send_packet(const std::string& payload);
  void send_raw(const std::string& bytes);
  void flush();

  Kernel& kernel_;
  std::uint64_t pid_;
  std::uint64_t tid_;
  int listen_fd_;
  int connection_fd_ = -1;
  Target target_{*this};
  debug::GdbSession session_{target_};
  debug::PacketReader reader_;
  std::vector<debug::PeerEvent> events_;  // arrived, not yet handled
  std::string outbox_;                    // not yet sent
  std::string last_packet_;               // framed, for a resend
  Mode mode_ = Mode::Held;
  bool interrupt_requested_ = false;
  bool stop_owed_ = false;       // the debugger waits for the thread to stop
  bool releasing_ = false;       // inside release: the kernel's resume is ours
  bool stop_at_entry_ = false;   // a new image: stop before its first instruction
  std::uint64_t step_from_ = 0;  // where the current step began
  std::map<std::uint64_t, std::uint64_t> stepping_over_;  // other thread -> its breakpoint
};

}  // namespace kernel
