// The platform: how the host kernel runs guests. A guest thread is stopped
// and resumed, its registers and memory are read and written, and host calls
// are made in it; the platform starts guests and hands out the threads that
// forks and clones make. ptrace (trap::Tracee) is today's one implementation;
// tests run kernel objects on a fake one.
#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trap {

using Registers = user_regs_struct;
using FpRegisters = user_fpregs_struct;

// A system-call entry as the guest made it.
struct SyscallEntry {
  std::uint64_t number;
  std::uint64_t args[6];
  std::uint64_t ip;    // address just after the entry instruction
  bool native = true;  // false for a 32-bit entry (int 0x80 and the like)
};

// A guest's memory, as kernel objects copy to and from it.
class GuestMemory {
 public:
  virtual ~GuestMemory() = default;
  // Bulk access; all or nothing.
  virtual bool read(std::uint64_t address, void* buffer, std::size_t size) const = 0;
  virtual bool write(std::uint64_t address, const void* buffer, std::size_t size) const = 0;
  // Reads what is readable of [address, address + size); returns the count.
  virtual std::size_t read_some(std::uint64_t address, void* buffer, std::size_t size) const = 0;
};

// One thread of a guest, stopped whenever the kernel works on it.
class GuestThread : public GuestMemory {
 public:
  // The host thread it runs as.
  virtual pid_t pid() const = 0;
  // Whether it waits in a call that is answered without a stop: its memory can
  // be reached and its result set, but not its registers; resume sends the
  // answer.
  virtual bool in_quick_call() const { return false; }
  // Writes even where the guest itself may not (its code), as a debugger's
  // breakpoints must, while this thread or another of its process runs; false
  // when some of it could not be written.
  virtual bool write_code(std::uint64_t address, const void* buffer, std::size_t size) const = 0;
  // Whether [address, address + size) lies in one private mapping that the guest
  // cannot write: its bytes change only through calls made in the guest on the
  // kernel's behalf (mapping changes) or through write_code.
  virtual bool in_fixed_code(std::uint64_t address, std::size_t size) const = 0;

  virtual bool get_registers(Registers& regs) const = 0;
  virtual bool set_registers(const Registers& regs) const = 0;
  // The x87 and SSE state.
  virtual bool get_fp_registers(FpRegisters& regs) const = 0;
  virtual bool set_fp_registers(const FpRegisters& regs) const = 0;
  // The call the thread is stopped in; valid at a system-call entry stop.
  virtual bool syscall_entry(SyscallEntry& entry) const = 0;
  // Stores the value the stopped call returns.
  virtual bool set_result(std::int64_t value) const = 0;
  // Moves the instruction pointer alone: cheaper than writing every register back.
  virtual bool set_ip(std::uint64_t ip) const = 0;
  // The address a memory fault stopped the thread at, when it is known.
  virtual std::optional<std::uint64_t> fault_address() const = 0;

  // At a stop for a host signal sent to it: if Linux cut a quick call short
  // for that signal before the kernel took it, sets the thread up to make the
  // call again when it goes on (as if the signal had come just before it).
  // False when the thread cannot be reached.
  virtual bool rewind_cut_call() const { return true; }
  // Resumes with every system call stopped and skipped; quick calls, where
  // the platform has them, come without a stop.
  virtual bool resume(int signal = 0) const = 0;
  // As resume, but quick calls stop too: a thread that stops often for other
  // reasons (port accesses) is cheaper to wait for when nothing else can come.
  virtual bool resume_stopping_calls(int signal = 0) const { return resume(signal); }
  // Runs one instruction, for a debugger; a system call stops at its entry.
  virtual bool step(int signal = 0) const = 0;
  // Runs one real host system call in the thread, which must be stopped at an
  // emulated system-call entry; it is left stopped there, registers unchanged.
  // Yields the raw host result, or nothing when the thread died on the way.
  virtual std::optional<std::int64_t> inject(std::uint64_t number,
                                             std::initializer_list<std::uint64_t> args) const = 0;
  // As inject, for a call that replaces the process image (execve): on
  // success the registers are the new image's and are left alone.
  virtual std::optional<std::int64_t> inject_exec(
      std::uint64_t number, std::initializer_list<std::uint64_t> args) const = 0;
  virtual void kill() const = 0;
  // Makes the thread (of host thread group GROUP) stop with SIGNAL at its next chance.
  virtual bool interrupt(pid_t group, int signal) const = 0;
};

using GuestRef = std::shared_ptr<GuestThread>;

// Why a guest thread stopped, or how it ended.
struct Stop {
  enum Kind { Syscall, Signal, Exec, Exited, Killed, Event, Group } kind;
  int value = 0;  // exit code, signal number or event number
};

// A stop of one guest thread, named by the host thread it runs as.
struct Event {
  pid_t host_tid = -1;
  Stop stop{Stop::Event};
};

// How a wait for the next event ended: a guest stopped, data arrived on a
// descriptor given to wake_on_readable, nothing was there, or a host signal
// cut it short.
enum class Waited { Event, Readable, Nothing, Interrupted };

// A host descriptor the new process gets at a fixed number.
struct InheritedFd {
  int host_fd;
  int child_fd;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Starts PATH with ARGV (and an empty environment), stopped before its
  // first instruction; null with ERROR when it cannot be started. Calls whose
  // numbers are in QUICK may come as quick calls (see GuestThread): their
  // handlers must not need the caller's registers. The low 32 bits of the
  // number register name a call.
  virtual GuestRef spawn(const std::string& path, const std::vector<std::string>& argv,
                         std::string& error, const std::vector<InheritedFd>& inherit,
                         const std::vector<std::uint32_t>& quick) = 0;
  // The thread a fork or clone made in a guest, once it is stopped at its
  // start; null when it died first.
  virtual GuestRef adopt(pid_t host_tid) = 0;
  // The thread running as host thread HOST_TID of a guest.
  virtual GuestRef thread(pid_t host_tid) = 0;
  // Ends a guest that was spawned and never ran, and waits until it is gone.
  virtual void discard(const GuestThread& guest) = 0;

  // Switches to the guests until one of their threads stops: the next stop
  // goes into EVENT. Unless BLOCK, only a stop that is already there is taken.
  // Nothing when none is there (or no guest is left); Interrupted when a host
  // signal cut the wait short.
  virtual Waited next_event(bool block, Event& event) = 0;
  // Makes data arriving on any of FDS end next_event (as Readable), so that a
  // loop with nothing else to wait for needs no poll of its own; false when the
  // platform cannot.
  virtual bool wake_on_readable(const std::vector<int>& fds) = 0;
  // Whether data on those descriptors still ends next_event (it may stop to).
  virtual bool wakes_on_readable() const = 0;
  // Whether stops already taken wait to be handed out by next_event: they make
  // no host signal, so a loop that waits for one must look here first.
  virtual bool stops_waiting() const { return false; }

  // Descriptors readable while a quick call waits: a loop that waits on them
  // too (next_event does not) takes the call with take_quick_call. Empty while
  // no thread runs that could make one.
  virtual std::vector<int> quick_call_fds() const { return {}; }
  // The quick call waiting on FD, of which a poll reported REVENTS, as a
  // system-call stop of its thread; false when none was there after all.
  virtual bool take_quick_call(int fd, short revents, Event& event) {
    (void)fd;
    (void)revents;
    (void)event;
    return false;
  }
};

// The platform of traced Linux processes.
Platform& ptrace_platform();

}  // namespace trap
